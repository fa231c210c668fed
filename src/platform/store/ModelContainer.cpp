/*
 * Opens a store in a fixed order: link the record types, open the file, then build the context
 * that takes ownership of it; a failure in either of the first two steps returns null with no
 * container made.
 */
#include "platform/store/ModelContainer.h"

#include "platform/store/StoreFile.h"

namespace qm {

std::unique_ptr<ModelContainer> ModelContainer::open(const QString& path, std::vector<const EntityDescription*> types,
                                                     QString* error, int* code)
{
    if (code) *code = 0;
    std::vector<EntityDescription*> mutableTypes;
    for (const EntityDescription* t : types) mutableTypes.push_back(const_cast<EntityDescription*>(t));
    const QString linkError = resolveRelationships(mutableTypes);
    if (!linkError.isEmpty()) {
        if (error) *error = linkError;
        return nullptr;
    }
    auto file = StoreFile::open(path, types, error, code);
    if (!file) return nullptr;
    return over(std::move(file), std::move(types));
}

// Does no linking: the types must already have been through resolveRelationships() in this order,
// because the context finds per-type state by registryIndex.
std::unique_ptr<ModelContainer> ModelContainer::over(std::unique_ptr<StoreFile> file,
                                                     std::vector<const EntityDescription*> types)
{
    std::unique_ptr<ModelContainer> c(new ModelContainer);
    c->context_ = std::make_unique<ModelContext>(std::move(file), std::move(types));
    return c;
}

ModelContainer::~ModelContainer() = default;

QString ModelContainer::path() const { return context_->storePath(); }

} // namespace qm
