// Questions answered in SQL plus unsaved changes: fetches sorted by
// attributes, counts, aggregates and projections.
#include "platform/store/ModelContextInternal.h"
#include "platform/store/KeyChunks.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreQuery.h"

#include <sqlite3.h>

namespace qm {

using namespace storedetail;

namespace {

// Keys of unsaved records up to this many are excluded from SQL by a list of
// bound values; more go through a temporary table.
constexpr size_t inlineExclusions = 400;

// The result columns of aggregate figures, after the group's column; the
// position of each figure's first column goes to firstColumn.
QStringList aggregateTerms(const EntityDescription& e, const std::vector<AggregateSpec>& specs, QVariantList& binds,
                           std::vector<int>& firstColumn)
{
    using F = AggregateSpec::Function;
    QStringList select;
    // Column 0 of the row is the group. For a plain count, a sum and a minimum, in that order,
    // firstColumn becomes 1, 2, 4, as a sum takes two columns.
    int col = 1;
    for (const AggregateSpec& a : specs) {
        // The filter's values are bound when the term is built, after those of the expression it
        // follows, which is the order of the marks in the SQL text.
        auto withFilter = [&](const QString& expression) {
            return a.filter ? QStringLiteral("%1 FILTER (WHERE %2)").arg(expression, storesql::condition(e, *a.filter, binds))
                            : expression;
        };
        firstColumn.push_back(col);
        if (a.property < 0) {
            select << withFilter(QStringLiteral("count(*)"));
            ++col;
            continue;
        }
        const PropertyDescription& p = e.properties[size_t(a.property)];
        const QString value = storesql::columnExpression(p, binds);
        switch (a.function) {
        case F::Count:
            select << withFilter(QStringLiteral("count(%1)").arg(value));
            ++col;
            break;
        case F::Sum:
        case F::Average: {
            // total() gives 0.0 where sum() would give NULL, and adds in floating point, so it
            // does not fail on integer overflow. The count beside it tells an empty group from a
            // sum of 0 and is what an average needs.
            select << withFilter(QStringLiteral("total(%1)").arg(value));
            // The expression is built a second time because it may bind values of its own: they
            // must come after the first term's filter values and before the second's.
            const QString again = storesql::columnExpression(p, binds);
            select << withFilter(QStringLiteral("count(%1)").arg(again));
            col += 2;
            break;
        }
        case F::Minimum:
        case F::Maximum: {
            // Text and UUIDs are ranked by the QMTEXT collation, not by the one the column would
            // use by itself. The in-memory side ranks with compareStored, so the two must agree.
            const bool text = p.kind == Kind::Text || p.kind == Kind::OptText || p.kind == Kind::Uuid || p.kind == Kind::OptUuid;
            select << withFilter(QStringLiteral("%1(%2%3)")
                                     .arg(a.function == F::Minimum ? QStringLiteral("min") : QStringLiteral("max"), value,
                                          text ? QStringLiteral(" COLLATE QMTEXT") : QString()));
            ++col;
            break;
        }
        }
    }
    return select;
}

// One group's stored figures, from its result row.
void readAggregateRow(const EntityDescription& e, const std::vector<AggregateSpec>& specs,
                      const std::vector<int>& firstColumn, sqlite3_stmt* st, std::vector<AggregateResult::Figure>& figures)
{
    using F = AggregateSpec::Function;
    for (size_t i = 0; i < specs.size(); ++i) {
        const AggregateSpec& a = specs[i];
        const int c = firstColumn[i];
        AggregateResult::Figure& f = figures[i];
        if (a.property < 0 || a.function == F::Count) {
            f.count = sqlite3_column_int64(st, c);
        } else if (a.function == F::Sum || a.function == F::Average) {
            f.sum = sqlite3_column_double(st, c);
            f.count = sqlite3_column_int64(st, c + 1);
        } else {
            f.extreme = StoreFile::readCell(e.properties[size_t(a.property)].kind, st, c);
            f.count = f.extreme.isValid() ? 1 : 0;
        }
    }
}

// Adds an unsaved record to one figure of its group.
void addToAggregate(const EntityDescription& e, const AggregateSpec& a, const Record& r, AggregateResult::Figure& f)
{
    using F = AggregateSpec::Function;
    if (a.filter && !PredicateEvaluator::matches(*a.filter, r)) return;
    if (a.property < 0) {
        ++f.count;
        return;
    }
    const PropertyDescription& p = e.properties[size_t(a.property)];
    const QVariant v = PredicateEvaluator::value(r, p);
    // A record without a value adds nothing, just as SQL's count(column), total(), min() and max()
    // pass over NULL.
    if (!v.isValid()) return;
    switch (a.function) {
    case F::Count:
        ++f.count;
        break;
    case F::Sum:
    case F::Average:
        // Dates add up as milliseconds since the epoch; f.sum already holds the stored rows'
        // total, so both must be in the same unit.
        f.sum += v.typeId() == QMetaType::QDateTime ? double(v.toDateTime().toMSecsSinceEpoch()) : v.toDouble();
        ++f.count;
        break;
    case F::Minimum:
    case F::Maximum: {
        // Without an extreme so far, c is set so that the value wins. With a stored minimum of 5,
        // an unsaved 3 gives c < 0 and replaces it, while 8 leaves it.
        const int c = f.extreme.isValid() ? compareStored(p.kind, v, f.extreme) : (a.function == F::Minimum ? -1 : 1);
        if ((a.function == F::Minimum && c < 0) || (a.function == F::Maximum && c > 0)) f.extreme = v;
        f.count = 1;
        break;
    }
    }
}

} // namespace

// ---- questions

std::vector<Record*> ModelContext::unsavedOf(const EntityDescription& e) const
{
    // Pairs with excludeUnsaved: the rows left out of the SQL are those of changed and deleted
    // records, and of these the changed ones come back here, beside the inserts. Records in dirty_
    // without a stored row are passed over, so an insert listed there too is not given twice.
    std::vector<Record*> out;
    for (Record* r : inserted_)
        if (r->entity_ == &e && !r->deleted_) out.push_back(r);
    for (Record* r : dirty_)
        if (r->entity_ == &e && !r->deleted_ && r->stored_) out.push_back(r);
    return out;
}

// The condition that leaves out the stored rows of records with unsaved
// changes or deletions, which are answered from memory instead.
QString ModelContext::excludeUnsaved(const EntityDescription& e, QVariantList& binds, QString& error) const
{
    // Records without a stored row need no exclusion. Callers append the condition right after the
    // WHERE text and before LIMIT, because the keys are bound at the end of binds.
    std::vector<qint64> keys;
    for (const std::vector<Record*>* list : { &dirty_, &deleted_ })
        for (Record* r : *list)
            if (r->entity_ == &e && r->stored_) keys.push_back(r->data_.key);
    if (keys.empty()) return {};
    if (keys.size() <= inlineExclusions) {
        QString marks = QStringLiteral("?");
        for (size_t i = 1; i < keys.size(); ++i) marks += QStringLiteral(",?");
        for (qint64 k : keys) binds.append(k);
        return QStringLiteral(" AND Z_PK NOT IN (%1)").arg(marks);
    }
    // A key missing from the table would let a stale stored row through, so
    // any failure here fails the query.
    bool ok = file_->query(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qm_unsaved (k INTEGER PRIMARY KEY)"), {}, {}, &error)
              && file_->query(QStringLiteral("DELETE FROM temp.qm_unsaved"), {}, {}, &error);
    // The table is emptied and refilled for each query that needs it. OR IGNORE accepts a key
    // found in both lists.
    for (size_t i = 0; ok && i < keys.size(); ++i)
        ok = file_->query(QStringLiteral("INSERT OR IGNORE INTO temp.qm_unsaved VALUES (?)"), { keys[i] }, {}, &error);
    if (!ok && error.isEmpty()) error = QStringLiteral("could not note the unsaved records");
    return QStringLiteral(" AND Z_PK NOT IN temp.qm_unsaved");
}

bool ModelContext::collectMatches(const EntityDescription& e, const PredicateRef& where, const std::vector<SortKey>& sortBy,
                                  std::optional<int> limit, const std::vector<int>& columns, std::vector<Match>& out,
                                  QString* error)
{
    // No columns means that records are to be made, so the key columns they are built from are
    // read instead of the bare Z_PK.
    const bool makeRecords = columns.empty();
    QVariantList binds;
    QStringList select{ makeRecords ? file_->keyColumnsSql(e) : QStringLiteral("Z_PK") };
    // Sort values come first, then the columns asked for; the comparison below and project() both
    // count on that order in Match::values.
    std::vector<const PropertyDescription*> read;
    for (const SortKey& s : sortBy) read.push_back(&e.properties[size_t(s.property)]);
    for (int c : columns) read.push_back(&e.properties[size_t(c)]);
    for (const PropertyDescription* p : read) select << storesql::columnExpression(*p, binds);
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(select.join(QStringLiteral(", ")), StoreFile::quoted(e.name));
    sql += where ? storesql::condition(e, *where, binds) : QStringLiteral("1");
    QString err;
    sql += excludeUnsaved(e, binds, err);
    const int first = makeRecords ? file_->keyColumnCount(e) : 1;
    // Numbers and dates sort in SQL as they compare below (none first), so
    // with a limit SQLite sorts and cuts the stored rows itself, from an
    // index where one fits.
    const bool sortInSql = limit && !sortBy.empty() && std::all_of(sortBy.begin(), sortBy.end(), [&](const SortKey& k) {
        switch (e.properties[size_t(k.property)].kind) {
        case Kind::Int: case Kind::OptInt: case Kind::Bool: case Kind::Double: case Kind::OptDouble:
        case Kind::Date: case Kind::OptDate:
            return true;
        default:
            return false;
        }
    });
    if (sortInSql) {
        QStringList order;
        // ORDER BY numbers result columns from 1 while first counts from 0. With just Z_PK ahead,
        // first is 1 and the first sort value is column 2.
        for (size_t i = 0; i < sortBy.size(); ++i)
            order << QString::number(first + 1 + int(i)) + (sortBy[i].reverse ? QStringLiteral(" DESC") : QString());
        // The key breaks ties as in the sort below; otherwise LIMIT could cut equal rows in
        // another order than that sort.
        order << QStringLiteral("Z_PK");
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    } else {
        sql += keyOrder();
    }
    // Without a sort the stored rows past the limit cannot come back.
    if (limit && (sortBy.empty() || sortInSql)) {
        sql += QStringLiteral(" LIMIT ?");
        // SQLite takes a negative LIMIT as no limit, so it is raised to 0 first.
        binds.append(qint64(std::max(*limit, 0)));
    }
    // A failed exclusion leaves its text in err and the query is not run, as it might show rows
    // that are out of date.
    const bool ok = err.isEmpty() && file_->query(sql, binds, [&](sqlite3_stmt* st) {
        Match m;
        m.key = sqlite3_column_int64(st, 0);
        if (makeRecords) m.keys = file_->readKeyColumns(e, st, 0);
        m.values.reserve(read.size());
        for (size_t i = 0; i < read.size(); ++i) m.values.push_back(StoreFile::readCell(read[i]->kind, st, first + int(i)));
        out.push_back(std::move(m));
    }, &err);
    if (!ok) {
        qCWarning(lcStore, "Asking %s failed: %s", qPrintable(e.name), qPrintable(err));
        noteReadFailure(err);
        if (error) *error = err;
        out.clear();
        return false;
    }
    // Where SQL has cut the stored rows, the unsaved matches join them before the final sort and
    // cut. With a limit of 10 and 3 unsaved matches, at most 13 are sorted and 10 kept; a stored
    // row past the tenth could not have made it.
    for (Record* r : unsavedOf(e)) {
        if (where && !PredicateEvaluator::matches(*where, *r)) continue;
        Match m;
        m.key = r->data_.key;
        m.record = r;
        for (const PropertyDescription* p : read) m.values.push_back(PredicateEvaluator::value(*r, *p));
        out.push_back(std::move(m));
    }
    if (sortBy.empty()) {
        std::stable_sort(out.begin(), out.end(), [](const Match& a, const Match& b) { return a.key < b.key; });
    } else {
        std::stable_sort(out.begin(), out.end(), [&](const Match& a, const Match& b) {
            for (size_t i = 0; i < sortBy.size(); ++i) {
                int c = compareStored(read[i]->kind, a.values[i], b.values[i]);
                // Reversing turns the values' order alone; records with equal values still go by
                // rising key.
                if (sortBy[i].reverse) c = -c;
                if (c != 0) return c < 0;
            }
            return a.key < b.key;
        });
    }
    if (limit && out.size() > size_t(std::max(*limit, 0))) out.resize(size_t(std::max(*limit, 0)));
    return true;
}

void ModelContext::handOut(const QList<Record*>& records)
{
    for (Record* r : records) r->handedOut_ = true;
}

QList<Record*> ModelContext::fetchMatching(const EntityDescription& e, const PredicateRef& where,
                                           const std::vector<SortKey>& sortBy, std::optional<int> limit, QString* error)
{
    std::vector<Match> matches;
    if (!collectMatches(e, where, sortBy, limit, {}, matches, error)) return {};
    // Objects are made in key order, which keeps the type's list of objects in order.
    std::vector<size_t> byKey(matches.size());
    // byKey lists positions in matches, so the objects can be made in key order while matches
    // keeps the order of the answer. Without a sort the two are the same.
    std::iota(byKey.begin(), byKey.end(), size_t(0));
    if (!sortBy.empty())
        std::sort(byKey.begin(), byKey.end(), [&](size_t a, size_t b) { return matches[a].key < matches[b].key; });
    for (size_t i : byKey) {
        Match& m = matches[i];
        if (m.record) continue;
        m.record = materialize(e, std::move(m.keys));
        // What was read to sort by is kept, as the record would read it.
        for (size_t k = 0; k < sortBy.size(); ++k) {
            const PropertyDescription& p = e.properties[size_t(sortBy[k].property)];
            if (!m.record->data_.unread.test(p.index)) continue;
            // A missing value in a column that is not optional and has a default is left unread,
            // so the record's own read settles it.
            if (!m.values[k].isValid() && !isOptional(p.kind) && p.hasDefault()) continue;
            m.record->data_.values.set(p.index, m.values[k]);
            m.record->data_.unread.reset(p.index);
        }
    }
    QList<Record*> out;
    out.reserve(qsizetype(matches.size()));
    for (const Match& m : matches)
        if (m.record && !m.record->deleted_) out.append(m.record);
    handOut(out);
    return out;
}

// Counts the stored matches without unsaved changes, then the unsaved matches. If 10 stored rows
// match, one of them was edited so that it no longer does, and one insert matches, SQL gives 9 and
// the loop makes it 10. A failure returns 0, so error is what tells it from no matches.
qint64 ModelContext::count(const EntityDescription& e, const PredicateRef& where, QString* error)
{
    QVariantList binds;
    QString sql = QStringLiteral("SELECT count(*) FROM %1 WHERE ").arg(StoreFile::quoted(e.name));
    sql += where ? storesql::condition(e, *where, binds) : QStringLiteral("1");
    QString err;
    sql += excludeUnsaved(e, binds, err);
    qint64 n = 0;
    if (!err.isEmpty() || !file_->query(sql, binds, [&](sqlite3_stmt* st) { n = sqlite3_column_int64(st, 0); }, &err)) {
        qCWarning(lcStore, "Counting %s failed: %s", qPrintable(e.name), qPrintable(err));
        noteReadFailure(err);
        if (error) *error = err;
        return 0;
    }
    for (Record* r : unsavedOf(e))
        if (!where || PredicateEvaluator::matches(*where, *r)) ++n;
    return n;
}

AggregateResult ModelContext::aggregate(const EntityDescription& e, const PredicateRef& where, int groupBy,
                                        const std::vector<AggregateSpec>& specs, QString* error)
{
    AggregateResult result(e);
    QVariantList binds;
    const QString groupColumn = groupBy >= 0 ? StoreFile::quoted(e.properties[size_t(groupBy)].name) : QStringLiteral("0");
    std::vector<int> firstColumn; // of each spec in the result row
    // The terms are built first because their bound values must precede those of the WHERE
    // condition.
    const QStringList select = QStringList{ groupColumn } + aggregateTerms(e, specs, binds, firstColumn);
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(select.join(QStringLiteral(", ")), StoreFile::quoted(e.name));
    sql += where ? storesql::condition(e, *where, binds) : QStringLiteral("1");
    QString err;
    sql += excludeUnsaved(e, binds, err);
    // Without groups the one row holds every record's figures ("GROUP BY 0"
    // would name a result column).
    if (groupBy >= 0) sql += QStringLiteral(" GROUP BY %1").arg(groupColumn);
    const bool ok = err.isEmpty() && file_->query(sql, binds, [&](sqlite3_stmt* st) {
        // SQLite reads a NULL key as 0, so rows without a related record gather in group 0, and so
        // does the single row when there is no grouping.
        readAggregateRow(e, specs, firstColumn, st, result.groupFigures(sqlite3_column_int64(st, 0), specs.size()));
    }, &err);
    if (!ok) {
        qCWarning(lcStore, "Aggregating %s failed: %s", qPrintable(e.name), qPrintable(err));
        noteReadFailure(err);
        if (error) *error = err;
        return {};
    }
    // An edited record is added to the group it is in now. If it moved from group 4 to 9 since the
    // last save, its stored row was left out of 4 and it counts in 9.
    for (Record* r : unsavedOf(e)) {
        if (where && !PredicateEvaluator::matches(*where, *r)) continue;
        const qint64 group = groupBy >= 0 ? PredicateEvaluator::relatedKey(*r, e.properties[size_t(groupBy)]) : 0;
        std::vector<AggregateResult::Figure>& figures = result.groupFigures(group, specs.size());
        for (size_t i = 0; i < specs.size(); ++i) addToAggregate(e, specs[i], *r, figures[i]);
    }
    return result;
}

bool ModelContext::project(const EntityDescription& e, const PredicateRef& where, const std::vector<SortKey>& sortBy,
                           std::optional<int> limit, const std::vector<int>& properties,
                           const std::function<void(const ProjectedRow&)>& visit, QString* error)
{
    // One row object is refilled for each visit, so visit should copy what it wants to keep.
    ProjectedRow row(e, properties);
    const size_t cap = limit ? size_t(std::max(*limit, 0)) : std::numeric_limits<size_t>::max();
    if (!sortBy.empty()) {
        std::vector<Match> matches;
        // An empty column list would make collectMatches read key columns for making records, so
        // one column is named in its place; row itself still has no properties.
        if (!collectMatches(e, where, sortBy, limit, properties.empty() ? std::vector<int>{ e.uniqueIndex >= 0 ? e.uniqueIndex : 0 } : properties, matches, error))
            return false;
        for (const Match& m : matches) {
            // Skips the sort values. With 2 sort keys and 3 properties, values has 5 entries and
            // the row starts at the third.
            row.fromValues(m.key, m.values.data() + sortBy.size());
            visit(row);
        }
        return true;
    }
    // Stored rows stream straight from SQL, in key order; unsaved records
    // join them where their keys fall.
    std::vector<Record*> unsaved;
    for (Record* r : unsavedOf(e))
        if (!where || PredicateEvaluator::matches(*where, *r)) unsaved.push_back(r);
    std::sort(unsaved.begin(), unsaved.end(), [](const Record* a, const Record* b) { return a->data_.key < b->data_.key; });
    QVariantList binds;
    QStringList select{ QStringLiteral("Z_PK") };
    for (int c : properties) select << storesql::columnExpression(e.properties[size_t(c)], binds);
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(select.join(QStringLiteral(", ")), StoreFile::quoted(e.name));
    sql += where ? storesql::condition(e, *where, binds) : QStringLiteral("1");
    QString err;
    sql += excludeUnsaved(e, binds, err);
    sql += keyOrder();
    if (limit) {
        sql += QStringLiteral(" LIMIT ?");
        binds.append(qint64(cap));
    }
    size_t shown = 0, next = 0;
    // Merges two lists in key order under one limit. Stored keys 1, 4, 9 and unsaved 3, 12 come
    // out as 1, 3, 4, 9, 12; with a limit of 3, as 1, 3, 4.
    auto showUnsavedBefore = [&](qint64 key) {
        while (next < unsaved.size() && unsaved[next]->data_.key < key && shown < cap) {
            row.fromRecord(unsaved[next++]);
            visit(row);
            ++shown;
        }
    };
    const bool ok = err.isEmpty() && file_->query(sql, binds, [&](sqlite3_stmt* st) {
        const qint64 key = sqlite3_column_int64(st, 0);
        showUnsavedBefore(key);
        if (shown >= cap) return;
        row.fromStatement(st, key);
        visit(row);
        ++shown;
    }, &err);
    // Rows visited before the failure are not taken back, so on false the caller may have seen
    // part of the answer.
    if (!ok) {
        qCWarning(lcStore, "Projecting %s failed: %s", qPrintable(e.name), qPrintable(err));
        noteReadFailure(err);
        if (error) *error = err;
        return false;
    }
    // Shows the unsaved records behind the last stored key, and those of a query that found no
    // stored row.
    showUnsavedBefore(std::numeric_limits<qint64>::max());
    return true;
}

bool ModelContext::projectKeys(const EntityDescription& e, std::vector<qint64> keys, const std::vector<int>& properties,
                               const std::function<void(const ProjectedRow&)>& visit, QString* error)
{
    // Sorting brings duplicates together for unique(). Keys 7, 2, 7, 5 become 2, 5, 7; if 5 has
    // unsaved changes, 2 and 7 are read from the store and visited first, then 5 from memory. The
    // visits are thus not in key order overall.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // Records with unsaved changes answer from memory; deleted ones not at all.
    QHash<qint64, Record*> unsaved;
    for (Record* r : unsavedOf(e)) unsaved.insert(r->data_.key, r);
    QSet<qint64> gone;
    for (Record* r : deleted_)
        if (r->entity_ == &e) gone.insert(r->data_.key);
    std::vector<qint64> stored;
    std::vector<Record*> fromMemory;
    for (qint64 k : keys) {
        if (Record* r = unsaved.value(k, nullptr)) fromMemory.push_back(r);
        else if (!gone.contains(k)) stored.push_back(k);
    }
    ProjectedRow row(e, properties);
    // Kept apart from the key values, since the columns' values are bound again for each chunk,
    // ahead of its keys.
    QVariantList columnBinds;
    QStringList select{ QStringLiteral("Z_PK") };
    for (int c : properties) select << storesql::columnExpression(e.properties[size_t(c)], columnBinds);
    const QString head = QStringLiteral("SELECT %1 FROM %2 WHERE Z_PK IN (").arg(select.join(QStringLiteral(", ")), StoreFile::quoted(e.name));
    QString err;
    const bool ok = forEachKeyChunk(stored, [&](const QString& marks, const QVariantList& keyBinds) {
        return file_->query(head + marks + QLatin1Char(')') + keyOrder(), columnBinds + keyBinds, [&](sqlite3_stmt* st) {
            row.fromStatement(st, sqlite3_column_int64(st, 0));
            visit(row);
        }, &err);
    });
    if (!ok) {
        qCWarning(lcStore, "Projecting %s by key failed: %s", qPrintable(e.name), qPrintable(err));
        noteReadFailure(err);
        if (error) *error = err;
        return false;
    }
    for (Record* r : fromMemory) {
        row.fromRecord(r);
        visit(row);
    }
    return true;
}

} // namespace qm
