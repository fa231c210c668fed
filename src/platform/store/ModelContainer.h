// The store container: the store files and the one main context over them.
#pragma once

#include "platform/store/ModelContext.h"

#include <QString>
#include <memory>
#include <vector>

namespace qm {

class ModelContainer {
public:
    // Opens or creates the store at path for the given record types (in
    // schema order). Returns null and sets error when the store cannot be
    // opened or created, or holds data of another format; code then takes
    // SQLite's extended result code when SQLite failed (0 otherwise).
    static std::unique_ptr<ModelContainer> open(const QString& path, std::vector<const EntityDescription*> types,
                                                QString* error, int* code = nullptr);
    // open() in two steps: the container over a store file opened already
    // for types (StoreFile::open, which may run on any thread), its context
    // made on the calling thread, which is to use it.
    static std::unique_ptr<ModelContainer> over(std::unique_ptr<StoreFile> file,
                                                std::vector<const EntityDescription*> types);
    ~ModelContainer();

    ModelContext* mainContext() const { return context_.get(); }
    QString path() const;

private:
    ModelContainer() = default;
    std::unique_ptr<ModelContext> context_;
};

} // namespace qm
