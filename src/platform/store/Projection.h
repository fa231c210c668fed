// What the store answers without making record objects: chosen properties
// of matching records as plain rows (projections), and counts, sums,
// averages, minima and maxima of a property, optionally per to-one target
// (aggregates). Both are answered from SQL plus the context's unsaved
// inserts, changes and deletions.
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

// One row of a projection, valid while the visitor that is handed it runs.
// Column i is the i-th property asked for; a to-one end reads as the key of
// its target (see persistentID()), 0 for none. A property that is not
// optional reads as the record reads it, never none.
class ProjectedRow {
public:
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

template <class T> struct Aggregate {
    // The records (that pass filter).
    static AggregateSpec count(const Predicate<T>& filter = {}) { return { AggregateSpec::Function::Count, -1, filter.node() }; }
    // The records whose attribute is not none.
    template <Kind K> static AggregateSpec count(AttributeKey<T, K> key, const Predicate<T>& filter = {})
    {
        return { AggregateSpec::Function::Count, key.index, filter.node() };
    }
    template <Kind K> static AggregateSpec sum(AttributeKey<T, K> key, const Predicate<T>& filter = {})
    {
        return { AggregateSpec::Function::Sum, key.index, filter.node() };
    }
    template <Kind K> static AggregateSpec average(AttributeKey<T, K> key, const Predicate<T>& filter = {})
    {
        return { AggregateSpec::Function::Average, key.index, filter.node() };
    }
    template <Kind K> static AggregateSpec minimum(AttributeKey<T, K> key, const Predicate<T>& filter = {})
    {
        return { AggregateSpec::Function::Minimum, key.index, filter.node() };
    }
    template <Kind K> static AggregateSpec maximum(AttributeKey<T, K> key, const Predicate<T>& filter = {})
    {
        return { AggregateSpec::Function::Maximum, key.index, filter.node() };
    }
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

    qint64 count(qint64 group, int spec) const { return figure(group, spec).count; }
    double sum(qint64 group, int spec) const { return figure(group, spec).sum; }
    std::optional<double> average(qint64 group, int spec) const
    {
        const Figure& f = figure(group, spec);
        return f.count > 0 ? std::optional<double>(f.sum / double(f.count)) : std::nullopt;
    }
    QVariant extreme(qint64 group, int spec) const { return figure(group, spec).extreme; }
    QList<qint64> groups() const { return figures_.keys(); }
    bool contains(qint64 group) const { return figures_.contains(group); }

    // Filled by the store.
    std::vector<Figure>& groupFigures(qint64 group, size_t specs);

private:
    const Figure& figure(qint64 group, int spec) const;
    QHash<qint64, std::vector<Figure>> figures_;
};

} // namespace qm
