// Inside the store: a predicate turned into SQL (a WHERE clause whose values
// are bound), the same predicate evaluated on a record in memory, and the
// ordering of stored values that both sides share.
#pragma once

#include "platform/store/EntityDescription.h"
#include "platform/store/Projection.h"

#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace qm {

class Record;

namespace storesql {

// The SQL expression of a property's value as a record reads it: a missing
// value of an attribute that is not optional reads as its declared default or
// an empty value. Any value it needs is appended to binds.
QString columnExpression(const PropertyDescription& p, QVariantList& binds);

// The condition of a predicate, with its values appended to binds. Every
// part is true or false, never NULL, so that NOT means what it says.
QString condition(const EntityDescription& e, const PredicateNode& node, QVariantList& binds);

} // namespace storesql

// A stored value as a record's accessor sees it: an invalid value of an
// attribute that is not optional is its empty value.
QVariant readableValue(const PropertyDescription& p, const QVariant& stored);

// The store's order of two values of one kind (none first), as compareValues
// orders the accessors' values.
int compareStored(Kind kind, const QVariant& a, const QVariant& b);
bool equalStored(Kind kind, const QVariant& a, const QVariant& b);

class PredicateEvaluator {
public:
    // Whether the record matches; reads what it tests.
    static bool matches(const PredicateNode& node, const Record& record);
    // The key of the record a to-one end points at (0 for none).
    static qint64 relatedKey(const Record& record, const PropertyDescription& p);
    // The value of an attribute (or the related key of a to-one end) as a
    // projection or a sort reads it.
    static QVariant value(const Record& record, const PropertyDescription& p);
};

} // namespace qm
