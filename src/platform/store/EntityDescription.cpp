/*
 * Builds the property lists of record types and ties their relationship ends together.
 * Declarations append through attribute() and relationship(), which hold the far end only by name;
 * link() later turns those names into a target pointer and an inverse index. It runs either over a
 * given set of types, which also get their schema positions, or over the process-wide registry for
 * one type.
 */
#include "platform/store/EntityDescription.h"

#include <QHash>

namespace qm {

bool isOptional(Kind k)
{
    switch (k) {
    case Kind::OptText: case Kind::OptInt: case Kind::OptDouble: case Kind::OptFloat:
    case Kind::OptDate: case Kind::OptUuid: case Kind::OptBytes: case Kind::ToOne:
        return true;
    default:
        return false;
    }
}

bool isRelationship(Kind k) { return k == Kind::ToOne || k == Kind::ToMany; }

// The pointer goes into the properties vector, so appending another property can invalidate it;
// null when no name matches.
const PropertyDescription* EntityDescription::property(const QString& propertyName) const
{
    for (const auto& p : properties)
        if (p.name == propertyName) return &p;
    return nullptr;
}

void EntityDescription::attribute(const char* propertyName, Kind kind, std::function<QVariant()> makeDefault,
                                  unsigned flags)
{
    PropertyDescription p;
    p.name = QString::fromLatin1(propertyName);
    p.kind = kind;
    p.index = int(properties.size());
    if (p.index >= maxPropertyCount) qFatal("Record type %s has more than %d properties", qPrintable(name), maxPropertyCount);
    p.makeDefault = std::move(makeDefault);
    p.flags = flags;
    if (flags & Unique) uniqueIndex = p.index;
    properties.push_back(std::move(p));
}

void EntityDescription::relationship(const char* propertyName, Kind kind, const char* target, const char* inverse,
                                     DeleteRule rule, unsigned flags)
{
    PropertyDescription p;
    p.name = QString::fromLatin1(propertyName);
    p.kind = kind;
    p.index = int(properties.size());
    p.flags = flags;
    if (p.index >= maxPropertyCount) qFatal("Record type %s has more than %d properties", qPrintable(name), maxPropertyCount);
    p.targetName = QString::fromLatin1(target);
    p.inverseName = QString::fromLatin1(inverse);
    p.deleteRule = rule;
    // Slots count relationship ends alone: after one attribute, two ends get indexes 1 and 2 but
    // slots 0 and 1.
    p.relationSlot = relationshipCount++;
    properties.push_back(std::move(p));
}

namespace {

QHash<QString, EntityDescription*>& registry()
{
    // Built on the first call, so types that register during static initialization find it ready
    // whatever order the source files initialize in.
    static QHash<QString, EntityDescription*> entities;
    return entities;
}

QString link(EntityDescription* e, const std::function<const EntityDescription*(const QString&)>& find)
{
    for (PropertyDescription& p : e->properties) {
        if (!p.isRelationship()) continue;
        const EntityDescription* target = find(p.targetName);
        if (!target) return QStringLiteral("%1.%2: unknown target type %3").arg(e->name, p.name, p.targetName);
        const PropertyDescription* inverse = target->property(p.inverseName);
        // The inverse must name this type as its target. That name is set at declaration, so types
        // can be linked in any order.
        if (!inverse || !inverse->isRelationship() || inverse->targetName != e->name)
            return QStringLiteral("%1.%2: no inverse %3.%4").arg(e->name, p.name, p.targetName, p.inverseName);
        p.target = target;
        p.inverseIndex = inverse->index;
    }
    // An error returns before this, though ends earlier in the list already have their targets.
    e->linked = true;
    return {};
}

} // namespace

QString resolveRelationships(const std::vector<EntityDescription*>& types)
{
    // ModelContext::state() uses this position as an index into its states, so the context needs
    // its types in this same order.
    for (size_t i = 0; i < types.size(); ++i) types[i]->registryIndex = int(i);
    for (EntityDescription* e : types) {
        const QString error = link(e, [&](const QString& name) -> const EntityDescription* {
            for (const EntityDescription* t : types)
                if (t->name == name) return t;
            return nullptr;
        });
        if (!error.isEmpty()) return error;
    }
    return {};
}

void registerEntity(EntityDescription* entity) { registry().insert(entity->name, entity); }

void linkFromRegistry(const EntityDescription& entity)
{
    if (entity.linked) return;
    const QString error = link(const_cast<EntityDescription*>(&entity),
                               [](const QString& name) -> const EntityDescription* { return registry().value(name); });
    if (!error.isEmpty()) qFatal("Record type %s cannot be linked: %s", qPrintable(entity.name), qPrintable(error));
}

} // namespace qm
