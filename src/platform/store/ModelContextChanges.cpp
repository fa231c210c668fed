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
    {
        // r and the unattached records it reaches, as the inserts below reach
        // them: each takes a key after the largest stored one of its type, so
        // none is inserted unless every such key could be read.
        std::vector<Record*> joining{ r };
        QSet<Record*> seen{ r };
        auto take = [&](Record* c) {
            if (c && !c->context_ && !seen.contains(c)) {
                seen.insert(c);
                joining.push_back(c);
            }
        };
        for (size_t i = 0; i < joining.size(); ++i) {
            Record* j = joining[i];
            for (const PropertyDescription& p : j->entity_->properties) {
                if (!p.isRelationship()) continue;
                const RelationSlot& s = j->data_.relations[size_t(p.relationSlot)];
                if (p.kind == Kind::ToOne) take(s.one);
                else
                    for (Record* c : s.many)
                        if (j->holdsInList(p.index, c)) take(c);
            }
        }
        QString err;
        int code = 0;
        for (Record* j : joining) {
            if (!knowMaxKey(*j->entity_, &err, &code)) {
                refuseInsert(joining, err, code);
                return;
            }
        }
    }
    const EntityDescription& e = *r->entity_;
    EntityState& st = state(e);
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

// Records that could not be given keys stay out of the store: the context
// keeps them, deleted and with no key, as an insert deleted before its save
// (a caller may still hold them); the lists of attached records that they
// joined let go of them, and the next save says that they were not stored.
void ModelContext::refuseInsert(const std::vector<Record*>& records, const QString& error, int code)
{
    for (Record* j : records) {
        j->context_ = this;
        j->deleted_ = true;
        state(*j->entity_).owned.insert(j);
    }
    for (Record* j : records) {
        for (const PropertyDescription& p : j->entity_->properties) {
            if (p.kind != Kind::ToOne) continue;
            Record* one = j->data_.relations[size_t(p.relationSlot)].one;
            if (one && one->context_ == this && !one->deleted_) one->unlinkFromList(p.inverseIndex, j);
        }
    }
    const QString type = records.front()->entity_->name;
    qCWarning(lcStore, "A new %s record is not inserted: its key could not be read", qPrintable(type));
    refusedInsert_ = QStringLiteral("a new %1 record could not be given a key and is not stored (%2)").arg(type, error);
    refusedInsertCode_ = code;
    // With no save of its caller's to tell it, the automatic save does.
    if (autosaveMsec_ > 0) autosaveTimer_.start(autosaveMsec_);
}

bool ModelContext::remove(Record* r, QString*)
{
    if (!r || r->deleted_) return true;
    if (!r->context_) {
        r->deleted_ = true;
        return true;
    }
    Q_ASSERT(r->context_ == this);
    deleteRecursive(r);
    scheduleChanged();
    if (autosaveMsec_ > 0) autosaveTimer_.start(autosaveMsec_);
    return true;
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
