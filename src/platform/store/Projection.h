// What the store answers without making record objects: chosen properties
// of matching records as plain rows (projections), and counts, sums,
// averages, minima and maxima of a property, optionally per to-one target
// (aggregates). Both are answered from SQL plus the context's unsaved
// inserts, changes and deletions.
//
// Both are asked for through typed keys and read back through the handles
// that asking returned, so that a key of another record type does not
// compile and a column or figure added later does not move the others:
//
//   Projection<Contact> columns;
//   const auto event = columns.add(Contact::eventKey);
//   context->project(d, columns, [&](const ProjectedRow& row) { row.relatedKey(event); });
//
//   Aggregates<Contact> figures;
//   const auto met = figures.count(Contact::statusKey == QStringLiteral("met"));
//   context->aggregate(where, Contact::eventKey, figures).count(eventKey, met);
#pragma once

#include "platform/store/Predicate.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <optional>
#include <vector>

struct sqlite3_stmt;

namespace qm {

class Record;
struct EntityDescription;

// An attribute sorted by, forward or reverse.
struct SortKey {
    int property;
    bool reverse;
};

// Where a property that a projection over T asked for sits in its rows.
template <class T> struct ProjectedColumn {
    int position;
};

// The properties a projection over T reads, each added by its key; add()
// returns the column that reads it.
template <class T> class Projection {
public:
    template <Kind K> ProjectedColumn<T> add(AttributeKey<T, K> key) { return { push(key.index) }; }
    template <class Target> ProjectedColumn<T> add(ToOneKey<T, Target> key) { return { push(key.index) }; }
    const std::vector<int>& properties() const { return properties_; }

private:
    int push(int property)
    {
        properties_.push_back(property);
        return int(properties_.size()) - 1;
    }
    std::vector<int> properties_;
};

// One row of a projection, valid while the visitor that is handed it runs.
// Column i is the i-th property asked for; a to-one end reads as the key of
// its target (see persistentID()), 0 for none. A property that is not
// optional reads as the record reads it, never none.
class ProjectedRow {
public:
    // The values of a projection over T, by the columns it returned.
    template <class T> bool isNil(ProjectedColumn<T> c) const { return isNil(at(c)); }
    template <class T> QVariant value(ProjectedColumn<T> c) const { return value(at(c)); }
    template <class T> QString text(ProjectedColumn<T> c) const { return text(at(c)); }
    template <class T> std::optional<QString> optionalText(ProjectedColumn<T> c) const { return optionalText(at(c)); }
    template <class T> QByteArrayView utf8(ProjectedColumn<T> c) const { return utf8(at(c)); }
    template <class T> qint64 integer(ProjectedColumn<T> c) const { return integer(at(c)); }
    template <class T> std::optional<double> real(ProjectedColumn<T> c) const { return real(at(c)); }
    template <class T> bool boolean(ProjectedColumn<T> c) const { return boolean(at(c)); }
    template <class T> std::optional<QDateTime> date(ProjectedColumn<T> c) const { return date(at(c)); }
    template <class T> qint64 relatedKey(ProjectedColumn<T> c) const { return relatedKey(at(c)); }
    template <class T> bool isEmptyList(ProjectedColumn<T> c) const { return isEmptyList(at(c)); }

    // The same by position, for code that works on any record type.
    qint64 key() const { return key_; }
    int columnCount() const { return int(properties_->size()); }

    bool isNil(int i) const;
    // The value in the record's stored form (an invalid QVariant for none).
    QVariant value(int i) const;
    QString text(int i) const; // "" for none
    std::optional<QString> optionalText(int i) const;
    // A text as UTF-8, without decoding; valid until the visitor returns.
    QByteArrayView utf8(int i) const;
    qint64 integer(int i) const; // 0 for none; a bool reads 0 or 1; a date in milliseconds
    std::optional<double> real(int i) const;
    bool boolean(int i) const;
    std::optional<QDateTime> date(int i) const;
    qint64 relatedKey(int i) const;
    // Whether a list of texts has no entries (none has none).
    bool isEmptyList(int i) const;

    // Made by the store.
    ProjectedRow(const EntityDescription& e, const std::vector<int>& properties) : entity_(&e), properties_(&properties) {}
    void fromStatement(sqlite3_stmt* st, qint64 key);
    void fromRecord(const Record* r);
    void fromValues(qint64 key, const QVariant* values);

private:
    enum class Source { Statement, Record, Values };
    template <class T> int at(ProjectedColumn<T> c) const
    {
        Q_ASSERT(entity_ == &T::entity() && c.position < columnCount());
        return c.position;
    }
    int kindOf(int i) const;
    QVariant memoryValue(int i) const;

    const EntityDescription* entity_;
    const std::vector<int>* properties_;
    Source source_ = Source::Statement;
    sqlite3_stmt* statement_ = nullptr;
    const Record* record_ = nullptr;
    const QVariant* values_ = nullptr;
    qint64 key_ = 0;
    // Texts of in-memory rows, made on demand once per row and column, so
    // that every view handed out stays valid until the row moves on.
    mutable std::vector<std::optional<QByteArray>> utf8_;
};

// A projection kept whole: the keys and values of every row, in its order.
class ProjectedRows {
public:
    int size() const { return int(keys_.size()); }
    int columnCount() const { return columns_; }
    qint64 key(int row) const { return keys_[size_t(row)]; }
    const QVariant& value(int row, int column) const { return cells_[size_t(row) * size_t(columns_) + size_t(column)]; }
    template <class T> const QVariant& value(int row, ProjectedColumn<T> column) const { return value(row, column.position); }

    void setColumnCount(int n) { columns_ = n; }
    void append(const ProjectedRow& row);

private:
    int columns_ = 0;
    std::vector<qint64> keys_;
    std::vector<QVariant> cells_;
};

// One figure of an aggregate: what it computes, of which attribute (-1: of
// the records themselves), over the records that also pass filter.
struct AggregateSpec {
    enum class Function { Count, Sum, Minimum, Maximum, Average };
    Function function = Function::Count;
    int property = -1;
    PredicateRef filter;
};

// A figure that an aggregate over T asked for.
template <class T> struct AggregateFigure {
    int position;
};

// The figures an aggregate over T computes, each added by its key; every
// call returns the handle that reads its figure from the result.
template <class T> class Aggregates {
public:
    // The records (that pass filter).
    AggregateFigure<T> count(const Predicate<T>& filter = {}) { return push(AggregateSpec::Function::Count, -1, filter); }
    // The records whose attribute is not none.
    template <Kind K> AggregateFigure<T> count(AttributeKey<T, K> key, const Predicate<T>& filter = {})
    {
        return push(AggregateSpec::Function::Count, key.index, filter);
    }
    template <Kind K> AggregateFigure<T> sum(AttributeKey<T, K> key, const Predicate<T>& filter = {})
    {
        return push(AggregateSpec::Function::Sum, key.index, filter);
    }
    template <Kind K> AggregateFigure<T> average(AttributeKey<T, K> key, const Predicate<T>& filter = {})
    {
        return push(AggregateSpec::Function::Average, key.index, filter);
    }
    template <Kind K> AggregateFigure<T> minimum(AttributeKey<T, K> key, const Predicate<T>& filter = {})
    {
        return push(AggregateSpec::Function::Minimum, key.index, filter);
    }
    template <Kind K> AggregateFigure<T> maximum(AttributeKey<T, K> key, const Predicate<T>& filter = {})
    {
        return push(AggregateSpec::Function::Maximum, key.index, filter);
    }
    const std::vector<AggregateSpec>& specs() const { return specs_; }

private:
    AggregateFigure<T> push(AggregateSpec::Function function, int property, const Predicate<T>& filter)
    {
        specs_.push_back({ function, property, filter.node() });
        return { int(specs_.size()) - 1 };
    }
    std::vector<AggregateSpec> specs_;
};

// The figures per group. A group is the key of a to-one target (0 for the
// records without one), or 0 for an aggregate without groups; a group that
// no record falls into is absent and reads as zero, none and empty.
class AggregateResult {
public:
    struct Figure {
        qint64 count = 0; // records counted, or values summed or averaged
        double sum = 0;
        QVariant extreme; // minimum or maximum, in the stored form
    };

    template <class T> qint64 count(qint64 group, AggregateFigure<T> f) const { return figure(group, f).count; }
    template <class T> double sum(qint64 group, AggregateFigure<T> f) const { return figure(group, f).sum; }
    template <class T> std::optional<double> average(qint64 group, AggregateFigure<T> f) const
    {
        const Figure& v = figure(group, f);
        return v.count > 0 ? std::optional<double>(v.sum / double(v.count)) : std::nullopt;
    }
    template <class T> QVariant extreme(qint64 group, AggregateFigure<T> f) const { return figure(group, f).extreme; }
    QList<qint64> groups() const { return figures_.keys(); }
    bool contains(qint64 group) const { return figures_.contains(group); }

    // Filled by the store.
    AggregateResult() = default;
    explicit AggregateResult(const EntityDescription& entity) : entity_(&entity) {}
    std::vector<Figure>& groupFigures(qint64 group, size_t specs);

private:
    template <class T> const Figure& figure(qint64 group, AggregateFigure<T> f) const
    {
        Q_ASSERT(!entity_ || entity_ == &T::entity());
        return figure(group, f.position);
    }
    const Figure& figure(qint64 group, int spec) const;

    const EntityDescription* entity_ = nullptr; // the type whose figures these are
    QHash<qint64, std::vector<Figure>> figures_;
};

} // namespace qm
