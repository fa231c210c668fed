#include "platform/store/ModelContext.h"

#include "platform/store/StoreFile.h"

#include <QPair>
#include <QSet>
#include <utility>
#include <QLoggingCategory>
#include <algorithm>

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
} // namespace

struct ModelContext::EntityState {
    bool loaded = false;
    qint64 maxKey = 0;
    std::vector<Record*> objects; // attached records, stored or inserted; deleted ones are skipped
    size_t deletedCount = 0;
    QHash<qint64, Record*> byKey;
    UniqueIndex byUnique;  // stored records (and inserts once a save has merged them)
    UniqueIndex byPending; // pending inserts
    std::vector<std::unique_ptr<Record>> owned;

    void compact()
    {
        if (deletedCount * 2 < objects.size() || deletedCount < 64) return;
        objects.erase(std::remove_if(objects.begin(), objects.end(), [](Record* r) { return r->isDeleted(); }),
                      objects.end());
        deletedCount = 0;
    }
};

ModelContext::ModelContext(std::unique_ptr<StoreFile> file, std::vector<const EntityDescription*> types,
                           QObject* parent)
    : QObject(parent), file_(std::move(file)), types_(std::move(types))
{
    for (size_t i = 0; i < types_.size(); ++i) states_.push_back(std::make_unique<EntityState>());
    autosaveTimer_.setSingleShot(true);
    connect(&autosaveTimer_, &QTimer::timeout, this, [this] {
        if (!hasChanges()) return;
        QString error;
        if (!save(&error)) {
            qCWarning(lcStore, "Automatic save failed: %s", qPrintable(error));
            Q_EMIT autosaveFailed(error);
        }
    });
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

bool ModelContext::ensureLoaded(const EntityDescription& e, QString* error)
{
    EntityState& st = state(e);
    if (st.loaded) return true;
    std::vector<BackingData> rows;
    QString err;
    if (!file_->loadAll(e, rows, &err)) {
        qCWarning(lcStore, "Reading %s failed: %s", qPrintable(e.name), qPrintable(err));
        if (error) *error = err;
        return false;
    }
    const qint64 stored = file_->maxKey(e, &err);
    st.maxKey = std::max(st.maxKey, stored);
    st.objects.reserve(rows.size() + st.objects.size());
    std::vector<Record*> fresh;
    fresh.reserve(rows.size());
    for (BackingData& row : rows) {
        const qint64 key = row.key;
        Record* r = e.makeFromBackingData(std::move(row));
        r->context_ = this;
        r->stored_ = true;
        for (const PropertyDescription& p : e.properties)
            if (p.kind == Kind::ToMany) r->data_.relations[size_t(p.relationSlot)].manyReady = false;
        st.owned.emplace_back(r);
        st.byKey.insert(key, r);
        if (e.uniqueIndex >= 0) st.byUnique.insert(r->data_.values[size_t(e.uniqueIndex)], r);
        fresh.push_back(r);
    }
    // Records inserted before the type was loaded come after the stored ones.
    fresh.insert(fresh.end(), st.objects.begin(), st.objects.end());
    st.objects = std::move(fresh);
    st.loaded = true;
    connectLoaded(e);
    return true;
}

Record* ModelContext::lookupKey(const EntityDescription& e, qint64 key)
{
    Record* r = state(e).byKey.value(key, nullptr);
    return r && !r->isDeleted() ? r : nullptr;
}

// Joins the relationship ends of a freshly loaded type to the types already
// loaded: stored keys become references, and the to-many lists are built.
void ModelContext::connectLoaded(const EntityDescription& e)
{
    EntityState& st = state(e);
    for (const PropertyDescription& p : e.properties) {
        if (!p.isRelationship() || !p.target) continue;
        const EntityDescription& t = *p.target;
        EntityState& ts = state(t);
        if (!ts.loaded && &t != &e) continue;
        const PropertyDescription& inv = t.properties[size_t(p.inverseIndex)];
        if (p.kind == Kind::ToOne) {
            // Our rows point at loaded records: resolve and fill their lists.
            for (Record* r : ts.objects) {
                RelationSlot& list = r->data_.relations[size_t(inv.relationSlot)];
                if (!list.manyReady) {
                    list.manyReady = true;
                    list.many.clear();
                }
            }
            for (Record* r : st.objects) {
                if (r->isDeleted()) continue;
                RelationSlot& s = r->data_.relations[size_t(p.relationSlot)];
                if (s.pendingKey) {
                    s.one = lookupKey(t, s.pendingKey);
                    s.pendingKey = 0;
                }
                if (s.one && r->stored_) s.one->data_.relations[size_t(inv.relationSlot)].many.append(r);
            }
        } else {
            // Loaded records point at ours: resolve their keys and build our lists.
            for (Record* r : st.objects) {
                RelationSlot& list = r->data_.relations[size_t(p.relationSlot)];
                if (!list.manyReady) {
                    list.manyReady = true;
                    list.many.clear();
                }
            }
            for (Record* c : ts.objects) {
                if (c->isDeleted()) continue;
                RelationSlot& s = c->data_.relations[size_t(inv.relationSlot)];
                if (s.pendingKey) {
                    Record* parent = lookupKey(e, s.pendingKey);
                    s.one = parent;
                    s.pendingKey = 0;
                    if (parent) parent->data_.relations[size_t(p.relationSlot)].many.append(c);
                }
            }
        }
    }
}

void ModelContext::insert(Record* r)
{
    if (!r) return;
    if (r->context_ == this) return;
    Q_ASSERT(!r->context_);
    const EntityDescription& e = *r->entity_;
    EntityState& st = state(e);
    const bool wasLoaded = st.loaded;
    ensureLoaded(e);
    r->context_ = this;
    r->inserted_ = true;
    r->deleted_ = false;
    r->data_.key = ++st.maxKey;
    st.owned.emplace_back(r);
    st.objects.push_back(r);
    st.byKey.insert(r->data_.key, r);
    if (e.uniqueIndex >= 0) st.byPending.add(r->data_.values[size_t(e.uniqueIndex)], r);
    inserted_.push_back(r);

    for (const PropertyDescription& p : e.properties) {
        if (!p.isRelationship()) continue;
        RelationSlot& s = r->data_.relations[size_t(p.relationSlot)];
        if (p.kind == Kind::ToOne) {
            Record* target = s.one;
            if (!target) continue;
            if (!target->context_) insert(target);
            const PropertyDescription& inv = target->entity_->properties[size_t(p.inverseIndex)];
            RelationSlot& ts = target->data_.relations[size_t(inv.relationSlot)];
            if (!wasLoaded && ts.manyReady && !ts.many.contains(r)) ts.many.append(r);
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
    // Load both ends first: a record already marked deleted is not resolved.
    for (const PropertyDescription& p : e.properties)
        if (p.isRelationship() && p.target) ensureLoaded(*p.target);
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
}

void ModelContext::noteWrite(Record* r, int property)
{
    if (r->deleted_) return;
    Q_EMIT recordChanged(r, property);
    markDirty(r);
    scheduleChanged(r->entity_);
    if (autosaveMsec_ > 0) autosaveTimer_.start(autosaveMsec_);
}

void ModelContext::fireFault(Record* r)
{
    // A fetch whose predicate reads values reads the whole table in one pass.
    if (scanning_ == r->entity_) {
        fireFaults(*r->entity_, nullptr);
        if (!r->data_.faulted) return;
    }
    const QList<Record*> batch = faultBatch(r);
    if (batch.size() > 1) fireFaults(*r->entity_, &batch);
    if (!r->data_.faulted) return;
    QString error;
    if (!file_->loadValues(*r->entity_, r->data_, &error))
        qCWarning(lcStore, "Reading a %s record failed: %s", qPrintable(r->entity_->name), qPrintable(error));
    r->data_.faulted = false;
}

// The faults read together with r when r is first read: the records after it
// in its parent's list (a list is mostly read in its order), or else the
// records after it in key order, the order in which they were saved.
QList<Record*> ModelContext::faultBatch(Record* r)
{
    constexpr qsizetype batchSize = 256;
    constexpr qsizetype lookAhead = 4 * batchSize; // entries looked at past r
    QList<Record*> batch{ r };
    auto take = [&](Record* c) {
        if (c != r && c->data_.faulted && !c->deleted_) batch.append(c);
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
    const std::vector<Record*>& objects = state(e).objects;
    auto it = std::lower_bound(objects.begin(), objects.end(), r->data_.key,
                               [](const Record* a, qint64 key) { return a->data_.key < key; });
    if (it == objects.end() || *it != r) it = std::find(objects.begin(), objects.end(), r);
    if (it == objects.end()) return batch;
    const auto end = objects.end() - it > lookAhead ? it + lookAhead : objects.end();
    for (++it; it != end && batch.size() < batchSize; ++it) take(*it);
    return batch;
}

void ModelContext::fireFaults(const EntityDescription& e, const QList<Record*>* records)
{
    std::vector<qint64> keys;
    if (records) {
        for (Record* r : *records)
            if (r->data_.faulted) keys.push_back(r->data_.key);
        if (keys.size() < 2) return;
    }
    const EntityState& st = state(e);
    QString error;
    const bool ok = file_->loadValueRows(e, records ? &keys : nullptr, [&](qint64 key) -> BackingData* {
        Record* r = st.byKey.value(key, nullptr);
        return r ? &r->data_ : nullptr;
    }, &error);
    if (!ok) qCWarning(lcStore, "Reading %s records failed: %s", qPrintable(e.name), qPrintable(error));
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

QList<Record*> ModelContext::fetchRecords(const EntityDescription& e,
                                          const std::function<bool(const Record*)>& predicate,
                                          const std::function<int(const Record*, const Record*)>& compare,
                                          std::optional<int> limit, QString* error)
{
    QList<Record*> out;
    if (!ensureLoaded(e, error)) return out;
    const EntityState& st = state(e);
    const EntityDescription* outerScan = scanning_;
    scanning_ = &e;
    for (Record* r : st.objects) {
        if (r->deleted_) continue;
        if (predicate && !predicate(r)) continue;
        out.append(r);
    }
    scanning_ = outerScan;
    if (compare) fireFaults(e, &out); // sorting reads values: read them in batches
    if (compare)
        std::stable_sort(out.begin(), out.end(), [&](const Record* a, const Record* b) { return compare(a, b) < 0; });
    if (limit && *limit >= 0 && out.size() > *limit) out.resize(*limit);
    return out;
}

Record* ModelContext::findUnique(const EntityDescription& e, const QVariant& value, QString* error)
{
    Q_ASSERT(e.uniqueIndex >= 0);
    if (e.uniqueIndex < 0 || !ensureLoaded(e, error)) return nullptr;
    const EntityState& st = state(e);
    auto holds = [&](Record* r) { return r && !r->deleted_ && r->data_.values[size_t(e.uniqueIndex)] == value; };
    if (Record* r = st.byUnique.value(value); holds(r)) return r;
    if (Record* r = st.byPending.value(value); holds(r)) return r;
    return nullptr;
}

bool ModelContext::hasChanges() const { return !inserted_.empty() || !deleted_.empty() || !dirty_.empty(); }

void ModelContext::setAutosaveInterval(int msec)
{
    autosaveMsec_ = std::max(0, msec);
    if (autosaveMsec_ == 0) autosaveTimer_.stop();
}

// An inserted record whose unique value is already held by another record
// updates that record instead of becoming a second one.
void ModelContext::applyUniqueMerges()
{
    const std::vector<Record*> pending = inserted_;
    for (Record* r : pending) {
        if (r->deleted_) continue;
        const EntityDescription& e = *r->entity_;
        if (e.uniqueIndex < 0) continue;
        EntityState& st = state(e);
        const QVariant& key = r->data_.values[size_t(e.uniqueIndex)];
        Record* holder = st.byUnique.value(key);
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
}

bool ModelContext::save(QString* error)
{
    if (!hasChanges()) return true;
    autosaveTimer_.stop();
    applyUniqueMerges();
    QString err;
    auto fail = [&]() {
        file_->rollback();
        if (error) *error = err;
        return false;
    };
    if (!file_->begin(&err)) {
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

bool ModelContext::rollback(QString* error)
{
    if (!hasChanges()) return true;
    autosaveTimer_.stop();

    // Read every loaded type again first, so that a failure changes nothing.
    std::vector<std::vector<BackingData>> rows(types_.size());
    for (const EntityDescription* e : types_) {
        if (!state(*e).loaded) continue;
        QString err;
        if (!file_->loadAll(*e, rows[size_t(e->registryIndex)], &err)) {
            qCWarning(lcStore, "Rolling back failed: reading %s: %s", qPrintable(e->name), qPrintable(err));
            if (error) *error = err;
            return false;
        }
    }

    // The records whose state changes, and the lists they were in or go back to.
    std::vector<Record*> touched = inserted_;
    touched.insert(touched.end(), deleted_.begin(), deleted_.end());
    touched.insert(touched.end(), dirty_.begin(), dirty_.end());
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
    }
    for (const EntityDescription* e : types_) {
        EntityState& st = state(*e);
        if (!st.loaded) continue;
        QHash<qint64, Record*> byKey;
        std::vector<Record*> objects;
        objects.reserve(rows[size_t(e->registryIndex)].size());
        st.byUnique.clear();
        st.byPending.clear();
        for (BackingData& row : rows[size_t(e->registryIndex)]) {
            const qint64 key = row.key;
            Record* r = st.byKey.value(key, nullptr);
            if (r && r->stored_) {
                r->data_ = std::move(row);
            } else {
                r = e->makeFromBackingData(std::move(row));
                r->context_ = this;
                st.owned.emplace_back(r);
            }
            r->stored_ = true;
            r->deleted_ = false;
            r->dirty_ = false;
            r->inserted_ = false;
            for (const PropertyDescription& p : e->properties)
                if (p.kind == Kind::ToMany) r->data_.relations[size_t(p.relationSlot)].manyReady = false;
            byKey.insert(key, r);
            if (e->uniqueIndex >= 0) st.byUnique.insert(r->data_.values[size_t(e->uniqueIndex)], r);
            objects.push_back(r);
        }
        for (Record* r : std::as_const(st.byKey))
            if (!byKey.contains(r->data_.key)) r->deleted_ = true; // not in the store
        st.byKey = std::move(byKey);
        st.objects = std::move(objects);
        st.deletedCount = 0;
    }
    // Join the relationship ends again, as when the types were first loaded.
    for (const EntityDescription* e : types_) {
        if (!state(*e).loaded) continue;
        for (const PropertyDescription& p : e->properties) {
            if (p.kind != Kind::ToMany || !p.target || !state(*p.target).loaded) continue;
            for (Record* r : state(*e).objects) {
                RelationSlot& list = r->data_.relations[size_t(p.relationSlot)];
                list.manyReady = true;
                list.many.clear();
                list.stale = 0;
            }
        }
    }
    for (const EntityDescription* e : types_) {
        if (!state(*e).loaded) continue;
        for (const PropertyDescription& p : e->properties) {
            if (p.kind != Kind::ToOne || !p.target || !state(*p.target).loaded) continue;
            const PropertyDescription& inv = p.target->properties[size_t(p.inverseIndex)];
            for (Record* r : state(*e).objects) {
                RelationSlot& s = r->data_.relations[size_t(p.relationSlot)];
                s.one = s.pendingKey ? lookupKey(*p.target, s.pendingKey) : nullptr;
                s.pendingKey = 0;
                if (s.one) s.one->data_.relations[size_t(inv.relationSlot)].many.append(r);
            }
        }
    }
    inserted_.clear();
    deleted_.clear();
    dirty_.clear();
    faultHint_ = {};
    noteLists();

    for (Record* r : touched)
        for (const PropertyDescription& p : r->entity_->properties) announce(r, p.index);
    for (const auto& [record, property] : std::as_const(lists)) announce(record, property);
    for (const EntityDescription* e : types_)
        if (state(*e).loaded) changedTypes_.insert(e->name);
    scheduleChanged();
    return true;
}

} // namespace qm
