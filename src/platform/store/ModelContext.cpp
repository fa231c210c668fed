#include "platform/store/ModelContext.h"

#include "platform/store/BackgroundInsert.h"
#include "platform/store/KeyChunks.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreQuery.h"

#include <QLoggingCategory>
#include <QPair>
#include <QSet>
#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <sqlite3.h>
#include <utility>

namespace qm {

namespace {
Q_LOGGING_CATEGORY(lcStore, "com.quillmere.mac.data")

// The records of one type by their unique value (UUIDs without a text form).
// A value may be held by more than one record while inserts are pending;
// value() gives the one added first.
class UniqueIndex {
public:
    Record* value(const QVariant& v) const
    {
        if (isUuid(v)) return earliest(byUuid_, v.toUuid());
        return earliest(byText_, v.toString());
    }
    // Makes r the only holder of v.
    void insert(const QVariant& v, Record* r)
    {
        if (isUuid(v)) byUuid_.replace(v.toUuid(), r);
        else byText_.replace(v.toString(), r);
    }
    // Adds r as one more holder of v.
    void add(const QVariant& v, Record* r)
    {
        if (isUuid(v)) byUuid_.insert(v.toUuid(), r);
        else byText_.insert(v.toString(), r);
    }
    void removeIf(const QVariant& v, Record* r)
    {
        if (isUuid(v)) byUuid_.remove(v.toUuid(), r);
        else byText_.remove(v.toString(), r);
    }
    void clear()
    {
        byUuid_.clear();
        byText_.clear();
    }

private:
    static bool isUuid(const QVariant& v) { return v.metaType() == QMetaType::fromType<QUuid>(); }
    // Holders of one key come newest first.
    template <class K> static Record* earliest(const QMultiHash<K, Record*>& h, const K& k)
    {
        Record* found = nullptr;
        for (auto [it, end] = h.equal_range(k); it != end; ++it) found = *it;
        return found;
    }
    QMultiHash<QUuid, Record*> byUuid_;
    QMultiHash<QString, Record*> byText_;
};

constexpr int defaultValueRetentionMsec = 30000;
// Keys of unsaved records up to this many are excluded from SQL by a list of
// bound values; more go through a temporary table.
constexpr size_t inlineExclusions = 400;

QString keyOrder() { return QStringLiteral(" ORDER BY Z_PK"); }

} // namespace

struct ModelContext::EntityState {
    bool complete = false; // every stored row has its object
    bool maxKeyKnown = false;
    qint64 maxKey = 0;
    std::vector<Record*> objects; // attached records, stored ones made so far and inserts
    bool objectsSorted = true;    // objects are in key order
    size_t deletedCount = 0;
    QHash<qint64, Record*> byKey;
    UniqueIndex byUnique;  // stored records made so far (and inserts once a save has merged them)
    UniqueIndex byPending; // pending inserts
    QSet<Record*> owned;
    PropertyMask valueColumns; // attributes read after a record is made
    PropertyMask shortColumns; // of those, the ones read together

    ~EntityState() { qDeleteAll(owned); }

    const std::vector<Record*>& sorted()
    {
        if (!objectsSorted) {
            std::sort(objects.begin(), objects.end(), [](const Record* a, const Record* b) { return a->persistentID() < b->persistentID(); });
            objectsSorted = true;
        }
        return objects;
    }
    void compact()
    {
        if (deletedCount * 2 < objects.size() || deletedCount < 64) return;
        objects.erase(std::remove_if(objects.begin(), objects.end(), [](Record* r) { return r->isDeleted(); }),
                      objects.end());
        deletedCount = 0;
    }
};

// One answer row of a question: a stored row (its key columns when records
// are to be made) or an unsaved record, with the values asked for.
struct ModelContext::Match {
    qint64 key = 0;
    Record* record = nullptr;
    BackingData keys;
    std::vector<QVariant> values; // sort values first, then the columns asked for
};

ModelContext::ModelContext(std::unique_ptr<StoreFile> file, std::vector<const EntityDescription*> types,
                           QObject* parent)
    : QObject(parent), file_(std::move(file)), types_(std::move(types))
{
    for (const EntityDescription* e : types_) {
        auto st = std::make_unique<EntityState>();
        st->valueColumns = file_->valueColumns(*e);
        for (const PropertyDescription& p : e->properties)
            if (st->valueColumns.test(p.index) && !p.isLong()) st->shortColumns.set(p.index);
        states_.push_back(std::move(st));
    }
    autosaveTimer_.setSingleShot(true);
    connect(&autosaveTimer_, &QTimer::timeout, this, [this] {
        if (!hasChanges()) return;
        QString error;
        if (!save(&error)) {
            qCWarning(lcStore, "Automatic save failed: %s", qPrintable(error));
            Q_EMIT autosaveFailed(error);
        }
    });
    connect(&retentionTimer_, &QTimer::timeout, this, &ModelContext::dropUnusedValues);
    setValueRetention(defaultValueRetentionMsec);
}

ModelContext::~ModelContext() = default;

QString ModelContext::storePath() const { return file_ ? file_->path() : QString(); }

ModelContext::EntityState& ModelContext::state(const EntityDescription& e)
{
    Q_ASSERT(e.registryIndex >= 0 && size_t(e.registryIndex) < states_.size());
    return *states_[size_t(e.registryIndex)];
}

const ModelContext::EntityState& ModelContext::state(const EntityDescription& e) const
{
    return *states_[size_t(e.registryIndex)];
}

// ---- records made from stored rows

Record* ModelContext::materialize(const EntityDescription& e, BackingData&& data)
{
    EntityState& st = state(e);
    const qint64 key = data.key;
    if (Record* existing = st.byKey.value(key, nullptr)) return existing;
    for (const PropertyDescription& p : e.properties) {
        if (p.kind == Kind::ToMany) {
            data.relations[size_t(p.relationSlot)].manyReady = false;
        } else if (p.kind == Kind::ToOne && p.target) {
            // A target that already has its object is pointed at directly.
            RelationSlot& s = data.relations[size_t(p.relationSlot)];
            if (s.pendingKey) {
                if (Record* t = state(*p.target).byKey.value(s.pendingKey, nullptr); t && !t->isDeleted()) {
                    s.one = t;
                    s.pendingKey = 0;
                }
            }
        }
    }
    Record* r = e.makeFromBackingData(std::move(data));
    r->context_ = this;
    r->stored_ = true;
    st.owned.insert(r);
    st.byKey.insert(key, r);
    if (e.uniqueIndex >= 0) st.byUnique.add(r->data_.values[size_t(e.uniqueIndex)], r);
    if (!st.objects.empty() && st.objects.back()->data_.key > key) st.objectsSorted = false;
    st.objects.push_back(r);
    return r;
}

bool ModelContext::selectRecords(const EntityDescription& e, const QString& sqlTail, const QVariantList& binds,
                                 QList<Record*>& out, QString* error)
{
    std::vector<BackingData> rows;
    const QString sql = QStringLiteral("SELECT %1 FROM %2 %3").arg(file_->keyColumnsSql(e), StoreFile::quoted(e.name), sqlTail);
    QString err;
    if (!file_->query(sql, binds, [&](sqlite3_stmt* st) { rows.push_back(file_->readKeyColumns(e, st, 0)); }, &err)) {
        qCWarning(lcStore, "Reading %s failed: %s", qPrintable(e.name), qPrintable(err));
        if (error) *error = err;
        return false;
    }
    out.reserve(out.size() + qsizetype(rows.size()));
    for (BackingData& row : rows) out.append(materialize(e, std::move(row)));
    return true;
}

bool ModelContext::ensureComplete(const EntityDescription& e, QString* error)
{
    EntityState& st = state(e);
    if (st.complete) return true;
    QList<Record*> all;
    if (!selectRecords(e, keyOrder(), {}, all, error)) return false;
    st.complete = true;
    return true;
}

Record* ModelContext::lookupKey(const EntityDescription& e, qint64 key)
{
    Record* r = state(e).byKey.value(key, nullptr);
    if (!r) {
        QList<Record*> found;
        selectRecords(e, QStringLiteral("WHERE Z_PK = ?"), { key }, found, nullptr);
        r = found.value(0, nullptr);
    }
    return r && !r->isDeleted() ? r : nullptr;
}

Record* ModelContext::recordForKey(const EntityDescription& e, qint64 key)
{
    Record* r = lookupKey(e, key);
    if (r) r->handedOut_ = true;
    return r;
}

QList<Record*> ModelContext::recordsForKeys(const EntityDescription& e, const std::vector<qint64>& keys)
{
    EntityState& st = state(e);
    std::vector<qint64> missing;
    for (qint64 k : keys)
        if (!st.byKey.contains(k)) missing.push_back(k);
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    forEachKeyChunk(missing, [&](const QString& marks, const QVariantList& binds) {
        QList<Record*> found;
        return selectRecords(e, QStringLiteral("WHERE Z_PK IN (%1)").arg(marks) + keyOrder(), binds, found, nullptr);
    });
    QList<Record*> out;
    out.reserve(qsizetype(keys.size()));
    for (qint64 k : keys)
        if (Record* r = st.byKey.value(k, nullptr); r && !r->isDeleted()) {
            r->handedOut_ = true;
            out.append(r);
        }
    return out;
}

void ModelContext::resolveToOne(Record* r, const PropertyDescription& p)
{
    RelationSlot& s = r->data_.relations[size_t(p.relationSlot)];
    if (s.one || !s.pendingKey) return;
    Record* target = lookupKey(*p.target, s.pendingKey);
    s.one = target;
    s.pendingKey = 0;
    if (target) target->handedOut_ = true;
}

// The list of a stored record's to-many end: the stored records that point
// at it, less those moved away or deleted since, plus unsaved records that
// point at it now, in key order.
void ModelContext::loadList(Record* parent, const PropertyDescription& p)
{
    const EntityDescription& t = *p.target;
    const PropertyDescription& inv = t.properties[size_t(p.inverseIndex)];
    const qint64 key = parent->data_.key;
    QList<Record*> found;
    if (parent->stored_)
        selectRecords(t, QStringLiteral("WHERE %1 = ?").arg(StoreFile::quoted(inv.name)) + keyOrder(), { key }, found, nullptr);
    std::vector<Record*> members;
    members.reserve(size_t(found.size()));
    for (Record* c : std::as_const(found))
        if (!c->deleted_ && PredicateEvaluator::relatedKey(*c, inv) == key) members.push_back(c);
    bool added = false;
    for (Record* c : unsavedOf(t)) {
        if (PredicateEvaluator::relatedKey(*c, inv) != key) continue;
        members.push_back(c);
        added = true;
    }
    if (added) {
        std::sort(members.begin(), members.end(), [](const Record* a, const Record* b) { return a->data_.key < b->data_.key; });
        members.erase(std::unique(members.begin(), members.end()), members.end());
    }
    for (Record* c : members) {
        RelationSlot& cs = c->data_.relations[size_t(inv.relationSlot)];
        cs.one = parent;
        cs.pendingKey = 0;
    }
    RelationSlot& list = parent->data_.relations[size_t(p.relationSlot)];
    list.many = QList<Record*>(members.begin(), members.end());
    list.stale = 0;
    list.manyReady = true;
}

// ---- reading values

void ModelContext::readValue(Record* r, int property)
{
    const EntityDescription& e = *r->entity_;
    const PropertyDescription& p = e.properties[size_t(property)];
    EntityState& st = state(e);
    PropertyMask columns;
    std::vector<qint64> keys;
    bool wholeTable = false;
    if (scan_.entity == &e) {
        // A fetch testing every record reads the property for all of them at once.
        columns.set(property);
        if (scan_.wholeType && st.complete) {
            wholeTable = true;
        } else {
            for (Record* c : *scan_.records)
                if (c->data_.unread.test(property)) keys.push_back(c->data_.key);
            if (!r->data_.unread.test(property)) return;
            if (std::find(keys.begin(), keys.end(), r->data_.key) == keys.end()) keys.push_back(r->data_.key);
        }
    } else {
        if (p.isLong()) columns.set(property);
        else columns = r->data_.unread & st.shortColumns;
        for (Record* c : faultBatch(r, columns)) keys.push_back(c->data_.key);
    }
    QString error;
    const bool ok = file_->loadColumns(e, columns, wholeTable ? nullptr : &keys, [&](qint64 key) -> BackingData* {
        Record* c = st.byKey.value(key, nullptr);
        return c ? &c->data_ : nullptr;
    }, &error);
    if (!ok) qCWarning(lcStore, "Reading %s values failed: %s", qPrintable(e.name), qPrintable(error));
    // A row that is gone reads as none from now on.
    if (r->data_.unread.test(property)) r->data_.unread = r->data_.unread.without(columns);
}

void ModelContext::readAllValues(Record* r)
{
    QString error;
    if (!file_->loadValues(*r->entity_, r->data_, &error))
        qCWarning(lcStore, "Reading a %s record failed: %s", qPrintable(r->entity_->name), qPrintable(error));
    r->data_.unread = PropertyMask();
}

// The records read together with r when a property of r is first read: the
// records after it in its parent's list (a list is mostly read in its order),
// or else the records after it in key order, the order in which they were
// saved; only those that still lack one of the columns.
QList<Record*> ModelContext::faultBatch(Record* r, const PropertyMask& columns)
{
    constexpr qsizetype batchSize = 256;
    constexpr qsizetype lookAhead = 4 * batchSize; // entries looked at past r
    QList<Record*> batch{ r };
    auto take = [&](Record* c) {
        if (c != r && !c->deleted_ && c->data_.unread.intersects(columns)) batch.append(c);
    };
    const EntityDescription& e = *r->entity_;
    for (const PropertyDescription& p : e.properties) {
        if (p.kind != Kind::ToOne || !p.target) continue;
        Record* parent = r->data_.relations[size_t(p.relationSlot)].one;
        if (!parent) continue;
        const RelationSlot& list = parent->data_.relations[size_t(p.target->properties[size_t(p.inverseIndex)].relationSlot)];
        if (!list.manyReady || list.many.size() < 2) continue;
        // Reading a list in order meets the fault where the last batch ended.
        qsizetype at = -1;
        if (faultHint_.list == &list.many && faultHint_.next < list.many.size() && list.many[faultHint_.next] == r)
            at = faultHint_.next;
        else
            at = list.many.indexOf(r);
        if (at < 0) continue;
        const qsizetype end = std::min(list.many.size(), at + 1 + lookAhead);
        qsizetype i = at + 1;
        for (; i < end && batch.size() < batchSize; ++i) take(list.many[i]);
        faultHint_ = { &list.many, i };
        return batch;
    }
    const std::vector<Record*>& objects = state(e).sorted();
    auto it = std::lower_bound(objects.begin(), objects.end(), r->data_.key,
                               [](const Record* a, qint64 key) { return a->data_.key < key; });
    if (it == objects.end() || *it != r) it = std::find(objects.begin(), objects.end(), r);
    if (it == objects.end()) return batch;
    const auto end = objects.end() - it > lookAhead ? it + lookAhead : objects.end();
    for (++it; it != end && batch.size() < batchSize; ++it) take(*it);
    return batch;
}

// ---- inserting, deleting, writing

void ModelContext::insert(Record* r)
{
    if (!r) return;
    if (r->context_ == this) return;
    Q_ASSERT(!r->context_);
    const EntityDescription& e = *r->entity_;
    EntityState& st = state(e);
    if (!st.maxKeyKnown) {
        QString err;
        st.maxKey = std::max(st.maxKey, file_->maxKey(e, &err));
        st.maxKeyKnown = true;
    }
    r->context_ = this;
    r->inserted_ = true;
    r->deleted_ = false;
    r->data_.key = ++st.maxKey;
    st.owned.insert(r);
    st.objects.push_back(r);
    st.byKey.insert(r->data_.key, r);
    if (e.uniqueIndex >= 0) st.byPending.add(r->data_.values[size_t(e.uniqueIndex)], r);
    inserted_.push_back(r);
    Q_EMIT recordInserted(r);

    for (const PropertyDescription& p : e.properties) {
        if (!p.isRelationship()) continue;
        RelationSlot& s = r->data_.relations[size_t(p.relationSlot)];
        if (p.kind == Kind::ToOne) {
            Record* target = s.one;
            if (target && !target->context_) insert(target);
        } else {
            const QList<Record*> children = s.many;
            for (Record* c : children)
                if (!c->context_ && r->holdsInList(p.index, c)) insert(c);
        }
    }
    scheduleChanged(r->entity_);
    if (autosaveMsec_ > 0) autosaveTimer_.start(autosaveMsec_);
}

void ModelContext::remove(Record* r)
{
    if (!r || r->deleted_) return;
    if (!r->context_) {
        r->deleted_ = true;
        return;
    }
    Q_ASSERT(r->context_ == this);
    deleteRecursive(r);
    scheduleChanged();
    if (autosaveMsec_ > 0) autosaveTimer_.start(autosaveMsec_);
}

void ModelContext::deleteRecursive(Record* r)
{
    if (r->deleted_) return;
    const EntityDescription& e = *r->entity_;
    // Resolve the to-one ends first: a record already marked deleted is not resolved.
    for (const PropertyDescription& p : e.properties)
        if (p.kind == Kind::ToOne && p.target) resolveToOne(r, p);
    r->deleted_ = true;
    changedTypes_.insert(e.name);
    for (const PropertyDescription& p : e.properties) {
        if (!p.isRelationship()) continue;
        RelationSlot& s = r->data_.relations[size_t(p.relationSlot)];
        if (p.kind == Kind::ToMany) {
            const QList<Record*> children = r->currentList(p.index);
            s.many.clear();
            for (Record* c : children) {
                if (c->deleted_) continue;
                if (p.deleteRule == DeleteRule::Cascade) {
                    deleteRecursive(c);
                } else {
                    // Nullify: the other record stays and loses its reference.
                    RelationSlot& cs = c->data_.relations[size_t(c->entity_->properties[size_t(p.inverseIndex)].relationSlot)];
                    cs.one = nullptr;
                    cs.pendingKey = 0;
                    c->notifyWrite(p.inverseIndex);
                }
            }
            Q_EMIT recordChanged(r, p.index);
        } else {
            Record* parent = s.one;
            if (parent && !parent->deleted_) parent->unlinkFromList(p.inverseIndex, r);
            // The deleted record keeps its reference so views can still show it.
        }
    }
    EntityState& st = state(e);
    ++st.deletedCount;
    if (e.uniqueIndex >= 0) {
        st.byUnique.removeIf(r->data_.values[size_t(e.uniqueIndex)], r);
    }
    if (r->inserted_) {
        inserted_.erase(std::remove(inserted_.begin(), inserted_.end(), r), inserted_.end());
        if (e.uniqueIndex >= 0) st.byPending.removeIf(r->data_.values[size_t(e.uniqueIndex)], r);
        r->inserted_ = false;
    } else if (r->stored_) {
        deleted_.push_back(r);
    }
    st.compact();
    Q_EMIT recordRemoved(r);
}

void ModelContext::noteWrite(Record* r, int property)
{
    if (r->deleted_) return;
    Q_EMIT recordChanged(r, property);
    markDirty(r);
    scheduleChanged(r->entity_);
    if (autosaveMsec_ > 0) autosaveTimer_.start(autosaveMsec_);
}

void ModelContext::markDirty(Record* r)
{
    if (r->inserted_ || !r->stored_ || r->dirty_) return;
    r->fire(); // an update writes every column
    r->dirty_ = true;
    dirty_.push_back(r);
}

void ModelContext::scheduleChanged(const EntityDescription* changedType)
{
    if (changedType) changedTypes_.insert(changedType->name);
    if (changedPending_) return;
    changedPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        changedPending_ = false;
        const QSet<QString> types = std::exchange(changedTypes_, {});
        if (!types.isEmpty()) Q_EMIT entitiesChanged(types);
        Q_EMIT changed();
    }, Qt::QueuedConnection);
}

void ModelContext::uniqueValueChanged(Record* r, const QVariant& oldValue)
{
    if (r->deleted_) return;
    EntityState& st = state(*r->entity_);
    if (r->inserted_) { // new records are checked against stored ones when saved
        st.byPending.removeIf(oldValue, r);
        st.byPending.add(r->data_.values[size_t(r->entity_->uniqueIndex)], r);
        return;
    }
    st.byUnique.removeIf(oldValue, r);
    st.byUnique.insert(r->data_.values[size_t(r->entity_->uniqueIndex)], r);
}

// ---- questions

std::vector<Record*> ModelContext::unsavedOf(const EntityDescription& e) const
{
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
    for (size_t i = 0; ok && i < keys.size(); ++i)
        ok = file_->query(QStringLiteral("INSERT OR IGNORE INTO temp.qm_unsaved VALUES (?)"), { keys[i] }, {}, &error);
    if (!ok && error.isEmpty()) error = QStringLiteral("could not note the unsaved records");
    return QStringLiteral(" AND Z_PK NOT IN temp.qm_unsaved");
}

bool ModelContext::collectMatches(const EntityDescription& e, const PredicateRef& where, const std::vector<SortKey>& sortBy,
                                  std::optional<int> limit, const std::vector<int>& columns, std::vector<Match>& out,
                                  QString* error)
{
    const bool makeRecords = columns.empty();
    QVariantList binds;
    QStringList select{ makeRecords ? file_->keyColumnsSql(e) : QStringLiteral("Z_PK") };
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
        for (size_t i = 0; i < sortBy.size(); ++i)
            order << QString::number(first + 1 + int(i)) + (sortBy[i].reverse ? QStringLiteral(" DESC") : QString());
        order << QStringLiteral("Z_PK");
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    } else {
        sql += keyOrder();
    }
    // Without a sort the stored rows past the limit cannot come back.
    if (limit && (sortBy.empty() || sortInSql)) {
        sql += QStringLiteral(" LIMIT ?");
        binds.append(qint64(std::max(*limit, 0)));
    }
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
        if (error) *error = err;
        out.clear();
        return false;
    }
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
    using F = AggregateSpec::Function;
    AggregateResult result;
    QVariantList binds;
    const QString groupColumn = groupBy >= 0 ? StoreFile::quoted(e.properties[size_t(groupBy)].name) : QStringLiteral("0");
    QStringList select{ groupColumn };
    std::vector<int> firstColumn; // of each spec in the result row
    int col = 1;
    for (const AggregateSpec& a : specs) {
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
            select << withFilter(QStringLiteral("total(%1)").arg(value));
            const QString again = storesql::columnExpression(p, binds);
            select << withFilter(QStringLiteral("count(%1)").arg(again));
            col += 2;
            break;
        }
        case F::Minimum:
        case F::Maximum: {
            const bool text = p.kind == Kind::Text || p.kind == Kind::OptText || p.kind == Kind::Uuid || p.kind == Kind::OptUuid;
            select << withFilter(QStringLiteral("%1(%2%3)")
                                     .arg(a.function == F::Minimum ? QStringLiteral("min") : QStringLiteral("max"), value,
                                          text ? QStringLiteral(" COLLATE QMTEXT") : QString()));
            ++col;
            break;
        }
        }
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(select.join(QStringLiteral(", ")), StoreFile::quoted(e.name));
    sql += where ? storesql::condition(e, *where, binds) : QStringLiteral("1");
    QString err;
    sql += excludeUnsaved(e, binds, err);
    // Without groups the one row holds every record's figures ("GROUP BY 0"
    // would name a result column).
    if (groupBy >= 0) sql += QStringLiteral(" GROUP BY %1").arg(groupColumn);
    const bool ok = err.isEmpty() && file_->query(sql, binds, [&](sqlite3_stmt* st) {
        std::vector<AggregateResult::Figure>& figures = result.groupFigures(sqlite3_column_int64(st, 0), specs.size());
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
    }, &err);
    if (!ok) {
        qCWarning(lcStore, "Aggregating %s failed: %s", qPrintable(e.name), qPrintable(err));
        if (error) *error = err;
        return {};
    }
    for (Record* r : unsavedOf(e)) {
        if (where && !PredicateEvaluator::matches(*where, *r)) continue;
        const qint64 group = groupBy >= 0 ? PredicateEvaluator::relatedKey(*r, e.properties[size_t(groupBy)]) : 0;
        std::vector<AggregateResult::Figure>& figures = result.groupFigures(group, specs.size());
        for (size_t i = 0; i < specs.size(); ++i) {
            const AggregateSpec& a = specs[i];
            if (a.filter && !PredicateEvaluator::matches(*a.filter, *r)) continue;
            AggregateResult::Figure& f = figures[i];
            if (a.property < 0) {
                ++f.count;
                continue;
            }
            const PropertyDescription& p = e.properties[size_t(a.property)];
            const QVariant v = PredicateEvaluator::value(*r, p);
            if (!v.isValid()) continue;
            switch (a.function) {
            case F::Count:
                ++f.count;
                break;
            case F::Sum:
            case F::Average:
                f.sum += v.typeId() == QMetaType::QDateTime ? double(v.toDateTime().toMSecsSinceEpoch()) : v.toDouble();
                ++f.count;
                break;
            case F::Minimum:
            case F::Maximum: {
                const int c = f.extreme.isValid() ? compareStored(p.kind, v, f.extreme) : (a.function == F::Minimum ? -1 : 1);
                if ((a.function == F::Minimum && c < 0) || (a.function == F::Maximum && c > 0)) f.extreme = v;
                f.count = 1;
                break;
            }
            }
        }
    }
    return result;
}

bool ModelContext::project(const EntityDescription& e, const PredicateRef& where, const std::vector<SortKey>& sortBy,
                           std::optional<int> limit, const std::vector<int>& properties,
                           const std::function<void(const ProjectedRow&)>& visit, QString* error)
{
    ProjectedRow row(e, properties);
    const size_t cap = limit ? size_t(std::max(*limit, 0)) : std::numeric_limits<size_t>::max();
    if (!sortBy.empty()) {
        std::vector<Match> matches;
        if (!collectMatches(e, where, sortBy, limit, properties.empty() ? std::vector<int>{ e.uniqueIndex >= 0 ? e.uniqueIndex : 0 } : properties, matches, error))
            return false;
        for (const Match& m : matches) {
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
    if (!ok) {
        qCWarning(lcStore, "Projecting %s failed: %s", qPrintable(e.name), qPrintable(err));
        if (error) *error = err;
        return false;
    }
    showUnsavedBefore(std::numeric_limits<qint64>::max());
    return true;
}

bool ModelContext::projectKeys(const EntityDescription& e, std::vector<qint64> keys, const std::vector<int>& properties,
                               const std::function<void(const ProjectedRow&)>& visit, QString* error)
{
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
        if (error) *error = err;
        return false;
    }
    for (Record* r : fromMemory) {
        row.fromRecord(r);
        visit(row);
    }
    return true;
}

// ---- look-ups and fetches over records

Record* ModelContext::storedHolder(const EntityDescription& e, const QVariant& value, QString* error)
{
    EntityState& st = state(e);
    auto holds = [&](Record* r) { return r && !r->deleted_ && !r->inserted_ && r->data_.values[size_t(e.uniqueIndex)] == value; };
    if (Record* r = st.byUnique.value(value); holds(r)) return r;
    // A stored row with the value whose record has no object yet (or whose
    // object holds another value now, so the row is out of date).
    const PropertyDescription& p = e.properties[size_t(e.uniqueIndex)];
    QList<Record*> found;
    if (!selectRecords(e, QStringLiteral("WHERE %1 = ?").arg(StoreFile::quoted(p.name)), { StoreFile::sqlValue(p.kind, value) },
                       found, error))
        return nullptr;
    Record* r = found.value(0, nullptr);
    return holds(r) ? r : nullptr;
}

Record* ModelContext::findUnique(const EntityDescription& e, const QVariant& value, QString* error)
{
    Q_ASSERT(e.uniqueIndex >= 0);
    if (e.uniqueIndex < 0) return nullptr;
    const EntityState& st = state(e);
    auto holds = [&](Record* r) { return r && !r->deleted_ && r->data_.values[size_t(e.uniqueIndex)] == value; };
    Record* found = nullptr;
    if (Record* r = st.byUnique.value(value); holds(r)) found = r;
    else if (Record* s = storedHolder(e, value, error)) found = s;
    else if (Record* p = st.byPending.value(value); holds(p)) found = p;
    if (found) found->handedOut_ = true;
    return found;
}

QList<Record*> ModelContext::fetchRecords(const EntityDescription& e,
                                          const std::function<bool(const Record*)>& predicate,
                                          const std::function<int(const Record*, const Record*)>& compare,
                                          std::optional<int> limit, QString* error)
{
    return fetchRecords(e, nullptr, predicate, compare, limit, error);
}

QList<Record*> ModelContext::fetchRecords(const EntityDescription& e, const PredicateRef& where,
                                          const std::function<bool(const Record*)>& predicate,
                                          const std::function<int(const Record*, const Record*)>& compare,
                                          std::optional<int> limit, QString* error)
{
    QList<Record*> candidates;
    if (where) {
        candidates = fetchMatching(e, where, {}, std::nullopt, error);
    } else {
        if (!ensureComplete(e, error)) return {};
        for (Record* r : state(e).sorted())
            if (!r->deleted_) candidates.append(r);
    }
    // What the predicate and the sort read is read for all candidates at once.
    const auto outer = scan_;
    scan_ = { &e, &candidates, !where };
    QList<Record*> out;
    if (predicate) {
        for (Record* r : std::as_const(candidates))
            if (predicate(r)) out.append(r);
    } else {
        out = candidates;
    }
    if (compare)
        std::stable_sort(out.begin(), out.end(), [&](const Record* a, const Record* b) { return compare(a, b) < 0; });
    scan_ = outer;
    if (limit && *limit >= 0 && out.size() > *limit) out.resize(*limit);
    handOut(out);
    return out;
}

bool ModelContext::hasChanges() const { return !inserted_.empty() || !deleted_.empty() || !dirty_.empty(); }

void ModelContext::setAutosaveInterval(int msec)
{
    autosaveMsec_ = std::max(0, msec);
    if (autosaveMsec_ == 0) autosaveTimer_.stop();
}

// ---- saving

// An inserted record whose unique value is already held by another record
// updates that record instead of becoming a second one.
void ModelContext::applyUniqueMerges()
{
    const std::vector<Record*> pending = inserted_;
    // The stored rows that hold the inserts' unique values, read for all
    // inserts of a type in a few statements, not one statement per insert.
    std::unordered_map<const EntityDescription*, UniqueIndex> storedByType;
    {
        std::unordered_map<const EntityDescription*, QVariantList> wanted;
        for (Record* r : pending) {
            if (r->deleted_ || r->entity_->uniqueIndex < 0) continue;
            const PropertyDescription& p = r->entity_->properties[size_t(r->entity_->uniqueIndex)];
            const QVariant& value = r->data_.values[size_t(p.index)];
            if (value.isValid()) wanted[r->entity_].append(StoreFile::sqlValue(p.kind, value));
        }
        for (auto& [type, values] : wanted) {
            const EntityDescription& e = *type;
            const QString column = StoreFile::quoted(e.properties[size_t(e.uniqueIndex)].name);
            UniqueIndex& stored = storedByType[type];
            constexpr qsizetype chunk = 256;
            for (qsizetype start = 0; start < values.size(); start += chunk) {
                const QVariantList binds = values.mid(start, chunk);
                QString marks = QStringLiteral("?");
                for (qsizetype i = 1; i < binds.size(); ++i) marks += QStringLiteral(",?");
                QList<Record*> found;
                selectRecords(e, QStringLiteral("WHERE %1 IN (%2)").arg(column, marks), binds, found, nullptr);
                for (Record* f : found) stored.add(f->data_.values[size_t(e.uniqueIndex)], f);
            }
        }
    }
    // A stored record that holds the value (as storedHolder() tells, from the
    // rows read above).
    auto storedHolderOf = [&](const EntityDescription& e, const QVariant& value) -> Record* {
        auto holds = [&](Record* r) { return r && !r->deleted_ && !r->inserted_ && r->data_.values[size_t(e.uniqueIndex)] == value; };
        if (Record* r = state(e).byUnique.value(value); holds(r)) return r;
        auto it = storedByType.find(&e);
        Record* r = it == storedByType.end() ? nullptr : it->second.value(value);
        return holds(r) ? r : nullptr;
    };
    for (Record* r : pending) {
        if (r->deleted_) continue;
        const EntityDescription& e = *r->entity_;
        if (e.uniqueIndex < 0) continue;
        EntityState& st = state(e);
        const QVariant& key = r->data_.values[size_t(e.uniqueIndex)];
        Record* holder = st.byUnique.value(key);
        if (!holder || holder == r || holder->deleted_ || !(holder->data_.values[size_t(e.uniqueIndex)] == key))
            holder = storedHolderOf(e, key);
        if (!holder) {
            // An earlier insert of this save holds it already.
            Record* earlier = st.byUnique.value(key);
            if (earlier && earlier != r && !earlier->deleted_ && earlier->inserted_ &&
                earlier->data_.values[size_t(e.uniqueIndex)] == key)
                holder = earlier;
        }
        if (holder && holder != r && !holder->deleted_) {
            mergeInto(r, holder);
        } else {
            st.byUnique.insert(key, r);
        }
    }
}

void ModelContext::mergeInto(Record* from, Record* into)
{
    const EntityDescription& e = *from->entity_;
    for (const PropertyDescription& p : e.properties) {
        if (p.kind == Kind::ToOne) {
            into->setRelatedRecord(p.index, from->relatedRecord(p.index));
        } else if (p.kind == Kind::ToMany) {
            const QList<Record*> children = from->currentList(p.index);
            for (Record* c : children) into->appendRelated(p.index, c);
        } else if (p.index != e.uniqueIndex) {
            into->setValue(p.index, from->data_.values[size_t(p.index)]);
        }
    }
    // The merged object leaves the context; the stored record carries on.
    for (const PropertyDescription& p : e.properties) {
        if (p.kind == Kind::ToOne) {
            RelationSlot& s = from->data_.relations[size_t(p.relationSlot)];
            if (s.one && !s.one->deleted_) s.one->unlinkFromList(p.inverseIndex, from);
            s.one = nullptr;
        }
    }
    from->deleted_ = true;
    from->inserted_ = false;
    inserted_.erase(std::remove(inserted_.begin(), inserted_.end(), from), inserted_.end());
    EntityState& st = state(e);
    ++st.deletedCount;
    st.byKey.remove(from->data_.key);
    st.byPending.removeIf(from->data_.values[size_t(e.uniqueIndex)], from);
    Q_EMIT recordRemoved(from);
}

bool ModelContext::isWritingApart() const
{
    for (const BackgroundInsert* w : openInserts_)
        if (!w->isWritten()) return true;
    return false;
}

void ModelContext::afterWritesApart(QObject* receiver, std::function<void()> then)
{
    if (!isWritingApart() && !savePutOff_) {
        then();
        return;
    }
    afterWrites_.emplace_back(receiver, std::move(then));
}

void ModelContext::runPutOffSave()
{
    if (isWritingApart()) return;
    if (std::exchange(savePutOff_, false) && hasChanges()) {
        QString error;
        if (!save(&error)) {
            qCWarning(lcStore, "Saving after the rows written apart failed: %s", qPrintable(error));
            Q_EMIT autosaveFailed(error);
        }
    }
    for (auto& [receiver, then] : std::exchange(afterWrites_, {}))
        if (receiver) then();
}

bool ModelContext::save(QString* error)
{
    if (!hasChanges()) return true;
    // A write of new rows on another connection holds the store's write lock
    // until it is finished. While its worker writes, this save is put off
    // until it is written (never waited for here); a written one is finished
    // (committed) first.
    if (isWritingApart()) {
        savePutOff_ = true;
        autosaveTimer_.stop();
        return true;
    }
    for (BackgroundInsert* w : std::vector<BackgroundInsert*>(openInserts_)) w->finish();
    autosaveTimer_.stop();
    applyUniqueMerges();
    QString err;
    saveErrorCode_ = 0;
    auto fail = [&]() {
        saveErrorCode_ = file_->lastErrorCode();
        file_->rollback();
        if (error) *error = err;
        return false;
    };
    if (!file_->begin(&err)) {
        saveErrorCode_ = file_->lastErrorCode();
        if (error) *error = err;
        return false;
    }
    for (Record* r : deleted_)
        if (!file_->deleteRow(*r->entity_, r->data_.key, &err)) return fail();
    for (Record* r : inserted_)
        if (!r->deleted_ && !file_->insertRow(*r, &err)) return fail();
    for (Record* r : dirty_)
        if (!r->deleted_ && r->stored_ && !file_->updateRow(*r, &err)) return fail();
    if (!file_->commit(&err)) return fail();

    for (Record* r : inserted_) {
        r->inserted_ = false;
        r->stored_ = true;
        r->dirty_ = false;
    }
    for (Record* r : dirty_) r->dirty_ = false;
    for (Record* r : deleted_) r->stored_ = false;
    inserted_.clear();
    dirty_.clear();
    deleted_.clear();
    for (auto& st : states_) st->byPending.clear();
    if (!toRelease_.empty())
        QMetaObject::invokeMethod(this, &ModelContext::releaseSaved, Qt::QueuedConnection);
    Q_EMIT saved();
    scheduleChanged();
    return true;
}

// Tells the record's observers and the context's listeners that a property
// changed, without making the record dirty.
void ModelContext::announce(Record* r, int property)
{
    if (r->observers_) {
        const auto entries = *r->observers_;
        for (const auto& e : entries) e.fn(r, property);
    }
    Q_EMIT recordChanged(r, property);
}

qint64 ModelContext::unannouncedChanges()
{
    qint64 version = 0;
    QString err;
    if (!file_->query(QStringLiteral("PRAGMA data_version"), {}, [&](sqlite3_stmt* st) { version = sqlite3_column_int64(st, 0); }, &err)) {
        qCWarning(lcStore, "Reading the store's data version failed: %s", qPrintable(err));
        return ++unannounced_; // unknown: as if changed
    }
    if (fileVersion_ && *fileVersion_ != version) ++unannounced_;
    fileVersion_ = version;
    return unannounced_;
}

bool ModelContext::rollback(QString* error)
{
    if (!hasChanges()) return true;
    autosaveTimer_.stop();
    ++unannounced_;

    // Read the stored key columns of every changed or deleted record first,
    // so that a failure changes nothing.
    std::vector<Record*> restored = dirty_;
    restored.insert(restored.end(), deleted_.begin(), deleted_.end());
    // A record both changed and then deleted is in both lists: restore it once.
    std::sort(restored.begin(), restored.end());
    restored.erase(std::unique(restored.begin(), restored.end()), restored.end());
    QHash<Record*, BackingData> stored;
    for (size_t i = 0; i < types_.size(); ++i) {
        const EntityDescription& e = *types_[i];
        std::vector<qint64> keys;
        for (Record* r : restored)
            if (r->entity_ == &e && r->stored_) keys.push_back(r->data_.key);
        const EntityState& st = *states_[i];
        QString err;
        const bool ok = forEachKeyChunk(keys, [&](const QString& marks, const QVariantList& binds) {
            return file_->query(QStringLiteral("SELECT %1 FROM %2 WHERE Z_PK IN (%3)")
                                    .arg(file_->keyColumnsSql(e), StoreFile::quoted(e.name), marks),
                                binds, [&](sqlite3_stmt* row) {
                                    BackingData d = file_->readKeyColumns(e, row, 0);
                                    if (Record* r = st.byKey.value(d.key, nullptr)) stored.insert(r, std::move(d));
                                }, &err);
        });
        if (!ok) {
            qCWarning(lcStore, "Rolling back failed: reading %s: %s", qPrintable(e.name), qPrintable(err));
            if (error) *error = err;
            return false;
        }
    }

    // The records whose state changes, and the lists they were in or go back to.
    std::vector<Record*> touched = inserted_;
    touched.insert(touched.end(), restored.begin(), restored.end());
    QSet<QPair<Record*, int>> lists;
    auto noteLists = [&] {
        for (Record* r : touched)
            for (const PropertyDescription& p : r->entity_->properties)
                if (p.kind == Kind::ToOne)
                    if (Record* one = r->data_.relations[size_t(p.relationSlot)].one) lists.insert({ one, p.inverseIndex });
    };
    noteLists();

    for (Record* r : inserted_) {
        r->deleted_ = true;
        r->inserted_ = false;
        for (RelationSlot& s : r->data_.relations) {
            s.many.clear();
            s.stale = 0;
        }
    }
    for (Record* r : restored) {
        BackingData d = stored.take(r);
        if (!d.key) { // the row is gone: the record is no longer stored
            r->deleted_ = true;
            r->stored_ = false;
            continue;
        }
        d.relations.resize(size_t(r->entity_->relationshipCount));
        for (const PropertyDescription& p : r->entity_->properties)
            if (p.kind == Kind::ToMany) d.relations[size_t(p.relationSlot)].manyReady = false;
        r->data_ = std::move(d);
        r->deleted_ = false;
        r->dirty_ = false;
    }
    // Every list is made again from the store when next read, and the
    // type's records and unique values are those of the store again.
    for (size_t i = 0; i < types_.size(); ++i) {
        const EntityDescription& e = *types_[i];
        EntityState& st = *states_[i];
        st.byUnique.clear();
        st.byPending.clear();
        st.objects.clear();
        for (Record* r : std::as_const(st.byKey)) {
            if (r->deleted_) continue;
            for (const PropertyDescription& p : e.properties)
                if (p.kind == Kind::ToMany) {
                    RelationSlot& list = r->data_.relations[size_t(p.relationSlot)];
                    list.manyReady = false;
                    list.many.clear();
                    list.stale = 0;
                }
            st.objects.push_back(r);
            if (e.uniqueIndex >= 0) st.byUnique.add(r->data_.values[size_t(e.uniqueIndex)], r);
        }
        st.objectsSorted = false;
        st.deletedCount = 0;
    }
    inserted_.clear();
    deleted_.clear();
    dirty_.clear();
    faultHint_ = {};
    noteLists();

    for (Record* r : touched)
        for (const PropertyDescription& p : r->entity_->properties) announce(r, p.index);
    for (const auto& [record, property] : std::as_const(lists)) announce(record, property);
    for (size_t i = 0; i < types_.size(); ++i)
        if (!states_[i]->objects.empty()) changedTypes_.insert(types_[i]->name);
    scheduleChanged();
    return true;
}

// ---- rows written on another connection

qint64 ModelContext::reserveKeys(const EntityDescription& e, qint64 count)
{
    EntityState& st = state(e);
    if (!st.maxKeyKnown) {
        QString err;
        st.maxKey = std::max(st.maxKey, file_->maxKey(e, &err));
        st.maxKeyKnown = true;
    }
    const qint64 first = st.maxKey + 1;
    st.maxKey += std::max<qint64>(count, 0);
    return first;
}

void ModelContext::takeInRows(const std::vector<AddedRows>& added)
{
    // The new rows refer only to each other, so no list read so far changes;
    // a whole-type fetch reads them, and look-ups find them in the store.
    for (const AddedRows& a : added) {
        state(*a.entity).complete = false;
        changedTypes_.insert(a.entity->name);
    }
    for (const AddedRows& a : added) Q_EMIT rowsAdded(a.entity, a.first, a.last);
    scheduleChanged();
}

// ---- memory

void ModelContext::releaseWhenSaved(Record* r)
{
    if (!r || r->context_ != this || r->releaseWhenSaved_) return;
    r->releaseWhenSaved_ = true;
    toRelease_.push_back(r);
    if (!r->inserted_ && !r->dirty_)
        QMetaObject::invokeMethod(this, &ModelContext::releaseSaved, Qt::QueuedConnection);
}

void ModelContext::releaseSaved()
{
    std::vector<Record*> waiting;
    for (Record* r : std::exchange(toRelease_, {})) {
        if (r->inserted_ || r->dirty_) {
            waiting.push_back(r); // not saved yet
            continue;
        }
        if (!destroyIfSafe(r)) r->releaseWhenSaved_ = false;
    }
    toRelease_ = std::move(waiting);
}

bool ModelContext::destroyIfSafe(Record* r)
{
    if (r->handedOut_ || r->deleted_ || !r->stored_ || (r->observers_ && !r->observers_->empty())) return false;
    for (const RelationSlot& s : r->data_.relations)
        if (s.one || s.pendingKey || !s.many.isEmpty()) return false;
    const EntityDescription& e = *r->entity_;
    EntityState& st = state(e);
    st.byKey.remove(r->data_.key);
    if (e.uniqueIndex >= 0) st.byUnique.removeIf(r->data_.values[size_t(e.uniqueIndex)], r);
    st.objects.erase(std::remove(st.objects.begin(), st.objects.end(), r), st.objects.end());
    st.owned.remove(r);
    st.complete = false;
    faultHint_ = {};
    delete r;
    return true;
}

void ModelContext::dropUnusedValues()
{
    for (size_t i = 0; i < types_.size(); ++i) {
        const EntityDescription& e = *types_[i];
        EntityState& st = *states_[i];
        for (Record* r : st.objects) {
            if (r->deleted_ || r->inserted_ || r->dirty_ || !r->stored_) continue;
            if (r->readStamp_ == readRound_ || r->data_.unread == st.valueColumns) continue;
            r->data_.values.keepOnly(e.uniqueIndex);
            r->data_.unread = st.valueColumns;
        }
    }
    if (++readRound_ == 0) readRound_ = 1;
}

void ModelContext::setValueRetention(int msec)
{
    if (msec <= 0) {
        retentionTimer_.stop();
        return;
    }
    retentionTimer_.start(msec);
}

qint64 ModelContext::objectCount() const
{
    qint64 n = 0;
    for (const auto& st : states_) n += st->owned.size();
    return n;
}

qint64 ModelContext::recordsHoldingValues() const
{
    qint64 n = 0;
    for (const auto& st : states_)
        for (Record* r : st->objects)
            if (!(r->data_.unread == st->valueColumns)) ++n;
    return n;
}

} // namespace qm
