// Change tracking: inserts, deletions with their rules, writes, unique
// values that change, and the coalesced changed() signal.
#include "platform/store/ModelContextInternal.h"
#include "platform/store/StoreFile.h"

#include <sqlite3.h>

namespace qm {

using namespace storedetail;

// ---- inserting, deleting, writing

void ModelContext::insert(Record* r)
{
    if (!r) return;
    if (r->context_ == this) return;
    Q_ASSERT(!r->context_);
    const EntityDescription& e = *r->entity_;
    EntityState& st = state(e);
    r->context_ = this;
    r->inserted_ = true;
    r->deleted_ = false;
    // The key after the largest stored one of the type; while that cannot be
    // read (a failed read, counted and told) a temporary one, below zero, that
    // no stored row has: the save reads the stored key inside its transaction
    // and fails, keeping every change pending, while it still cannot.
    r->data_.key = knowMaxKey(e, nullptr, nullptr) ? ++st.maxKey : --temporaryKey_;
    st.owned.insert(r);
    if (!st.objects.empty() && st.objects.back()->data_.key > r->data_.key) st.objectsSorted = false;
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

bool ModelContext::assignStoredKeys(QString* error)
{
    for (Record* r : inserted_) {
        if (r->deleted_ || r->data_.key > 0) continue;
        const EntityDescription& e = *r->entity_;
        if (!knowMaxKey(e, error, nullptr)) return false;
        EntityState& st = state(e);
        st.byKey.remove(r->data_.key);
        r->data_.key = ++st.maxKey;
        st.byKey.insert(r->data_.key, r);
        st.objectsSorted = false;
        changedTypes_.insert(e.name);
        keysReassigned_ = true;
    }
    return true;
}

void ModelContext::tellReassignedKeys()
{
    if (!std::exchange(keysReassigned_, false)) return;
    // What was read under a temporary key (the records' own, and the keys of
    // the records they point at) is asked for again.
    ++unannounced_;
    Q_EMIT keysReassigned();
}

bool ModelContext::remove(Record* r, QString* error)
{
    if (!r || r->deleted_) return true;
    if (!r->context_) {
        r->deleted_ = true;
        return true;
    }
    Q_ASSERT(r->context_ == this);
    QString err;
    if (!readDeletion(r, &err)) {
        qCWarning(lcStore, "A %s record is not deleted: what its delete reaches could not be read: %s",
                  qPrintable(r->entity_->name), qPrintable(err));
        if (error) *error = err;
        return false;
    }
    deleteRecursive(r);
    scheduleChanged();
    if (autosaveMsec_ > 0) autosaveTimer_.start(autosaveMsec_);
    return true;
}

// Reads what deleting r changes, before anything does: the lists its delete
// cascades over (and theirs, all the way down), and the values of the records
// whose end it clears, which a save then writes whole. A delete made over a
// list cut short by a failed read would leave the stored members behind,
// pointing at a row that is gone.
bool ModelContext::readDeletion(Record* r, QString* error)
{
    std::vector<Record*> reached{ r };
    QSet<Record*> seen{ r };
    for (size_t i = 0; i < reached.size(); ++i) {
        Record* d = reached[i];
        for (const PropertyDescription& p : d->entity_->properties) {
            if (p.kind != Kind::ToMany || !p.target) continue;
            if (!d->data_.relations[size_t(p.relationSlot)].manyReady && !loadList(d, p, error)) return false;
            for (Record* c : d->currentList(p.index)) {
                if (c->deleted_ || seen.contains(c)) continue;
                if (p.deleteRule == DeleteRule::Cascade) {
                    seen.insert(c);
                    reached.push_back(c);
                } else if (c->stored_ && !c->dirty_ && c->data_.unread.any() && !readAllValues(c)) {
                    if (error) *error = lastReadError_;
                    return false;
                }
            }
        }
    }
    return true;
}

void ModelContext::deleteRecursive(Record* r)
{
    if (r->deleted_) return;
    const EntityDescription& e = *r->entity_;
    // Resolve the to-one ends first: a record already marked deleted is not resolved.
    for (const PropertyDescription& p : e.properties)
        if (p.kind == Kind::ToOne && p.target) resolveToOne(r, p);
    keepStored(r);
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
                    keepStored(c);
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
    r->fire(); // its values are compared with the stored ones when saved
    keepStored(r); // changed in its lists only: its own columns are as stored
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

} // namespace qm
