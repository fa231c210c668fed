// The identity map and faults: records made from stored rows, to-one and
// to-many ends resolved, values read for a record and its neighbours.
#include "platform/store/ModelContextInternal.h"
#include "platform/store/KeyChunks.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreQuery.h"

#include <sqlite3.h>

#include <map>
#include <set>

namespace qm {

using namespace storedetail;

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
    if (changeRunning_) readForChange_.push_back(r);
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
        noteReadFailure(err);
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

Record* ModelContext::lookupKey(const EntityDescription& e, qint64 key, bool* failed)
{
    Record* r = state(e).byKey.value(key, nullptr);
    if (!r) {
        QList<Record*> found;
        const bool read = selectRecords(e, QStringLiteral("WHERE Z_PK = ?"), { key }, found, nullptr);
        if (failed) *failed = !read;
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

// A target that could not be read is no answer: the end keeps the stored key
// (and answers none for now), so that a save writes the link as stored and
// the next read asks again.
bool ModelContext::resolveToOne(Record* r, const PropertyDescription& p)
{
    RelationSlot& s = r->data_.relations[size_t(p.relationSlot)];
    if (s.one || !s.pendingKey) return true;
    bool failed = false;
    Record* target = lookupKey(*p.target, s.pendingKey, &failed);
    if (failed) return false;
    s.one = target;
    s.pendingKey = 0;
    if (target) target->handedOut_ = true;
    return true;
}

// The list of a stored record's to-many end: the stored records that point
// at it, less those moved away or deleted since, plus unsaved records that
// point at it now, in key order.
//
// When the stored ones cannot be read (a failed read, counted and told), the
// list holds the unsaved records that point at the parent for now and is not
// kept: it is read whole when next asked for.
bool ModelContext::loadList(Record* parent, const PropertyDescription& p, QString* error)
{
    const EntityDescription& t = *p.target;
    const PropertyDescription& inv = t.properties[size_t(p.inverseIndex)];
    const qint64 key = parent->data_.key;
    QList<Record*> found;
    const bool read = !parent->stored_
        || selectRecords(t, QStringLiteral("WHERE %1 = ?").arg(StoreFile::quoted(inv.name)) + keyOrder(), { key }, found,
                         error);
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
    placeList(parent, p, members, added, read);
    return read;
}

// Makes members (the stored ones in key order, then the unsaved ones when
// added) the parent's list, in key order, each pointing back at it.
void ModelContext::placeList(Record* parent, const PropertyDescription& p, std::vector<Record*>& members, bool added,
                             bool ready)
{
    const PropertyDescription& inv = p.target->properties[size_t(p.inverseIndex)];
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
    list.manyReady = ready;
}

// Each list as loadList() makes it, with the stored members of many parents
// read by one statement for each chunk of their keys.
bool ModelContext::loadLists(const EntityDescription& entity, const QList<Record*>& parents, int property,
                             QString* error)
{
    const PropertyDescription& p = entity.properties[size_t(property)];
    if (p.kind != Kind::ToMany || !p.target) return true;
    const EntityDescription& t = *p.target;
    const PropertyDescription& inv = t.properties[size_t(p.inverseIndex)];
    std::map<qint64, Record*> waiting; // by key, stored parents whose list is not loaded
    for (Record* r : parents)
        if (r && r->entity_ == &entity && r->stored_ && !r->deleted_
            && !r->data_.relations[size_t(p.relationSlot)].manyReady)
            waiting.emplace(r->data_.key, r);
    if (waiting.empty()) return true;

    std::map<qint64, std::vector<Record*>> members;
    std::vector<qint64> keys;
    for (const auto& entry : waiting) keys.push_back(entry.first);
    const QString head = QStringLiteral("WHERE %1 IN (").arg(StoreFile::quoted(inv.name));
    const bool read = forEachKeyChunk(keys, [&](const QString& marks, const QVariantList& binds) {
        QList<Record*> found;
        if (!selectRecords(t, head + marks + QLatin1Char(')') + keyOrder(), binds, found, error)) return false;
        for (Record* c : std::as_const(found)) {
            const qint64 key = PredicateEvaluator::relatedKey(*c, inv);
            if (!c->deleted_ && waiting.count(key)) members[key].push_back(c);
        }
        return true;
    });
    if (!read) return false;
    std::set<qint64> added;
    for (Record* c : unsavedOf(t)) {
        const qint64 key = PredicateEvaluator::relatedKey(*c, inv);
        if (!waiting.count(key)) continue;
        members[key].push_back(c);
        added.insert(key);
    }
    for (const auto& [key, parent] : waiting) placeList(parent, p, members[key], added.count(key) > 0, true);
    return true;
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
    if (!ok) {
        // The values stay unread: the record answers none now and reads
        // them again when next asked, rather than holding none as if stored.
        qCWarning(lcStore, "Reading %s values failed: %s", qPrintable(e.name), qPrintable(error));
        noteReadFailure(error);
        return;
    }
    // A row that is gone reads as none from now on.
    if (r->data_.unread.test(property)) r->data_.unread = r->data_.unread.without(columns);
}

bool ModelContext::readAllValues(Record* r)
{
    QString error;
    if (!file_->loadValues(*r->entity_, r->data_, &error)) {
        qCWarning(lcStore, "Reading a %s record failed: %s", qPrintable(r->entity_->name), qPrintable(error));
        noteReadFailure(error);
        return false;
    }
    return true;
}

// The records read together with r when a property of r is first read: the
// records after it in its parent's list (a list is mostly read in its order),
// and, when that list ends first or r has none, the records after it in key
// order, the order in which they were saved; only those that still lack one
// of the columns.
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
        // A list read to its end leaves room: the records after r in key
        // order fill it (many short lists, such as two for each parent).
        if (batch.size() >= batchSize || i < list.many.size()) return batch;
        break;
    }
    const std::vector<Record*>& objects = state(e).sorted();
    auto it = std::lower_bound(objects.begin(), objects.end(), r->data_.key,
                               [](const Record* a, qint64 key) { return a->data_.key < key; });
    if (it == objects.end() || *it != r) it = std::find(objects.begin(), objects.end(), r);
    if (it == objects.end()) return batch;
    const auto end = objects.end() - it > lookAhead ? it + lookAhead : objects.end();
    for (++it; it != end && batch.size() < batchSize; ++it)
        if (!batch.contains(*it)) take(*it);
    return batch;
}

} // namespace qm
