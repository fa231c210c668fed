// Changes from the phone, one at a time in arrival order: one refused for a
// condition of the store that passes waits until the store takes it, and
// holds back only the later changes that touch what it touches; the events
// of those never applied are asked again at the next connection.
#include "sync/SyncService.h"

#include "model/Event.h"
#include "peer/DeltaJournal.h"
#include "platform/KeptAside.h"
#include "platform/LogCategories.h"
#include "platform/ReservedFile.h"
#include "platform/UuidText.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "platform/store/Projection.h"
#include "sync/AskAgainList.h"
#include "sync/IncomingMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <sqlite3.h>
#include <sys/statvfs.h>

namespace qm {

namespace {

// The bytes free to this program on the file system of the folder that
// holds path; -1 when that cannot be told.
qint64 freeBytesBeside(const QString& path)
{
    struct statvfs fs {};
    if (path.isEmpty() || ::statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &fs) != 0)
        return -1;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

// Past this much free room a full disk is not told by the free space alone
// (the store may need more at once): the waiting changes are tried.
constexpr qint64 roomToTryAnyway = qint64(16) << 20;

// The file, as kept, lacks an import that is asked (every import must be
// listed: the mark of every event stands only for those and the events
// stored here), or lists an event deleted here.
bool keptListIsStale(const QMap<QUuid, bool>& asked, const QMap<QUuid, bool>& kept, const QSet<QUuid>& deleted)
{
    for (auto it = asked.cbegin(); it != asked.cend(); ++it)
        if (it.value() && !kept.value(it.key())) return true;
    for (const QUuid& id : deleted)
        if (kept.contains(id)) return true;
    return false;
}

} // namespace

void SyncService::submitChange(PhoneChange change)
{
    if (int(changes_.size()) >= maxWaitingChanges_ || keptBytes_ + change.bytes > maxWaitingBytes_) {
        // Not kept in memory: the event is asked again whole instead.
        qCWarning(lcSync, "Too many changes from the iPhone are kept (%ld, %lld bytes); event %s is asked again",
                  long(changes_.size()), static_cast<long long>(keptBytes_), qUtf8Printable(uuidText(change.eventID)));
        askAgainFor(change.eventID, change.snapshot);
        askAgainAfter_[change.eventID] = changesSubmitted_;
        // A message kept on disk stays there, and applies at the next start.
        keepingFile_.clear();
        keepingFailed_ = false;
        keepingUnkept_ = {};
        const bool told = changesSetAside();
        setAside_[change.eventID] = false; // not asked since
        saveEventsToAskAgain();
        if (!told) Q_EMIT changesSetAsideChanged();
        return;
    }
    // The phone has the event after all.
    notOnPhone_.remove(change.eventID);
    change.number = ++changesSubmitted_;
    keepingChange(change.number);
    keptBytes_ += change.bytes;
    changes_.push_back(std::move(change));
    // Its event too is asked at the next connection should the run end now.
    if (waitingForStore_) saveEventsToAskAgain();
    if (!runningChange_ && !nextChangeScheduled_) runNextChange();
}

SyncService::PhoneChange* SyncService::nextRunnableChange()
{
    // What the changes held so far touch: the events of all, the events of
    // the snapshots among them whole, and the records of all.
    QSet<QUuid> events;
    QSet<QUuid> wholeEvents;
    QSet<QUuid> records;
    for (PhoneChange& c : changes_) {
        bool held = c.waits && !c.tryAgain;
        if (!held && !events.isEmpty()) {
            held = wholeEvents.contains(c.eventID) || (c.snapshot && events.contains(c.eventID));
            for (const QUuid& r : c.records) {
                if (held) break;
                held = records.contains(r);
            }
        }
        if (!held) return &c;
        events.insert(c.eventID);
        if (c.snapshot) wholeEvents.insert(c.eventID);
        for (const QUuid& r : c.records) records.insert(r);
    }
    return nullptr;
}

void SyncService::runNextChange()
{
    if (runningChange_) return;
    PhoneChange* next = nextRunnableChange();
    // While another program is known to hold the store's write lock, a new
    // change would be made (or a new event built and written apart, for its
    // busy time) only to meet it: it joins those waiting for the lock
    // untried, and the lock let go brings them all back (writeLockFreed()).
    // So too while a change waits for a full disk or a read-only file met
    // by a write of the store (not an image's file of its own folder) that
    // has not been seen to pass.
    bool joined = false;
    while (next && !next->tryAgain) {
        StoreCondition holding = context().isWriteLockHeldElsewhere() ? StoreCondition::heldElsewhere
                                                                      : StoreCondition::none;
        for (const PhoneChange& c : changes_)
            if (holding == StoreCondition::none && c.waits && c.storeWide && !c.tryAgain) holding = c.waitsFor;
        if (holding == StoreCondition::none) break;
        next->waits = true;
        next->waitsFor = holding;
        next->storeWide = true;
        qCWarning(lcSync, "%s waits, untried, for the store (%s)", qUtf8Printable(next->what),
                  holding == StoreCondition::heldElsewhere ? "another program holds its write lock"
                                                           : "a write of it met a condition that lasts");
        joined = true;
        next = nextRunnableChange();
    }
    if (joined) {
        setWaitingForStore(true);
        saveEventsToAskAgain();
    }
    if (!next) {
        leaveInHandWhenSettled();
        return;
    }
    next->tryAgain = false;
    const quint64 number = next->number;
    const QUuid eventID = next->eventID;
    const bool snapshot = next->snapshot;
    runningChange_ = number;
    // A copy: the change may settle (and leave the list) before apply returns.
    const std::function<void(Settle)> apply = next->apply;
    apply([this, number](StoreCondition waitsFor) { changeSettled(number, waitsFor); });
    // One that goes on past this turn (a new event built in steps and
    // written apart, a change put off behind rows written apart) has its
    // event listed meanwhile: a run that ends before it is stored asks for it.
    if (runningChange_ == number) keepAccountOf(eventID, snapshot);
}

void SyncService::scheduleNextChange()
{
    // The next one on a turn of its own, so that a long list does not nest.
    if (nextChangeScheduled_ || changes_.empty()) return;
    nextChangeScheduled_ = true;
    QMetaObject::invokeMethod(this, [this] {
        nextChangeScheduled_ = false;
        runNextChange();
    }, Qt::QueuedConnection);
}

void SyncService::changeSettled(quint64 number, StoreCondition waitsFor)
{
    if (runningChange_ != number) return;
    runningChange_.reset();
    const auto it = std::find_if(changes_.begin(), changes_.end(),
                                 [number](const PhoneChange& c) { return c.number == number; });
    if (it == changes_.end()) return;
    if (waitsFor != StoreCondition::none) {
        it->waits = true;
        it->waitsFor = waitsFor;
        // A lock held elsewhere, or a full disk or read-only file met by a
        // write of the store, holds every change, not only this one's records.
        it->storeWide = waitsFor == StoreCondition::heldElsewhere
                        || ((waitsFor == StoreCondition::diskFull || waitsFor == StoreCondition::readOnly)
                            && !std::exchange(settlingForAFile_, false));
        qCWarning(lcSync, "A change from the iPhone waits until the store takes it (%ld kept)", long(changes_.size()));
        setWaitingForStore(true);
        saveEventsToAskAgain();
        // Every other change would be made only to meet it and be taken
        // back, so the round ends here (the lock watch, or the next round,
        // brings them back).
        if (it->storeWide)
            for (PhoneChange& c : changes_) c.tryAgain = false;
        // The room the store's disk had when the change met it full.
        if (it->storeWide && waitsFor == StoreCondition::diskFull) storeRoomWhenFull_ = freeBytesBeside(context().storePath());
        // The context's retries bring it back; when it does not retry (a
        // save that met an I/O error, a full disk, a lock held elsewhere, a
        // read-only file: none reads anything), this timer does.
        if (!changeRetry_) {
            changeRetry_ = new QTimer(this);
            changeRetry_->setSingleShot(true);
            connect(changeRetry_, &QTimer::timeout, this, [this] {
                if (context().isRetrying()) {
                    changeRetry_->start(changeRetryMsec_);
                    return;
                }
                changeRetryMsec_ = std::min(changeRetryMsec_ * 2, changeRetryFirstMsec_ * 8);
                retryWaitingChanges();
            });
        }
        if (!changeRetry_->isActive()) changeRetry_->start(changeRetryMsec_);
        scheduleNextChange();
        leaveInHandWhenSettled();
        return;
    }
    keptBytes_ -= it->bytes;
    const QUuid eventID = it->eventID;
    changes_.erase(it);
    keptChangeSettled(number);
    setWaitingForStore(std::any_of(changes_.cbegin(), changes_.cend(), [](const PhoneChange& c) { return c.waits; }));
    if (!waitingForStore_) {
        changeRetryMsec_ = changeRetryFirstMsec_;
        if (changeRetry_) changeRetry_->stop();
    }
    // Its event leaves the list once nothing of it is in hand any more
    // (unless it is asked again for another reason).
    if (askAgainKept_.contains(eventID) || (askAgainSaved_ && changes_.empty())) saveEventsToAskAgain();
    // The store took a change: the events set aside meanwhile are asked for.
    if (!setAside_.isEmpty())
        QMetaObject::invokeMethod(this, [this] { askForSetAsideEvents(); }, Qt::QueuedConnection);
    scheduleNextChange();
    leaveInHandWhenSettled();
}

void SyncService::setWaitingRetryMsec(int msec)
{
    changeRetryFirstMsec_ = changeRetryMsec_ = std::max(1, msec);
    if (changeRetry_ && changeRetry_->isActive()) changeRetry_->start(changeRetryMsec_);
}

void SyncService::retryWaitingChanges()
{
    if (!askAgainNotKept_.isEmpty()) saveEventsToAskAgain();
    keepAgain();
    if (!waitingForStore_) return;
    // Every change would meet the lock another program still holds: none is
    // tried until the lock watch finds it free (writeLockFreed()).
    if (context().isWriteLockHeldElsewhere()) {
        qCInfo(lcSync, "Changes from the iPhone wait on: another program still holds the store's write lock");
        // The timer only looks again (the lock watch may have nothing to tell).
        if (changeRetry_ && !changeRetry_->isActive()) changeRetry_->start(changeRetryMsec_);
        return;
    }
    // When all that waits waits for the store's full disk, a look at its
    // free room comes first: while it has no more than when a write met it
    // full, nothing is tried.
    if (std::all_of(changes_.cbegin(), changes_.cend(), [](const PhoneChange& c) {
            return !c.waits || (c.storeWide && c.waitsFor == StoreCondition::diskFull);
        })) {
        const qint64 room = freeBytesBeside(context().storePath());
        if (room >= 0 && storeRoomWhenFull_ >= 0 && room <= storeRoomWhenFull_ && room < roomToTryAnyway) {
            qCInfo(lcSync, "Changes from the iPhone wait on: the store's disk has no more room than when it was full");
            if (changeRetry_ && !changeRetry_->isActive()) changeRetry_->start(changeRetryMsec_);
            return;
        }
    }
    long count = 0;
    for (PhoneChange& c : changes_) {
        if (!c.waits) continue;
        c.tryAgain = true;
        ++count;
    }
    qCInfo(lcSync, "Trying again %ld change(s) from the iPhone that wait for the store", count);
    if (!nextChangeScheduled_) runNextChange();
}

void SyncService::setWaitingForStore(bool waiting)
{
    QList<StoreCondition> conditions;
    if (waiting) {
        for (const PhoneChange& c : changes_)
            if (c.waits && !conditions.contains(c.waitsFor)) conditions.append(c.waitsFor);
        std::sort(conditions.begin(), conditions.end());
    }
    if (waitingForStore_ == waiting && waitConditions_ == conditions) return;
    waitingForStore_ = waiting;
    waitConditions_ = conditions;
    Q_EMIT changesWaitForStoreChanged();
}

void SyncService::askAgainFor(const QUuid& eventID, bool snapshot)
{
    askAgain_[eventID] = askAgain_.value(eventID) || snapshot;
}

void SyncService::forgetAskAgain(const QUuid& eventID, std::optional<quint64> snapshotNumber)
{
    // A snapshot that came before a change set aside does not hold it.
    if (snapshotNumber && *snapshotNumber <= askAgainAfter_.value(eventID, 0)) return;
    askAgainAfter_.remove(eventID);
    importsListed_.remove(eventID);
    failedImports_.remove(eventID);
    askedAgainSettled(eventID);
    if (askAgain_.remove(eventID) > 0) saveEventsToAskAgain();
    if (setAside_.remove(eventID) > 0 && setAside_.isEmpty()) Q_EMIT changesSetAsideChanged();
}

QString SyncService::eventsToAskAgainPath() const
{
    return QFileInfo(deltaJournal_->filePath()).dir().filePath(QLatin1String(eventsToAskAgainFileName));
}

namespace {

// The list a read of the file gave: nullopt, with why, when the file is
// there but reads wrong.
std::optional<AskAgainList> listIn(const std::optional<ReservedFile::Content>& content, QString* why)
{
    if (!content) return AskAgainList{};
    if (content->damaged()) {
        *why = content->damage;
        return std::nullopt;
    }
    return AskAgainList::decode(content->record, why);
}

} // namespace

std::optional<QMap<QUuid, bool>> SyncService::readEventsToAskAgain(const QString& path, QString* error,
                                                                   bool* everyEvent)
{
    QString why;
    const std::optional<ReservedFile::Content> content = ReservedFile(path).read(&why);
    std::optional<AskAgainList> list;
    if (why.isEmpty()) list = listIn(content, &why);
    if (!list) {
        if (error) *error = why;
        return std::nullopt;
    }
    if (everyEvent) *everyEvent = list->everyEvent;
    return list->events;
}

QMap<QUuid, bool> SyncService::eventsAccountedFor() const
{
    // The events asked again, and those of every change from the phone in
    // hand: come and not yet taken up, waiting, held back or running. A run
    // that ends before they are stored asks for them at the next connection.
    // Those of events deleted here are not asked again.
    QMap<QUuid, bool> all = askAgain_;
    for (const std::shared_ptr<IncomingMessage>& m : arrived_)
        if (m->signatureHolds && !m->changeEventID.isNull() && !deletedHere_.contains(m->changeEventID))
            all[m->changeEventID] = all.value(m->changeEventID) || m->changeIsSnapshot;
    for (const PhoneChange& c : changes_)
        if (!deletedHere_.contains(c.eventID)) all[c.eventID] = all.value(c.eventID) || c.snapshot;
    // And those whose images were asked of the phone and have not come: a
    // snapshot of the event asked at the next connection asks for them again.
    for (auto it = imagesAsked_.cbegin(); it != imagesAsked_.cend(); ++it)
        if (!deletedHere_.contains(it.key())) all[it.key()] = all.value(it.key());
    return all;
}

void SyncService::keepAccountOf(const QUuid& eventID, bool snapshot)
{
    // Written only when the file lacks it (or lacks what was asked before).
    const auto kept = askAgainKept_.constFind(eventID);
    if (!askAgainRead_ || kept == askAgainKept_.cend() || (snapshot && !kept.value()) || !askAgainNotKept_.isEmpty())
        saveEventsToAskAgain();
}

void SyncService::saveEventsToAskAgain()
{
    if (!askedAgainLate_.isEmpty()) tellAskedAgainLate();
    // While the file says every event for the messages in hand it holds
    // whatever would be written (every event stored here, and the imports
    // it lists): nothing is, until that mark leaves it, but an import it
    // does not list yet.
    if (inHand_ && askEveryEventKept_ && askAgainRead_ && !keptListIsStale(askAgain_, askAgainKept_, deletedHere_)) {
        setEventsToAskAgainNotKept(QString());
        setMarkNotWritten(QString());
        return;
    }
    const QMap<QUuid, bool> all = eventsAccountedFor();
    // A message no request brings back that could not be kept on disk keeps
    // the mark until it is stored, beside the events of what waits.
    const bool everyEvent = askEveryEventAgain_ || inHand_ || !unkept_.isEmpty();
    // A list that could not be read is never written over: it is read first
    // (and, once it reads, written with these events).
    if (!askAgainRead_) {
        const QString unread = loadEventsToAskAgain();
        if (!askAgainRead_) {
            setEventsToAskAgainNotKept(all.isEmpty() && !askAgainDamaged_ ? QString() : unread);
            if (inHand_) setMarkNotWritten(unread);
        }
        return;
    }
    if (askAgainReserved_ && all == askAgainKept_ && everyEvent == askEveryEventKept_) {
        setEventsToAskAgainNotKept(QString());
        return;
    }
    const QString path = eventsToAskAgainPath();
    ReservedFile file(path, eventsToAskAgainSlotBytes);
    AskAgainList written{ all, everyEvent };
    QString error;
    bool saved = file.write(written.encode(), &error);
    // Past the room the file has, which could not be grown: as many events
    // as fit, with every event asked again for the others.
    const qint64 room = saved ? 0 : file.slotBytes() - ReservedFile::headerBytes;
    const std::optional<AskAgainList> fitted =
        room > 0 && written.encodedBytes() > room ? std::optional<AskAgainList>(written.within(room)) : std::nullopt;
    if (fitted) {
        QString why;
        saved = (askAgainReserved_ && fitted->events == askAgainKept_ && askEveryEventKept_)
                || file.write(fitted->encode(), &why);
        if (saved) {
            qCWarning(lcSync, "The %ld events to ask the iPhone for again are more than the room of %s holds (%s): "
                              "%ld of them are kept, and every event is asked for again",
                      long(all.size()), qUtf8Printable(path), qUtf8Printable(error), long(fitted->events.size()));
            written = *fitted;
        } else {
            error = why;
        }
    }
    if (!saved) {
        qCWarning(lcSync, "Could not write the events to ask the iPhone for again to %s: %s", qUtf8Printable(path),
                  qUtf8Printable(error));
        // The file holds what it held: told while it lacks any of them (a
        // file that says every event lacks none). The mark of messages in
        // hand is told on its own, at once, until a write succeeds. A file
        // that says every event lacks an import it does not list.
        if (inHand_ && !askEveryEventKept_) setMarkNotWritten(error);
        bool lacking = askEveryEventKept_ && keptListIsStale(askAgain_, askAgainKept_, {});
        if (!askEveryEventKept_) {
            lacking = askEveryEventAgain_;
            for (auto it = all.cbegin(); it != all.cend() && !lacking; ++it)
                lacking = !askAgainKept_.contains(it.key()) || (it.value() && !askAgainKept_.value(it.key()));
        }
        setEventsToAskAgainNotKept(lacking ? error : QString());
        return;
    }
    askAgainKept_ = written.events;
    askEveryEventKept_ = written.everyEvent;
    askAgainReserved_ = true;
    askAgainSaved_ = !written.events.isEmpty();
    setEventsToAskAgainNotKept(QString());
    setMarkNotWritten(QString());
}

void SyncService::setMarkNotWritten(const QString& why)
{
    if (keeping_.markNotWritten == why) return;
    if (!why.isEmpty())
        qCCritical(lcSync, "Messages from the iPhone are not kept until the list of events to ask again can be written: %s",
                   qUtf8Printable(why));
    MessagesKeeping keeping = keeping_;
    keeping.markNotWritten = why;
    setKeeping(keeping);
}

void SyncService::setInHandQuietMsec(int msec)
{
    inHandQuietMsec_ = std::max(0, msec);
    if (inHandQuiet_->isActive()) inHandQuiet_->start(inHandQuietMsec_);
}

void SyncService::markInHand()
{
    ++takes_;
    inHand_ = true;
    if (inHandQuietMsec_ > 0) inHandQuiet_->start(inHandQuietMsec_);
    saveEventsToAskAgain();
}

void SyncService::leaveInHandWhenSettled()
{
    if (!inHand_ || (inHandQuietMsec_ > 0 && inHandQuiet_->isActive())) return;
    // A message read in part keeps the mark until it is taken.
    if (messageInPart_) return;
    // Every message taken is read and taken up, and none is being applied
    // or about to be: what is left waits (or is held behind one that does)
    // and is listed by its event in the write that takes the mark off.
    if (reading_ > 0 || !arrived_.empty() || building_ || runningChange_ || nextRunnableChange()) return;
    if (takenNotReceived_ > 0) {
        // The link told some taken that it has not handed on: each is handed
        // on (or dropped) by the turns queued before this one.
        if (inHandFence_) return;
        inHandFence_ = true;
        QMetaObject::invokeMethod(this, [this, at = takes_] {
            inHandFence_ = false;
            if (takes_ == at) takenNotReceived_ = 0;
            leaveInHandWhenSettled();
        }, Qt::QueuedConnection);
        return;
    }
    inHand_ = false;
    dropFailedImports();
    saveEventsToAskAgain();
}

QString SyncService::loadEventsToAskAgain()
{
    const QString path = eventsToAskAgainPath();
    QString error;
    std::optional<ReservedFile::Content> content = ReservedFile(path).read(&error);
    if (!error.isEmpty()) {
        qCWarning(lcSync, "Could not read the events to ask the iPhone for again from %s: %s", qUtf8Printable(path),
                  qUtf8Printable(error));
        return error;
    }
    QString damage;
    std::optional<AskAgainList> list = listIn(content, &damage);
    if (!list) {
        // Never taken for an empty list: kept aside (or, when it cannot be,
        // not written over), and every event the phone has is asked again,
        // with the events of a copy of it that still reads whole (the one
        // before a copy that does not).
        qCCritical(lcSync, "The events to ask the iPhone for again in %s cannot be read whole: %s",
                   qUtf8Printable(path), qUtf8Printable(damage));
        const std::optional<AskAgainList> older =
            content && content->hasWholeCopy ? AskAgainList::decode(content->wholeCopy) : std::nullopt;
        if (older) {
            qCWarning(lcSync, "The %ld events of a copy of it that reads whole are asked for again too",
                      long(older->events.size()));
            for (auto it = older->events.cbegin(); it != older->events.cend(); ++it) askAgainFor(it.key(), it.value());
        }
        // The name itself: a link at the path is moved as it is, never followed.
        const KeptAside aside = keepAsideDated(path, path);
        const QString& kept = aside.kept;
        if (aside.failed()) {
            const QString why = QStringLiteral("it could not be kept as %1: %2").arg(aside.tried, qt_error_string(aside.error));
            qCCritical(lcSync, "The list that could not be read whole is not written over: %s", qUtf8Printable(why));
            askAgainDamaged_ = true;
            askEveryEventAgain_ = true; // at this run's connections meanwhile
            error = QStringLiteral("the list could not be read whole, and %1").arg(why);
            setEventsToAskAgainNotKept(error);
            return error;
        }
        askAgainDamaged_ = false;
        if (!kept.isEmpty()) {
            qCWarning(lcSync, "The list as it was is kept as %s; every event the iPhone has is asked for again",
                      qUtf8Printable(kept));
            askAgainKeptAside_ = kept;
            Q_EMIT eventsToAskAgainNotKeptChanged();
        }
        list = AskAgainList{ {}, true };
        content.reset();
    }
    askAgainRead_ = true;
    askAgainKept_ = list->events;
    askEveryEventKept_ = content && list->everyEvent;
    askEveryEventAgain_ = askEveryEventAgain_ || list->everyEvent;
    // Written again at once unless it is in the layout with all its room.
    askAgainReserved_ = content && content->slotBytes >= eventsToAskAgainSlotBytes;
    for (auto it = askAgainKept_.cbegin(); it != askAgainKept_.cend(); ++it) askAgainFor(it.key(), it.value());
    askAgainSaved_ = !askAgainKept_.isEmpty();
    // Written now: the list's room is made while the disk has space (a list
    // left by an earlier version is written in the new layout), with what
    // waits meanwhile.
    saveEventsToAskAgain();
    return QString();
}

void SyncService::setEventsToAskAgainNotKept(const QString& why)
{
    if (askAgainNotKept_ == why) return;
    askAgainNotKept_ = why;
    Q_EMIT eventsToAskAgainNotKeptChanged();
}

void SyncService::askForEventsAgain()
{
    if (!isPaired()) return;
    // The events stored here, read once for all that is asked now: the
    // mark of every event stands for them, and an event listed that is not
    // stored here (nor an import) is not asked.
    std::optional<QSet<QUuid>> stored;
    const bool anyStoredOnly =
        std::any_of(askAgain_.cbegin(), askAgain_.cend(), [](bool importToo) { return !importToo; });
    if (askEveryEventAgain_ || anyStoredOnly) {
        QString error;
        stored = storedEventIDs(&error);
        if (!stored)
            qCWarning(lcSync, "The events stored here could not be read to ask the iPhone for them again: %s",
                      qUtf8Printable(error));
    }
    if (askEveryEventAgain_ && stored) listEveryEvent(*stored);
    const QList<QUuid> events = askAgain_.keys();
    for (const QUuid& id : events)
        if (!askedOnLink_.contains(id)) askAgainNow(id, stored ? &*stored : nullptr);
}

std::optional<QSet<QUuid>> SyncService::storedEventIDs(QString* error) const
{
    QSet<QUuid> ids;
    Projection<Event> columns;
    const ProjectedColumn<Event> id = columns.add(Event::idKey);
    if (!context().project<Event>({}, columns, [&](const ProjectedRow& row) { ids.insert(row.value(id).toUuid()); },
                                  error))
        return std::nullopt;
    return ids;
}

void SyncService::listEveryEvent(const QSet<QUuid>& stored)
{
    qCInfo(lcSync, "Every event is asked again: the %ld stored here, with the %ld imports listed",
           long(stored.size()), long(std::count(askAgain_.cbegin(), askAgain_.cend(), true)));
    // Listed before the mark goes, so that a run that ends meanwhile asks
    // for them. A snapshot of an event stored here merges into it.
    for (const QUuid& id : stored)
        if (!notOnPhone_.contains(id)) askAgainFor(id, false);
    askEveryEventAgain_ = false;
    saveEventsToAskAgain();
}

void SyncService::listImports(const QList<QUuid>& eventIDs)
{
    bool listed = false;
    for (const QUuid& id : eventIDs) {
        deletedHere_.remove(id);
        failedImports_.remove(id);
        if (askAgain_.value(id)) continue;
        askAgainFor(id, true);
        importsListed_.insert(id);
        listed = true;
    }
    if (listed) saveEventsToAskAgain();
}

void SyncService::importFailed(const QUuid& eventID)
{
    if (!importsListed_.remove(eventID)) return;
    failedImports_.insert(eventID);
    dropFailedImports();
}

void SyncService::dropFailedImports()
{
    // A message in hand may be the snapshot of one of them.
    if (inHand_ || failedImports_.isEmpty()) return;
    bool dropped = false;
    for (const QUuid& id : std::as_const(failedImports_))
        if (!askAgainAfter_.contains(id)) dropped = askAgain_.remove(id) > 0 || dropped;
    failedImports_.clear();
    if (dropped) saveEventsToAskAgain();
}

void SyncService::eventDeletedHere(const QUuid& eventID)
{
    deletionsUnsaved_.insert(eventID);
}

void SyncService::forgetDeletedEvents()
{
    if (deletionsUnsaved_.isEmpty()) return;
    bool forgot = false;
    bool setAsideLeft = false;
    const QList<QUuid> events = deletionsUnsaved_.values();
    for (const QUuid& id : events) {
        // A deletion taken back (or merged into a stored event) leaves it stored.
        const ReadWatch reads(&context());
        const Event* event = findEvent(id);
        if (reads.failed()) continue;
        deletionsUnsaved_.remove(id);
        if (event) continue;
        qCInfo(lcSync, "Event %s, deleted here, is not asked of the iPhone again", qUtf8Printable(uuidText(id)));
        deletedHere_.insert(id);
        forgot = true;
        importsListed_.remove(id);
        failedImports_.remove(id);
        askAgainAfter_.remove(id);
        askAgain_.remove(id);
        setAsideLeft = (setAside_.remove(id) > 0 && setAside_.isEmpty()) || setAsideLeft;
    }
    if (forgot) saveEventsToAskAgain();
    if (setAsideLeft) Q_EMIT changesSetAsideChanged();
}

void SyncService::askForSetAsideEvents()
{
    if (setAside_.isEmpty() || !isPaired()) return;
    QSet<QUuid> kept;
    for (const PhoneChange& c : changes_) kept.insert(c.eventID);
    const QList<QUuid> events = setAside_.keys();
    for (const QUuid& id : events)
        if (!setAside_.value(id, true) && !kept.contains(id) && askAgain_.contains(id)) askAgainNow(id);
}

void SyncService::askAgainNow(const QUuid& eventID, const QSet<QUuid>* stored)
{
    if (!askAgain_.value(eventID)) {
        // A change of an event not stored here was nothing to apply: no
        // import of it is asked. When the look-up cannot read, the event
        // stays, and is asked at the next connection.
        bool isStored = stored && stored->contains(eventID);
        if (!stored) {
            const ReadWatch reads(&context());
            isStored = findEvent(eventID) != nullptr;
            if (reads.failed()) return;
        }
        if (!isStored) {
            forgetAskAgain(eventID);
            return;
        }
    }
    // Kept until a snapshot of it is stored (or the phone says it has none).
    if (!requestEventSnapshot(eventID)) return;
    askedAgainAwaited_.insert(eventID);
    if (!askedAgainDeadline_) {
        askedAgainDeadline_ = new QTimer(this);
        askedAgainDeadline_->setSingleShot(true);
        connect(askedAgainDeadline_, &QTimer::timeout, this, [this] { askedAgainTimedOut(); });
    }
    if (!askedAgainDeadline_->isActive()) askedAgainDeadline_->start(importTimeoutMsec_);
    if (setAside_.contains(eventID)) setAside_[eventID] = true;
    qCInfo(lcSync, "Asked the iPhone again for event %s, whose changes were not applied",
           qUtf8Printable(uuidText(eventID)));
}

void SyncService::receiveCut()
{
    qCWarning(lcSync, "A message from the iPhone was cut short as a newer link replaced its own; every event is "
                      "asked for again");
    messageInPart_ = false;
    askEveryEventAgain_ = true;
    saveEventsToAskAgain();
    leaveInHandWhenSettled();
    // What was asked on the link replaced is not answered there: the newer
    // one is the next connection.
    askedAgainLinkClosed();
    askForEventsAgain();
}

void SyncService::askedAgainSettled(const QUuid& eventID)
{
    if (askedAgainAwaited_.remove(eventID) && askedAgainDeadline_) {
        // The phone answers: the others have their time again from now.
        if (askedAgainAwaited_.isEmpty()) askedAgainDeadline_->stop();
        else askedAgainDeadline_->start(importTimeoutMsec_);
    }
    if (askedAgainLate_.remove(eventID)) tellAskedAgainLate();
}

void SyncService::askedAgainTimedOut()
{
    // One whose change came (it may wait for the store) is not late.
    QSet<QUuid> inHand;
    for (const std::shared_ptr<IncomingMessage>& m : arrived_) inHand.insert(m->changeEventID);
    for (const PhoneChange& c : changes_) inHand.insert(c.eventID);
    long late = 0;
    for (const QUuid& id : std::as_const(askedAgainAwaited_)) {
        if (!askAgain_.contains(id) || inHand.contains(id)) continue;
        askedAgainLate_.insert(id);
        ++late;
    }
    askedAgainAwaited_.clear();
    if (late == 0) return;
    qCWarning(lcSync, "The iPhone did not send %ld event(s) asked for again in time; they stay listed and are asked "
                      "for again at its next connection", late);
    tellAskedAgainLate();
}

void SyncService::askedAgainLinkClosed()
{
    // What was asked on the link there was is asked again at the next one.
    askedOnLink_.clear();
    askedAgainAwaited_.clear();
    if (askedAgainDeadline_) askedAgainDeadline_->stop();
    snapshotRequestsBefore_ = std::exchange(snapshotRequests_, {});
}

void SyncService::tellAskedAgainLate()
{
    // Those that left the list meanwhile (deleted here, a failed import let go) are not late.
    for (auto it = askedAgainLate_.begin(); it != askedAgainLate_.end();)
        it = askAgain_.contains(*it) ? std::next(it) : askedAgainLate_.erase(it);
    MessagesKeeping keeping = keeping_;
    keeping.askedAgainLate = int(askedAgainLate_.size());
    setKeeping(keeping);
}

} // namespace qm
