// Messages from the phone that no request can bring back, kept on disk from
// their reading until their change is stored, and applied at the next start
// when a run ended before (see KeptMessages).
#include "sync/SyncService.h"

#include "peer/DeltaJournal.h"
#include "platform/LogCategories.h"
#include "platform/OffThread.h"
#include "sync/IncomingMessage.h"
#include "sync/KeptMessages.h"

#include <QDir>
#include <QFileInfo>

namespace qm {

QString SyncService::keptMessagesFolder() const { return keptMessages_->folder(); }

QSet<QUuid> SyncService::snapshotsAwaited() const
{
    // An import's, one asked (again) in this run, or one listed to ask again.
    QSet<QUuid> asked = snapshotsAsked_;
    for (auto it = awaitedSnapshots_.cbegin(); it != awaitedSnapshots_.cend(); ++it) asked.insert(it.key());
    for (auto it = askAgain_.cbegin(); it != askAgain_.cend(); ++it) asked.insert(it.key());
    return asked;
}

void SyncService::keepWhenUnaskable(IncomingMessage& message, const QByteArray& data, const QSet<QUuid>& asked) const
{
    if (!message.signatureHolds || message.payloadFailed || message.changeEventID.isNull() || !message.envelope)
        return;
    const bool unaskable = message.envelope->type == SyncMessageType::deltaReport
                           || (message.changeIsSnapshot && !asked.contains(message.changeEventID));
    if (!unaskable) return;
    message.keptAs = keptMessages_->keep(data, &message.notKept, &message.unkept.path);
    if (message.keptAs.isEmpty()) {
        qCCritical(lcSync, "A message from the iPhone that cannot be asked for again could not be kept in %s: %s",
                   qUtf8Printable(keptMessages_->folder()), qUtf8Printable(message.notKept));
        // Kept again, in its place in the order, while its change is in hand.
        if (!message.unkept.path.isEmpty()) message.unkept.message = data;
    }
}

void SyncService::restoreKeptMessages()
{
    const QStringList kept = keptMessages_->list();
    if (kept.isEmpty()) return;
    qCInfo(lcSync, "Applying %ld message(s) from the iPhone kept by an earlier run", long(kept.size()));
    for (const QString& path : kept) {
        ++reading_;
        reader_.start([this, path] {
            auto message = makeSharedDeletedOffThread(IncomingMessage());
            const KeptMessages::Read read = KeptMessages::read(path);
            if (read.message) {
                *message = IncomingMessage::read(*read.message, std::nullopt, true);
                message->keptAs = path;
            } else {
                message->keptUnread = read.error;
                message->keptAside = read.keptAside;
            }
            handOver(std::move(message));
        });
    }
}

void SyncService::keepingChange(quint64 number)
{
    if (!keepingFile_.isEmpty()) keptChanges_.insert(number, std::exchange(keepingFile_, QString()));
    KeptMessages::Unkept unkept = std::exchange(keepingUnkept_, {});
    if (std::exchange(keepingFailed_, false)) {
        unkept_.insert(number);
        if (!unkept.path.isEmpty()) toKeepAgain_.insert(number, std::move(unkept));
    }
    // A later change: the disk may have room again.
    keepAgain();
}

void SyncService::keptChangeSettled(quint64 number)
{
    const QString file = keptChanges_.take(number);
    QString error;
    if (!file.isEmpty() && !KeptMessages::settle(file, &error))
        qCWarning(lcSync, "Could not take away %s, whose change is stored: %s", qUtf8Printable(file),
                  qUtf8Printable(error));
    unkeptSettled(number);
}

void SyncService::unkeptSettled(quint64 number)
{
    toKeepAgain_.remove(number);
    if (unkept_.remove(number) && unkept_.isEmpty()) {
        MessagesKeeping keeping = keeping_;
        keeping.notKept.clear();
        setKeeping(keeping);
        saveEventsToAskAgain(); // without the mark it kept
    }
}

void SyncService::keepAgain()
{
    if (keepingAgain_ || toKeepAgain_.isEmpty()) return;
    keepingAgain_ = true;
    QList<std::pair<quint64, KeptMessages::Unkept>> round;
    for (auto it = toKeepAgain_.cbegin(); it != toKeepAgain_.cend(); ++it) round.append({ it.key(), it.value() });
    reader_.start([this, round] {
        QList<KeptAgain> outcome;
        for (const auto& [number, unkept] : round) {
            KeptAgain kept{ number, unkept.path, {} };
            if (!KeptMessages::keepAt(unkept.path, unkept.message, &kept.error) && kept.error.isEmpty())
                kept.error = QStringLiteral("it could not be written");
            outcome.append(kept);
        }
        QMetaObject::invokeMethod(this, [this, outcome] { keptAgain(outcome); }, Qt::QueuedConnection);
    });
}

void SyncService::keptAgain(const QList<KeptAgain>& outcome)
{
    keepingAgain_ = false;
    for (const KeptAgain& kept : outcome) {
        if (!kept.error.isEmpty()) {
            if (toKeepAgain_.contains(kept.number))
                qCWarning(lcSync, "A message from the iPhone that cannot be asked for again is still not kept: %s",
                          qUtf8Printable(kept.error));
            continue;
        }
        if (!toKeepAgain_.contains(kept.number)) {
            // Its change was stored meanwhile: done with.
            KeptMessages::remove(kept.path);
            continue;
        }
        qCInfo(lcSync, "A message from the iPhone that cannot be asked for again is kept at last as %s",
               qUtf8Printable(kept.path));
        keptChanges_.insert(kept.number, kept.path);
        unkeptSettled(kept.number);
    }
}

void SyncService::letGoKeeping()
{
    // What was kept and did not become a change (refused for what it holds,
    // or nothing to apply) is done with.
    if (!keepingFile_.isEmpty()) KeptMessages::settle(keepingFile_);
    keepingFile_.clear();
    keepingFailed_ = false;
    keepingUnkept_ = {};
}

void SyncService::setKeeping(const MessagesKeeping& keeping)
{
    if (keeping_ == keeping) return;
    keeping_ = keeping;
    Q_EMIT eventsToAskAgainNotKeptChanged();
}

} // namespace qm
