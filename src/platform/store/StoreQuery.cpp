#include "platform/store/StoreQuery.h"

#include <algorithm>
#include <optional>

#include "platform/store/FetchDescriptor.h"
#include "platform/store/Record.h"
#include "platform/store/StoreFile.h"

namespace qm {

namespace {

// What a stored NULL of an attribute that is not optional reads as, in the
// form SQL binds it; none where no single value stands for it.
QVariant storedNeutral(const PropertyDescription& p)
{
    if (isOptional(p.kind) || p.isRelationship()) return {};
    switch (p.kind) {
    case Kind::Text: case Kind::Int: case Kind::Bool: case Kind::Double: case Kind::Float: case Kind::TextList:
        break;
    default:
        return {}; // dates, ids and bytes: a default made afresh at each read has no one value
    }
    if (p.hasDefault()) return StoreFile::sqlValue(p.kind, p.makeDefault());
    return StoreFile::sqlValue(p.kind, readableValue(p, QVariant()));
}

bool isTextOrdered(Kind k) { return k == Kind::Text || k == Kind::OptText || k == Kind::Uuid || k == Kind::OptUuid; }

QVariant bindOf(const PropertyDescription& p, const PredicateNode& n, size_t i)
{
    if (p.kind == Kind::ToOne) {
        const Record* target = n.records[i];
        if (!target) return {};
        // A record that is not stored yet has no row that points at it.
        return target->persistentID() != 0 ? QVariant(target->persistentID()) : QVariant(qint64(-1));
    }
    return StoreFile::sqlValue(p.kind, n.op == PredicateNode::Op::In ? n.values[qsizetype(i)] : n.value);
}

} // namespace

QVariant readableValue(const PropertyDescription& p, const QVariant& stored)
{
    if (stored.isValid() || isOptional(p.kind)) return stored;
    switch (p.kind) {
    case Kind::Text: return QString();
    case Kind::Int: return 0;
    case Kind::Bool: return false;
    case Kind::Double: return 0.0;
    case Kind::Float: return 0.0f;
    case Kind::TextList: return QStringList();
    case Kind::Bytes: return QByteArray();
    default: return stored;
    }
}

int compareStored(Kind kind, const QVariant& a, const QVariant& b)
{
    const bool av = a.isValid(), bv = b.isValid();
    if (!av || !bv) return av == bv ? 0 : (av ? 1 : -1);
    switch (kind) {
    case Kind::Text: case Kind::OptText: return compareText(a.toString(), b.toString());
    case Kind::Uuid: case Kind::OptUuid: return compareValues(a.toUuid(), b.toUuid());
    case Kind::Int: case Kind::OptInt: case Kind::Bool: case Kind::ToOne: return compareValues(a.toLongLong(), b.toLongLong());
    case Kind::Double: case Kind::OptDouble: return compareValues(a.toDouble(), b.toDouble());
    case Kind::Float: case Kind::OptFloat: return compareValues(a.toFloat(), b.toFloat());
    case Kind::Date: case Kind::OptDate: return compareValues(a.toDateTime(), b.toDateTime());
    case Kind::Bytes: case Kind::OptBytes: return compareValues(a.toByteArray(), b.toByteArray());
    case Kind::TextList: return compareValues(a.toStringList().join(QChar(0x1F)), b.toStringList().join(QChar(0x1F)));
    case Kind::ToMany: return 0;
    }
    return 0;
}

bool equalStored(Kind kind, const QVariant& a, const QVariant& b)
{
    const bool av = a.isValid(), bv = b.isValid();
    if (!av || !bv) return av == bv;
    switch (kind) {
    case Kind::Text: case Kind::OptText: return a.toString() == b.toString();
    case Kind::Uuid: case Kind::OptUuid: return a.toUuid() == b.toUuid();
    case Kind::Int: case Kind::OptInt: case Kind::Bool: case Kind::ToOne: return a.toLongLong() == b.toLongLong();
    case Kind::Double: case Kind::OptDouble: return a.toDouble() == b.toDouble();
    case Kind::Float: case Kind::OptFloat: return a.toFloat() == b.toFloat();
    case Kind::Date: case Kind::OptDate: return a.toDateTime() == b.toDateTime();
    case Kind::Bytes: case Kind::OptBytes: return a.toByteArray() == b.toByteArray();
    case Kind::TextList: return a.toStringList() == b.toStringList();
    case Kind::ToMany: return false;
    }
    return false;
}

namespace storesql {

QString columnExpression(const PropertyDescription& p, QVariantList& binds)
{
    const QString column = StoreFile::quoted(p.name);
    const QVariant neutral = storedNeutral(p);
    if (!neutral.isValid()) return column;
    binds.append(neutral);
    return QStringLiteral("coalesce(%1, ?)").arg(column);
}

namespace {

// A column that stores NULL for its neutral value is compared through
// coalesce(), which hides the column from its indexes. Equality with values
// that are neither NULL nor the neutral one gives the same answer on the
// bare column, and an index can then find the rows: that condition, or none
// when a value is NULL or the neutral one.
std::optional<QString> bareColumnEquality(const PropertyDescription& p, const PredicateNode& n, QVariantList& binds)
{
    using Op = PredicateNode::Op;
    const QVariant neutral = storedNeutral(p);
    const size_t count = n.op == Op::In ? size_t(n.values.size()) : 1;
    QVariantList values;
    for (size_t i = 0; i < count; ++i) values.append(bindOf(p, n, i));
    const bool bare = std::none_of(values.cbegin(), values.cend(),
                                   [&](const QVariant& v) { return !v.isValid() || v == neutral; });
    if (!bare) return std::nullopt;
    binds.append(values);
    const QString column = StoreFile::quoted(p.name);
    if (n.op == Op::Equal) return QStringLiteral("(%1 IS ?)").arg(column);
    return QStringLiteral("(%1 IN (%2))").arg(column, QStringList(qsizetype(count), QStringLiteral("?")).join(QLatin1Char(',')));
}

// A comparison of a property with the node's values, through the column's
// expression (none read as the neutral value where it is stored as NULL).
QString columnComparison(const PropertyDescription& p, const PredicateNode& n, bool nullable, QVariantList& binds)
{
    using Op = PredicateNode::Op;
    // The column's own values are bound before the ones compared with it.
    const QString col = columnExpression(p, binds);
    // A part that could be NULL is made false for none first.
    const QString guard = nullable ? QStringLiteral("%1 IS NOT NULL AND ").arg(StoreFile::quoted(p.name)) : QString();
    switch (n.op) {
    case Op::Equal:
    case Op::NotEqual:
        binds.append(bindOf(p, n, 0));
        return QStringLiteral("(%1 %2 ?)").arg(col, n.op == Op::Equal ? QStringLiteral("IS") : QStringLiteral("IS NOT"));
    case Op::Less:
    case Op::LessOrEqual:
    case Op::Greater:
    case Op::GreaterOrEqual: {
        const char* op = n.op == Op::Less ? "<" : n.op == Op::LessOrEqual ? "<=" : n.op == Op::Greater ? ">" : ">=";
        binds.append(bindOf(p, n, 0));
        return QStringLiteral("(%1%2 %3 ?%4)")
            .arg(guard, col, QLatin1String(op), isTextOrdered(p.kind) ? QStringLiteral(" COLLATE QMTEXT") : QString());
    }
    case Op::In: {
        const size_t count = p.kind == Kind::ToOne ? n.records.size() : size_t(n.values.size());
        QStringList marks;
        for (size_t i = 0; i < count; ++i) {
            binds.append(bindOf(p, n, i));
            marks << QStringLiteral("?");
        }
        return QStringLiteral("(%1%2 IN (%3))").arg(guard, col, marks.join(QLatin1Char(',')));
    }
    case Op::IsNil:
        return QStringLiteral("(%1 IS NULL)").arg(col);
    case Op::Contains:
        binds.append(n.value.toString());
        return QStringLiteral("(%1instr(qm_fold(%2), ?) > 0)").arg(guard, col);
    case Op::IsBlank:
        // Every character QChar::isSpace() takes for white space.
        // Only a text that starts with one is trimmed: trim() with a set of
        // characters is slow.
        binds.append(QStringLiteral("\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006"
                                    "\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000"));
        return QStringLiteral("(coalesce(%2, '') = '' OR (unicode(%1) IN (9, 10, 11, 12, 13, 32, 133, 160, 5760, 8192, 8193, "
                              "8194, 8195, 8196, 8197, 8198, 8199, 8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288) "
                              "AND trim(%1, ?) = ''))")
            .arg(StoreFile::quoted(p.name), col);
    default:
        break;
    }
    return QStringLiteral("0");
}

} // namespace

QString condition(const EntityDescription& e, const PredicateNode& n, QVariantList& binds)
{
    using Op = PredicateNode::Op;
    switch (n.op) {
    case Op::And:
    case Op::Or: {
        if (n.children.empty()) return n.op == Op::And ? QStringLiteral("1") : QStringLiteral("0");
        QStringList parts;
        for (const PredicateRef& c : n.children) parts << condition(e, *c, binds);
        return QLatin1Char('(') + parts.join(n.op == Op::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    case Op::Not:
        return QStringLiteral("(NOT %1)").arg(condition(e, *n.children.front(), binds));
    default:
        break;
    }
    const PropertyDescription& p = e.properties[size_t(n.property)];
    if (n.op == Op::IsEmpty) return QStringLiteral("(coalesce(%1, '[]') = '[]')").arg(StoreFile::quoted(p.name));
    const bool nullable = !storedNeutral(p).isValid();
    if (n.op == Op::In && (p.kind == Kind::ToOne ? n.records.empty() : n.values.isEmpty())) return QStringLiteral("0");
    // A column that stores NULL for its neutral value is compared through
    // coalesce(), which hides the column from its indexes. Equality with
    // values that are neither NULL nor the neutral one gives the same answer
    // on the bare column, and an index can then find the rows.
    if ((n.op == Op::Equal || n.op == Op::In) && !nullable)
        if (std::optional<QString> bare = bareColumnEquality(p, n, binds)) return *bare;
    return columnComparison(p, n, nullable, binds);
}

} // namespace storesql

qint64 PredicateEvaluator::relatedKey(const Record& r, const PropertyDescription& p)
{
    const RelationSlot& s = r.data_.relations[size_t(p.relationSlot)];
    return s.one ? s.one->data_.key : s.pendingKey;
}

QVariant PredicateEvaluator::value(const Record& r, const PropertyDescription& p)
{
    if (p.kind == Kind::ToOne) {
        const qint64 key = relatedKey(r, p);
        return key ? QVariant(key) : QVariant();
    }
    return readableValue(p, r.peek(p.index));
}

bool PredicateEvaluator::matches(const PredicateNode& n, const Record& r)
{
    using Op = PredicateNode::Op;
    switch (n.op) {
    case Op::And:
        for (const PredicateRef& c : n.children)
            if (!matches(*c, r)) return false;
        return true;
    case Op::Or:
        for (const PredicateRef& c : n.children)
            if (matches(*c, r)) return true;
        return false;
    case Op::Not:
        return !matches(*n.children.front(), r);
    default:
        break;
    }
    const PropertyDescription& p = r.entity_->properties[size_t(n.property)];
    if (p.kind == Kind::ToOne) {
        const RelationSlot& s = r.data_.relations[size_t(p.relationSlot)];
        const qint64 current = relatedKey(r, p);
        auto pointsAt = [&](const Record* target) {
            if (!target) return current == 0;
            return s.one == target || (target->data_.key != 0 && current == target->data_.key);
        };
        switch (n.op) {
        case Op::Equal: return pointsAt(n.records.front());
        case Op::NotEqual: return !pointsAt(n.records.front());
        case Op::In:
            for (const Record* t : n.records)
                if (t && pointsAt(t)) return true;
            return false;
        case Op::IsNil: return current == 0;
        default: return false;
        }
    }
    const QVariant v = value(r, p);
    switch (n.op) {
    case Op::Equal: return equalStored(p.kind, v, n.value);
    case Op::NotEqual: return !equalStored(p.kind, v, n.value);
    case Op::Less: return v.isValid() && compareStored(p.kind, v, n.value) < 0;
    case Op::LessOrEqual: return v.isValid() && compareStored(p.kind, v, n.value) <= 0;
    case Op::Greater: return v.isValid() && compareStored(p.kind, v, n.value) > 0;
    case Op::GreaterOrEqual: return v.isValid() && compareStored(p.kind, v, n.value) >= 0;
    case Op::In:
        if (!v.isValid()) return false;
        for (const QVariant& x : n.values)
            if (equalStored(p.kind, v, x)) return true;
        return false;
    case Op::IsNil: return !v.isValid();
    case Op::Contains: return v.isValid() && foldForContains(v.toString()).contains(n.value.toString());
    case Op::IsEmpty: return v.toStringList().isEmpty();
    case Op::IsBlank: return !v.isValid() || v.toString().trimmed().isEmpty();
    default: return false;
    }
}

} // namespace qm
