// The one description of a record type: its stored properties in declaration
// order, with kind, declared default, attribute options and relationship ends.
// Table definitions, row reading and writing and change notices all come
// from this description.
#pragma once

#include "platform/store/PropertyKind.h"

#include <QString>
#include <functional>
#include <vector>

namespace qm {

class Record;
struct BackingData;

enum class DeleteRule { Nullify, Cascade };

enum PropertyFlag : unsigned {
    NoFlags = 0,
    Unique = 1u << 0,          // at most one stored record holds a value
    ExternalStorage = 1u << 1, // the bytes may live outside the row
    InverseDeclared = 1u << 2, // this end names the other end as its inverse
    OptionalList = 1u << 3,    // a to-many end whose list itself is optional
    ExplicitRule = 1u << 4,    // the end declares its relationship itself
    LongText = 1u << 5,        // a long text: stays on disk until it is read
};

// The most properties one record type can have (the store keeps one bit per
// property for what a record has read).
inline constexpr int maxPropertyCount = 128;

struct EntityDescription;

struct PropertyDescription {
    QString name;
    Kind kind = Kind::Text;
    int index = -1;                       // position in declaration order
    std::function<QVariant()> makeDefault; // empty: no declared default
    unsigned flags = NoFlags;

    // Relationship ends only.
    QString targetName;
    QString inverseName;
    DeleteRule deleteRule = DeleteRule::Nullify;
    const EntityDescription* target = nullptr;
    int inverseIndex = -1;
    int relationSlot = -1; // index among the type's relationship ends

    bool hasDefault() const { return bool(makeDefault); }
    bool isUnique() const { return flags & Unique; }
    bool isRelationship() const { return qm::isRelationship(kind); }
    // Read on its own when first asked for, never together with the others.
    bool isLong() const { return (flags & LongText) || kind == Kind::Bytes || kind == Kind::OptBytes; }
};

struct EntityDescription {
    QString name;
    std::vector<PropertyDescription> properties;
    std::function<Record*(BackingData&&)> makeFromBackingData;
    int uniqueIndex = -1;        // the property marked unique, if any
    int relationshipCount = 0;
    int registryIndex = -1;      // position in the container's schema
    bool linked = false;         // relationship ends point at their targets

    const PropertyDescription* property(const QString& propertyName) const;

    // Builders used by the record declarations.
    void attribute(const char* propertyName, Kind kind, std::function<QVariant()> makeDefault, unsigned flags);
    void relationship(const char* propertyName, Kind kind, const char* target, const char* inverse,
                      DeleteRule rule, unsigned flags);
};

// Links the relationship ends of a set of record types to each other.
// Returns an error text when a target or an inverse cannot be found.
QString resolveRelationships(const std::vector<EntityDescription*>& types);

// Every declared record type registers itself when the program starts, so a
// record made before any store is open still finds the other end of each of
// its relationships.
void registerEntity(EntityDescription* entity);
void linkFromRegistry(const EntityDescription& entity);

} // namespace qm
