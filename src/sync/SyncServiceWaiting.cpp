// Changes from the phone, one at a time in arrival order: those refused
// because the store could not be read wait, in order, until it reads again;
// the events of those never applied are asked again at the next connection.
#include "sync/SyncService.h"

#include "model/Event.h"
#include "peer/DeltaJournal.h"
#include "platform/LogCategories.h"
#include "platform/UuidText.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

namespace qm {

void SyncService::submitChange(PhoneChange change)
{
    qint64 imageBytes = change.imageBytes;
    for (const PhoneChange& c : changes_) imageBytes += c.imageBytes;
    if (int(changes_.size()) >= maxWaitingChanges_ || imageBytes > maxWaitingImageBytes) {
        // Not kept in memory: the event is asked again whole instead.
        qCWarning(lcSync, "Too many changes from the iPhone wait; event %s is asked again",
                  qUtf8Printable(uuidText(change.eventID)));
        askAgainFor(change.eventID, change.snapshot);
        saveEventsToAskAgain();
        return;
    }
    changes_.push_back(std::move(change));
    if (waitingForStore_) {
        saveEventsToAskAgain();
        return;
    }
    if (!changeRunning_ && !nextChangeScheduled_) runNextChange();
}

void SyncService::runNextChange()
{
    if (changeRunning_ || changes_.empty()) return;
    changeRunning_ = true;
    // A copy: the change may settle (and leave the queue) before apply returns.
    const std::function<void(Settle)> apply = changes_.front().apply;
    apply([this](bool unread) { changeSettled(unread); });
}

void SyncService::changeSettled(bool unread)
{
    changeRunning_ = false;
    if (unread) {
        qCWarning(lcSync, "A change from the iPhone waits until the store can be read (%ld waiting)",
                  long(changes_.size()));
        setWaitingForStore(true);
        waited_ = true;
        saveEventsToAskAgain();
        // The context's retries bring it back; when it does not retry (a
        // save that met an I/O error reads nothing), this timer does.
        if (!changeRetry_) {
            changeRetry_ = new QTimer(this);
            changeRetry_->setSingleShot(true);
            connect(changeRetry_, &QTimer::timeout, this, [this] {
                if (context().isRetrying()) changeRetry_->start(changeRetryMsec_);
                else retryWaitingChanges();
            });
        }
        changeRetry_->start(changeRetryMsec_);
        changeRetryMsec_ = std::min(changeRetryMsec_ * 2, changeRetryFirstMsec_ * 8);
        return;
    }
    changes_.pop_front();
    setWaitingForStore(false);
    if (changes_.empty()) {
        changeRetryMsec_ = changeRetryFirstMsec_;
        if (changeRetry_) changeRetry_->stop();
        if (askAgainSaved_) saveEventsToAskAgain();
        // Events whose changes were not kept meanwhile (past the bound) are
        // asked for once the store takes changes again.
        if (std::exchange(waited_, false) && !askAgain_.isEmpty())
            QMetaObject::invokeMethod(this, [this] { askForEventsAgain(); }, Qt::QueuedConnection);
        return;
    }
    // The next one on a turn of its own, so that a long queue does not nest.
    nextChangeScheduled_ = true;
    QMetaObject::invokeMethod(this, [this] {
        nextChangeScheduled_ = false;
        if (!waitingForStore_) runNextChange();
    }, Qt::QueuedConnection);
}

void SyncService::setWaitingRetryMsec(int msec)
{
    changeRetryFirstMsec_ = changeRetryMsec_ = std::max(1, msec);
    if (changeRetry_ && changeRetry_->isActive()) changeRetry_->start(changeRetryMsec_);
}

void SyncService::retryWaitingChanges()
{
    if (!waitingForStore_ || changeRunning_) return;
    qCInfo(lcSync, "Applying %ld change(s) from the iPhone that waited for the store", long(changes_.size()));
    runNextChange();
}

void SyncService::setWaitingForStore(bool waiting)
{
    if (waitingForStore_ == waiting) return;
    waitingForStore_ = waiting;
    Q_EMIT changesWaitForStoreChanged();
}

void SyncService::askAgainFor(const QUuid& eventID, bool snapshot)
{
    askAgain_[eventID] = askAgain_.value(eventID) || snapshot;
}

void SyncService::forgetAskAgain(const QUuid& eventID)
{
    if (askAgain_.remove(eventID) > 0) saveEventsToAskAgain();
}

QString SyncService::eventsToAskAgainPath() const
{
    return QFileInfo(deltaJournal_->filePath()).dir().filePath(QLatin1String(eventsToAskAgainFileName));
}

void SyncService::saveEventsToAskAgain()
{
    // The events asked again, and those of the changes waiting now: a run
    // that ends before they are applied asks for them at the next connection.
    QMap<QUuid, bool> all = askAgain_;
    if (waitingForStore_)
        for (const PhoneChange& c : changes_) all[c.eventID] = all.value(c.eventID) || c.snapshot;
    const QString path = eventsToAskAgainPath();
    if (all.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            qCWarning(lcSync, "Could not remove %s", qUtf8Printable(path));
        askAgainSaved_ = false;
        return;
    }
    QJsonObject stored;
    for (auto it = all.cbegin(); it != all.cend(); ++it) stored.insert(uuidText(it.key()), it.value());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(stored).toJson()) < 0 || !file.commit()) {
        qCWarning(lcSync, "Could not write the events to ask the iPhone for again to %s: %s", qUtf8Printable(path),
                  qUtf8Printable(file.errorString()));
        return;
    }
    askAgainSaved_ = true;
}

void SyncService::loadEventsToAskAgain()
{
    QFile file(eventsToAskAgainPath());
    if (!file.open(QIODevice::ReadOnly)) return;
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        const QUuid id(it.key());
        if (!id.isNull()) askAgainFor(id, it.value().toBool());
    }
    askAgainSaved_ = true;
}

void SyncService::askForEventsAgain()
{
    if (askAgain_.isEmpty() || !isPaired()) return;
    const QMap<QUuid, bool> events = askAgain_;
    for (auto it = events.cbegin(); it != events.cend(); ++it) {
        if (!it.value()) {
            // A change of an event not stored here was nothing to apply: no
            // import of it is asked. When the look-up cannot read, the event
            // stays, and is asked at the next connection.
            const ReadWatch reads(&context());
            const Event* event = findEvent(it.key());
            if (reads.failed()) continue;
            if (!event) {
                forgetAskAgain(it.key());
                continue;
            }
        }
        // Kept until a snapshot of it is stored.
        if (requestEventSnapshot(it.key()))
            qCInfo(lcSync, "Asked the iPhone again for event %s, whose changes were not applied",
                   qUtf8Printable(uuidText(it.key())));
    }
}

} // namespace qm
