// The memory policy: records released once saved, values dropped when
// unused, and the figures that measure it.
#include "platform/store/ModelContextInternal.h"
#include "platform/store/StoreFile.h"

namespace qm {

using namespace storedetail;

// ---- memory

void ModelContext::releaseWhenSaved(Record* r)
{
    if (!r || r->context_ != this || r->releaseWhenSaved_) return;
    r->releaseWhenSaved_ = true;
    toRelease_.push_back(r);
    // With nothing left to save, no save need come to set off the release, so it is queued here.
    // The queued call runs from the event loop, after the caller is done with the record.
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
        // A record that cannot go now is dropped from the list; clearing the mark lets a later
        // releaseWhenSaved() put it back.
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
    // The containers hold plain pointers, so r leaves them before the delete. The unique value
    // must still be in place here, as it is the key under which byUnique finds r.
    st.byKey.remove(r->data_.key);
    if (e.uniqueIndex >= 0) st.byUnique.removeIf(r->data_.values[size_t(e.uniqueIndex)], r);
    st.objects.erase(std::remove(st.objects.begin(), st.objects.end(), r), st.objects.end());
    st.owned.remove(r);
    st.complete = false;
    faultHint_ = {};
    delete r;
    return true;
}

void ModelContext::changeBegins()
{
    changeRunning_ = true;
    readForChange_.clear();
}

void ModelContext::changeKept()
{
    changeRunning_ = false;
    readForChange_.clear();
}

// Unmarks the records and lists them for freeing, then rolls back. The freeing itself is queued,
// so that code still running does not lose a record under its hands.
void ModelContext::takeBackChange()
{
    // Each was made by the change, or for it, and handed only to it so far.
    const size_t before = takenBack_.size();
    for (Record* r : inserted_) {
        r->handedOut_ = false;
        takenBack_.push_back(r);
    }
    for (Record* r : std::exchange(readForChange_, {})) {
        r->handedOut_ = false;
        takenBack_.push_back(r);
    }
    changeRunning_ = false;
    rollback();
    // A list that was not empty has its call queued already. If two changes are taken back in a
    // row with 3 and 2 records, the first queues the call and that call goes through all 5.
    if (before == 0 && !takenBack_.empty())
        QMetaObject::invokeMethod(this, &ModelContext::freeTakenBack, Qt::QueuedConnection);
}

bool ModelContext::unheldTakenBack(const Record* r) const
{
    if (r->context_ != this || r->inserted_ || r->dirty_ || r->handedOut_ || r->releaseWhenSaved_) return false;
    // An insert taken back is deleted and was never stored; a record read for
    // the change is stored and not deleted.
    if (r->stored_ == r->deleted_) return false;
    return !r->observers_ || r->observers_->empty();
}

void ModelContext::freeTakenBack()
{
    const std::vector<Record*> taken = std::exchange(takenBack_, {});
    QSet<Record*> freed;
    for (Record* r : taken)
        if (unheldTakenBack(r)) freed.insert(r);
    if (freed.isEmpty()) return;
    // What a record kept points at, or holds in a list (read since: whoever
    // read it may hold its members), is kept too, and so on from what that
    // keeps.
    std::vector<Record*> kept;
    // freed.remove() succeeds once per record, so a record enters kept once at most and circles of
    // relations come to an end. If a kept A points at B and B lists C, B is spared through A, and
    // C when B is taken from kept.
    auto keepWhatItHolds = [&](const Record* r) {
        for (const RelationSlot& s : r->data_.relations) {
            if (s.one && freed.remove(s.one)) kept.push_back(s.one);
            for (Record* c : s.many)
                if (freed.remove(c)) kept.push_back(c);
        }
    };
    for (const auto& st : states_)
        for (Record* r : std::as_const(st->owned))
            if (!freed.contains(r)) keepWhatItHolds(r);
    while (!kept.empty() && !freed.isEmpty()) {
        Record* r = kept.back();
        kept.pop_back();
        keepWhatItHolds(r);
    }
    if (freed.isEmpty()) return;
    faultHint_ = {};
    for (size_t i = 0; i < types_.size(); ++i) {
        const EntityDescription& e = *types_[i];
        EntityState& st = *states_[i];
        bool any = false;
        for (Record* r : std::as_const(freed)) {
            if (r->entity_ != &e) continue;
            any = true;
            if (st.byKey.value(r->data_.key) == r) st.byKey.remove(r->data_.key);
            if (r->stored_) {
                // The type's stored rows no longer all have their objects.
                st.complete = false;
                if (e.uniqueIndex >= 0) st.byUnique.removeIf(r->data_.values[size_t(e.uniqueIndex)], r);
            }
            st.owned.remove(r);
        }
        if (!any) continue;
        st.objects.erase(std::remove_if(st.objects.begin(), st.objects.end(), [&](Record* r) { return freed.contains(r); }),
                         st.objects.end());
    }
    // Deleted last, once the types' containers no longer name them; the set frees a record once
    // even if it was taken back twice.
    qDeleteAll(freed);
}

void ModelContext::dropUnusedValues()
{
    for (size_t i = 0; i < types_.size(); ++i) {
        const EntityDescription& e = *types_[i];
        EntityState& st = *states_[i];
        for (Record* r : st.objects) {
            if (r->deleted_ || r->inserted_ || r->dirty_ || !r->stored_) continue;
            // Spares records read in this round, and those with nothing left to drop. With
            // readRound_ at 7, a record stamped 7 keeps its values in this pass and loses them in
            // the next unless it is stamped 8 by then.
            if (r->readStamp_ == readRound_ || r->data_.unread == st.valueColumns) continue;
            // The unique value stays because storedHolder and destroyIfSafe take it straight from
            // data_.values, without a read.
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
    // A record counts as soon as one of its value columns has been read.
    for (const auto& st : states_)
        for (Record* r : st->objects)
            if (!(r->data_.unread == st->valueColumns)) ++n;
    return n;
}

} // namespace qm
