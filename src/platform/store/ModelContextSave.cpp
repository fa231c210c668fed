// Saving in one transaction with unique merges, saves put off while rows
// are written apart, and rollback to what the store holds.
#include "platform/store/ModelContextInternal.h"
#include "platform/store/BackgroundInsert.h"
#include "platform/store/StoreFile.h"

#include <sqlite3.h>
#include <unordered_map>

namespace qm {

using namespace storedetail;

// ---- saving

// An inserted record whose unique value is already held by another record
// updates that record instead of becoming a second one.
bool ModelContext::applyUniqueMerges(QString* error)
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
                // Without them a new record would be stored beside the one
                // that holds its value: nothing is merged, the save fails.
                if (!selectRecords(e, QStringLiteral("WHERE %1 IN (%2)").arg(column, marks), binds, found, error))
                    return false;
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
    return true;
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
        if (w->isWriting()) return true;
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

void ModelContext::whenSaved(QObject* receiver, std::function<void(bool, const QString&)> then)
{
    if (!savePutOff_) {
        then(true, QString());
        return;
    }
    whenSaved_.emplace_back(receiver, std::move(then));
}

void ModelContext::runPutOffSave()
{
    if (isWritingApart()) return;
    savePutOffNow(true, nullptr);
}

bool ModelContext::savePutOffNow(bool reportFailure, QString* error)
{
    QString err;
    bool stored = true;
    if (std::exchange(savePutOff_, false) && hasChanges()) {
        stored = save(&err);
        if (!stored && reportFailure) {
            qCWarning(lcStore, "Saving after the rows written apart failed: %s", qPrintable(err));
            autosaveFailing_ = true;
            startRetries();
            Q_EMIT autosaveFailed(err);
        }
    }
    for (auto& [receiver, then] : std::exchange(whenSaved_, {}))
        if (receiver) then(stored, err);
    for (auto& [receiver, then] : std::exchange(afterWrites_, {}))
        if (receiver) then();
    if (error) *error = err;
    return stored;
}

bool ModelContext::saveWaitingForWriters(QString* error)
{
    // No owner is left to hear how a writer ended (its written() is not
    // delivered any more): one whose rows are not stored is logged here.
    for (BackgroundInsert* w : std::vector<BackgroundInsert*>(openInserts_)) {
        QString why;
        switch (w->finish(&why)) {
        case BackgroundInsert::Outcome::Pending:
        case BackgroundInsert::Outcome::Stored:
            break;
        case BackgroundInsert::Outcome::Conflict:
            why = QStringLiteral("a stored row holds the unique value of one of its records");
            [[fallthrough]];
        case BackgroundInsert::Outcome::Failed:
            if (w->stepsStored() > 0)
                qCCritical(lcStore, "Writing %s was not finished as the run ended; its first %d steps are stored, the rest is not: %s",
                           qPrintable(w->description()), w->stepsStored(), qPrintable(why));
            else
                qCCritical(lcStore, "Writing %s was not finished as the run ended; none of it is stored: %s",
                           qPrintable(w->description()), qPrintable(why));
            break;
        }
    }
    // What was put off runs now, with every change made since.
    savePutOff_ = true;
    QString err;
    bool stored = savePutOffNow(false, &err);
    // What waited for the writers may have changed more: it is saved too.
    if (hasChanges()) {
        QString again;
        stored = save(&again);
        if (!stored) err = again;
    }
    if (!stored && error) *error = err;
    return stored;
}

bool ModelContext::save(QString* error)
{
    QString err;
    switch (saveOrPutOff(&err)) {
    case SaveOutcome::Saved:
        return true;
    case SaveOutcome::PutOff:
        err = QStringLiteral("the save is put off until the rows being written apart are written");
        break;
    case SaveOutcome::Failed:
        break;
    }
    if (error) *error = err;
    return false;
}

ModelContext::SaveOutcome ModelContext::saveOrPutOff(QString* error)
{
    if (!hasChanges()) return SaveOutcome::Saved;
    // A write of new rows on another connection holds the store's write lock
    // until it is finished. While its worker writes, this save is put off
    // until it is written (never waited for here); a written one is finished
    // (committed) first.
    if (isWritingApart()) {
        savePutOff_ = true;
        autosaveTimer_.stop();
        return SaveOutcome::PutOff;
    }
    // One still making its rows apart holds no lock: it is left to go on.
    for (BackgroundInsert* w : std::vector<BackgroundInsert*>(openInserts_))
        if (w->isWritten()) w->finish();
    autosaveTimer_.stop();
    QString err;
    saveErrorCode_ = 0;
    // Rolls back the transaction when one is open.
    auto fail = [&]() {
        saveErrorCode_ = file_->lastErrorCode();
        file_->rollback();
        if (const int held = saveErrorCode_ & 0xff; held == SQLITE_BUSY || held == SQLITE_LOCKED) watchWriteLock();
        if (error) *error = err;
        tellReassignedKeys();
        return SaveOutcome::Failed;
    };
    if (!applyUniqueMerges(&err) || !file_->begin(&err) || !assignStoredKeys(&err)) return fail();
    for (Record* r : deleted_)
        if (!file_->deleteRow(*r->entity_, r->data_.key, &err)) return fail();
    for (Record* r : inserted_)
        if (!r->deleted_ && !file_->insertRow(*r, &err)) return fail();
    for (Record* r : dirty_)
        if (!r->deleted_ && r->stored_ && !file_->updateRow(*r, changedColumns(r), &err)) return fail();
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
    // The values kept of a large change are freed on a later turn, not on
    // the one that saved it; they point at no record.
    if (lastStored_.size() > 64)
        QMetaObject::invokeMethod(this, [kept = std::exchange(lastStored_, {})] { (void)kept; }, Qt::QueuedConnection);
    else
        lastStored_.clear();
    autosaveFailing_ = false;
    writeLockHeld_ = false;
    for (auto& st : states_) st->byPending.clear();
    if (!toRelease_.empty())
        QMetaObject::invokeMethod(this, &ModelContext::releaseSaved, Qt::QueuedConnection);
    tellReassignedKeys();
    Q_EMIT saved();
    scheduleChanged();
    return SaveOutcome::Saved;
}

void ModelContext::rollback()
{
    if (!hasChanges()) return;
    autosaveTimer_.stop();
    ++unannounced_;

    std::vector<Record*> restored = dirty_;
    restored.insert(restored.end(), deleted_.begin(), deleted_.end());
    // A record both changed and then deleted is in both lists: restore it once.
    std::sort(restored.begin(), restored.end());
    restored.erase(std::unique(restored.begin(), restored.end()), restored.end());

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

    restoreStored(restored);
    resetStatesToStore();
    inserted_.clear();
    deleted_.clear();
    dirty_.clear();
    lastStored_.clear();
    faultHint_ = {};
    noteLists();

    for (Record* r : touched)
        for (const PropertyDescription& p : r->entity_->properties) announce(r, p.index);
    for (const auto& [record, property] : std::as_const(lists)) announce(record, property);
    for (size_t i = 0; i < types_.size(); ++i)
        if (!states_[i]->objects.empty()) changedTypes_.insert(types_[i]->name);
    scheduleChanged();
}

void ModelContext::keepStored(Record* r)
{
    if (r->context_ != this || !r->stored_ || r->inserted_ || r->deleted_ || r->dirty_ || lastStored_.contains(r))
        return;
    // A record with no change since the last save holds stored values only,
    // and its to-one ends point at stored records: they are kept by key.
    BackingData kept;
    kept.values = r->data_.values;
    kept.unread = r->data_.unread;
    kept.key = r->data_.key;
    kept.relations.resize(r->data_.relations.size());
    for (const PropertyDescription& p : r->entity_->properties) {
        if (!p.isRelationship()) continue;
        const RelationSlot& s = r->data_.relations[size_t(p.relationSlot)];
        RelationSlot& k = kept.relations[size_t(p.relationSlot)];
        if (p.kind == Kind::ToOne) k.pendingKey = s.one ? s.one->data_.key : s.pendingKey;
        else k.manyReady = false;
    }
    lastStored_.insert(r, std::move(kept));
}

PropertyMask ModelContext::changedColumns(const Record* r) const
{
    const EntityDescription& e = *r->entity_;
    PropertyMask changed;
    const auto kept = lastStored_.constFind(const_cast<Record*>(r));
    if (kept == lastStored_.cend()) {
        for (const PropertyDescription& p : e.properties) changed.set(p.index);
        return changed;
    }
    ValueSet::forEachDifference(kept->values, r->data_.values, [&](int property) { changed.set(property); });
    for (const PropertyDescription& p : e.properties) {
        if (p.kind == Kind::ToOne) {
            // The key as the row holds it (see StoreFile::bindRow()).
            const RelationSlot& now = r->data_.relations[size_t(p.relationSlot)];
            const qint64 key = now.one ? (now.one->deleted_ ? 0 : now.one->data_.key) : now.pendingKey;
            if (key != kept->relations[size_t(p.relationSlot)].pendingKey) changed.set(p.index);
        }
    }
    // Values not read, then or now, are not known to be the same.
    return changed | kept->unread | r->data_.unread;
}

// Pending inserts leave as deleted; changed and deleted records take their
// kept values again, their to-one ends as stored keys that resolve when read
// (from the records' objects, without a read, where those exist).
void ModelContext::restoreStored(const std::vector<Record*>& restored)
{
    for (Record* r : inserted_) {
        r->deleted_ = true;
        r->inserted_ = false;
        for (RelationSlot& s : r->data_.relations) {
            s.many.clear();
            s.stale = 0;
        }
    }
    for (Record* r : restored) {
        auto it = lastStored_.find(r);
        if (it != lastStored_.end()) {
            r->data_ = std::move(*it);
            lastStored_.erase(it);
        } else {
            // Changed in its lists only: its own columns are as stored.
            for (const PropertyDescription& p : r->entity_->properties)
                if (p.kind == Kind::ToMany) r->data_.relations[size_t(p.relationSlot)].manyReady = false;
        }
        r->deleted_ = false;
        r->dirty_ = false;
    }
}

// Every list is made again from the store when next read, and each type's
// records and unique values are those of the store again.
void ModelContext::resetStatesToStore()
{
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
}

} // namespace qm
