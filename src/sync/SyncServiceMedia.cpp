// Capture images: media requests to the phone and the blobs it sends back.
#include "sync/SyncService.h"

#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "peer/MediaRequestPayload.h"
#include "platform/LogCategories.h"
#include "platform/MediaFolders.h"
#include "platform/StagedFile.h"
#include "platform/UuidText.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoredChange.h"
#include "sync/SyncMergeEngine.h"
#include "sync/MediaFileName.h"
#include "sync/SyncServiceInternal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <utility>

namespace qm {

namespace {

// The condition that passes which a file write that failed with the
// system's error number met; none for one that does not pass.
StoreCondition conditionOfFileError(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT: return StoreCondition::diskFull;
    case EROFS:
    case EACCES:
    case EPERM: return StoreCondition::readOnly;
    case EIO:
    case ESTALE: return StoreCondition::unreadable;
    default: return StoreCondition::none;
    }
}

} // namespace

bool SyncService::requestImage(const ImageAsked& image, bool queue)
{
    QString error;
    std::optional<SyncEnvelope> env = SyncEnvelope::make(
        SyncMessageType::mediaRequest, MediaRequestPayload{ image.eventID, image.contactSyncID, image.name }, {}, &error);
    if (!env) {
        qCCritical(lcSync, "Failed to build media request for '%s': %s", qUtf8Printable(image.name),
                   qUtf8Printable(error));
        return false;
    }
    if (queue) {
        sendOrQueue(*env);
    } else if (!sendEnvelope(*env, &error)) {
        qCWarning(lcSync, "Media request for '%s' not sent: %s", qUtf8Printable(image.name), qUtf8Printable(error));
        return false;
    }
    imageRequests_.insert(env->messageID, image);
    return true;
}

void SyncService::requestMedia(const QUuid& eventID, const QList<ContactSyncModel>& contacts)
{
    if (!isPaired()) return;
    const QDir folder(eventPhotosDirectory(eventID));
    const QSet<QString> notOnPhone = imagesNotOnPhone(eventID);
    long count = 0;
    for (const ContactSyncModel& contact : contacts) {
        for (const QString& name : contact.captureFileNames) {
            if (!isPlainFileName(name)) {
                qCCritical(lcSync, "Skipping capture file name that is not a plain file name: '%s'",
                           qUtf8Printable(name));
                continue;
            }
            if (notOnPhone.contains(name) || QFileInfo::exists(folder.filePath(name))) continue;
            if (requestImage({ eventID, contact.syncID, name }, true)) {
                ++count;
                imagesAsked_[eventID].insert(name);
            }
        }
    }
    if (count > 0) {
        qCInfo(lcSync, "Sent %ld media request(s) for event %s", count, qUtf8Printable(uuidText(eventID)));
        // A run that ends before they come asks for the event again.
        keepAccountOf(eventID, false);
    }
}

void SyncService::imageSettled(const QUuid& eventID, const QString& name)
{
    const auto it = imagesAsked_.find(eventID);
    if (it == imagesAsked_.end() || !it->remove(name) || !it->isEmpty()) return;
    imagesAsked_.erase(it);
    if (askAgainKept_.contains(eventID)) saveEventsToAskAgain();
}

SyncService::ImagesLacked& SyncService::adoptImagesLacked(const QUuid& eventID, const ImagesNotOnPhone& read)
{
    if (const auto known = imagesLacked_.find(eventID); known != imagesLacked_.end()) return *known;
    if (!read.error.isEmpty()) {
        const QString told = read.keptAside.isEmpty()
            ? QStringLiteral("The list of the images the iPhone does not have could not be read (%1); they may be "
                             "asked of it again.").arg(read.error)
            : QStringLiteral("The list of the images the iPhone does not have could not be read (%1); it was kept "
                             "aside as %2, and they may be asked of it again.").arg(read.error, read.keptAside);
        qCCritical(lcSync, "%s", qUtf8Printable(told));
        setLastSyncError(told);
    }
    return *imagesLacked_.insert(eventID, { read.names, read.writable() });
}

SyncService::ImagesLacked& SyncService::imagesLacked(const QUuid& eventID)
{
    if (const auto known = imagesLacked_.find(eventID); known != imagesLacked_.end()) return *known;
    return adoptImagesLacked(eventID, readImagesNotOnPhone(eventID));
}

QSet<QString> SyncService::imagesNotOnPhone(const QUuid& eventID) { return imagesLacked(eventID).names; }

void SyncService::imageNotOnPhone(const std::optional<QUuid>& requestID, const QString& message)
{
    const std::optional<ImageAsked> image = detail::takeAnswered(requestID, imageRequests_, imageRequestsBefore_);
    if (!image) {
        qCWarning(lcSync, "The iPhone has no image for a request not made at this connection: %s",
                  qUtf8Printable(message));
        return;
    }
    qCInfo(lcSync, "The iPhone does not have the image '%s' of event %s", qUtf8Printable(image->name),
           qUtf8Printable(uuidText(image->eventID)));
    ImagesLacked& lacked = imagesLacked(image->eventID);
    if (imageNameCanBeKept(image->name) && !lacked.names.contains(image->name)) {
        lacked.names.insert(image->name);
        imagesLackedUnsaved_.insert(image->eventID);
        if (!imagesLackedSave_) {
            // Many answers cost one write a moment later.
            imagesLackedSave_ = new QTimer(this);
            imagesLackedSave_->setSingleShot(true);
            imagesLackedSave_->setInterval(300);
            connect(imagesLackedSave_, &QTimer::timeout, this, [this] { saveImagesLacked(); });
        }
        if (!imagesLackedSave_->isActive()) imagesLackedSave_->start();
    }
    imageSettled(image->eventID, image->name);
}

void SyncService::imageOnPhoneAfterAll(const QUuid& eventID, const QString& name)
{
    const auto known = imagesLacked_.find(eventID);
    // Read first when this run has not: the file may name it.
    ImagesLacked& lacked = known != imagesLacked_.end() ? *known : imagesLacked(eventID);
    if (!lacked.names.remove(name)) return;
    imagesLackedUnsaved_.insert(eventID);
    saveImagesLacked();
}

void SyncService::saveImagesLacked()
{
    const QSet<QUuid> unsaved = std::exchange(imagesLackedUnsaved_, {});
    for (const QUuid& eventID : unsaved) {
        const ImagesLacked& lacked = imagesLacked_.value(eventID);
        if (!lacked.writable) continue; // a file that could not be read is not written over
        QString error;
        if (!writeImagesNotOnPhone(eventID, lacked.names, &error))
            qCWarning(lcSync, "The list of the images the iPhone does not have for event %s was not written: %s",
                      qUtf8Printable(uuidText(eventID)), qUtf8Printable(error));
    }
}

// What askForMissingImages() has read so far, over the turns it reads on.
struct SyncService::MissingImageLook {
    quint64 round = 0;
    std::vector<std::pair<qint64, QString>> captures; // contact key, file name
    std::vector<qint64> contactKeys;                    // of the captures, each once
    size_t contactsRead = 0;                            // of contactKeys
    QHash<qint64, std::pair<QUuid, qint64>> contacts;   // sync id, event key
};

void SyncService::askForMissingImages()
{
    if (!isPaired()) return;
    // A new connection: the requests of the one before may still be
    // answered; those of earlier ones are not.
    imageRequestsBefore_ = std::exchange(imageRequests_, {});
    auto look = std::make_shared<MissingImageLook>();
    look->round = ++imageAskRound_;
    imagesToAsk_.clear();
    // The captures as plain rows (no record objects, whatever the store
    // holds); their contacts, a share a turn, then the events; matched and
    // looked for off the main thread.
    QString unread;
    Projection<CaptureMedia> captureColumns;
    const auto captureName = captureColumns.add(CaptureMedia::imageFileNameKey);
    const auto captureContact = captureColumns.add(CaptureMedia::contactKey);
    QSet<qint64> seen;
    context().project<CaptureMedia>({}, captureColumns, [&](const ProjectedRow& row) {
        const qint64 contact = row.relatedKey(captureContact);
        if (!contact) return;
        look->captures.emplace_back(contact, row.text(captureName));
        if (!seen.contains(contact)) {
            seen.insert(contact);
            look->contactKeys.push_back(contact);
        }
    }, &unread);
    if (!unread.isEmpty()) {
        // Looked for again at the next connection.
        qCWarning(lcSync, "The captures whose images may be missing could not be read: %s", qUtf8Printable(unread));
        return;
    }
    if (look->captures.empty()) return;
    look->contacts.reserve(qsizetype(look->contactKeys.size()));
    QMetaObject::invokeMethod(this, [this, look] { readMissingImagesContacts(look); }, Qt::QueuedConnection);
}

void SyncService::readMissingImagesContacts(std::shared_ptr<MissingImageLook> look)
{
    if (look->round != imageAskRound_ || !isPaired()) return;
    QString unread;
    if (look->contactsRead < look->contactKeys.size()) {
        // A share of the contacts on each turn.
        constexpr size_t share = 5000;
        const auto from = look->contactKeys.begin() + qsizetype(look->contactsRead);
        const size_t count = std::min(share, look->contactKeys.size() - look->contactsRead);
        Projection<Contact> contactColumns;
        const auto syncID = contactColumns.add(Contact::syncIDKey);
        const auto event = contactColumns.add(Contact::eventKey);
        context().projectKeys<Contact>(std::vector<qint64>(from, from + qsizetype(count)), contactColumns,
                                       [&](const ProjectedRow& row) {
            look->contacts.insert(row.key(), { row.value(syncID).toUuid(), row.relatedKey(event) });
        }, &unread);
        look->contactsRead += count;
        if (unread.isEmpty()) {
            QMetaObject::invokeMethod(this, [this, look] { readMissingImagesContacts(look); }, Qt::QueuedConnection);
            return;
        }
    }
    QHash<qint64, std::pair<QUuid, QString>> events; // id, photos folder
    if (unread.isEmpty()) {
        Projection<Event> eventColumns;
        const auto id = eventColumns.add(Event::idKey);
        context().project<Event>({}, eventColumns, [&](const ProjectedRow& row) {
            const QUuid eventID = row.value(id).toUuid();
            events.insert(row.key(), { eventID, eventPhotosDirectory(eventID) });
        }, &unread);
    }
    if (!unread.isEmpty()) {
        qCWarning(lcSync, "The captures whose images may be missing could not be read: %s", qUtf8Printable(unread));
        return;
    }
    // The lists of images not on the phone that this run has read; the
    // others are read on the worker.
    QHash<QUuid, QSet<QString>> notOnPhone;
    for (auto it = imagesLacked_.cbegin(); it != imagesLacked_.cend(); ++it) notOnPhone.insert(it.key(), it->names);
    imageLook_.start([this, look, events = std::move(events), notOnPhone = std::move(notOnPhone)]() mutable {
        QHash<QUuid, ImagesNotOnPhone> read;
        std::deque<ImageAsked> missing;
        for (const auto& [contactKey, name] : look->captures) {
            const auto contact = look->contacts.constFind(contactKey);
            if (contact == look->contacts.cend() || contact->first.isNull() || !isPlainFileName(name)) continue;
            const auto event = events.constFind(contact->second);
            if (event == events.cend() || event->first.isNull() || event->second.isEmpty()) continue;
            if (QFileInfo::exists(QDir(event->second).filePath(name))) continue;
            const QUuid& eventID = event->first;
            auto known = notOnPhone.constFind(eventID);
            if (known == notOnPhone.cend()) {
                const ImagesNotOnPhone& list = *read.insert(eventID, readImagesNotOnPhone(eventID));
                known = notOnPhone.insert(eventID, list.names);
            }
            if (!known->contains(name)) missing.push_back({ eventID, contact->first, name });
        }
        const quint64 round = look->round;
        look.reset(); // the rows go with the worker
        QMetaObject::invokeMethod(this, [this, round, missing = std::move(missing), read = std::move(read)]() mutable {
            for (auto it = read.cbegin(); it != read.cend(); ++it) adoptImagesLacked(it.key(), it.value());
            if (round != imageAskRound_ || !isPaired() || missing.empty()) return;
            imagesToAsk_ = std::move(missing);
            sendImageRequestBatch(round);
        }, Qt::QueuedConnection);
    });
}

void SyncService::sendImageRequestBatch(quint64 round)
{
    if (round != imageAskRound_) return;
    if (!isPaired()) {
        // Asked again at the next connection.
        imagesToAsk_.clear();
        return;
    }
    QElapsedTimer turn;
    turn.start();
    long count = 0;
    while (!imagesToAsk_.empty() && count < imageRequestBatch_ && !turn.hasExpired(8)) {
        const ImageAsked image = imagesToAsk_.front();
        imagesToAsk_.pop_front();
        // One the link did not take stops the rest: the link is closing.
        if (!requestImage(image, false)) {
            imagesToAsk_.clear();
            break;
        }
        ++count;
    }
    qCInfo(lcSync, "Sent %ld media request(s) for stored captures whose images are missing", count);
    if (!imagesToAsk_.empty())
        QMetaObject::invokeMethod(this, [this, round] { sendImageRequestBatch(round); }, Qt::QueuedConnection);
}

void SyncService::handleMediaBlob(const MediaBlobPayload& payload)
{
    submitChange({ payload.eventID, false, { payload.contactSyncID }, qint64(payload.imageData.size()),
                   [this, payload](Settle settle) { applyMediaBlob(payload, std::move(settle)); },
                   QStringLiteral("Media blob '%1'").arg(payload.fileName) });
}

void SyncService::applyMediaBlob(const MediaBlobPayload& payload, Settle settle)
{
    const QString& name = payload.fileName;
    // The bytes go to a file of their own beside the image's place first,
    // written whole and synced before its record is made: the image's file
    // is put in place only once its record is stored (or found stored), so
    // that an image refused leaves the folder as it was; the file that a
    // stored record names is never removed or written over by it. Bytes
    // that cannot be written for a condition that passes (a full disk, a
    // read-only folder, an I/O error) wait, with no record made, and are
    // written again with the other waiting changes.
    const QString folder = isPlainFileName(name) ? eventPhotosDirectory(payload.eventID) : QString();
    auto file = std::make_shared<StagedFile>(folder.isEmpty() ? QString() : QDir(folder).filePath(name));
    if (folder.isEmpty() || !file->write(payload.imageData)) {
        const QString failure = !isPlainFileName(name) ? QStringLiteral("not a plain file name")
                                : folder.isEmpty()     ? QStringLiteral("there is no documents folder")
                                                       : file->errorString();
        if (const StoreCondition waitsFor = conditionOfFileError(file->systemError());
            waitsFor != StoreCondition::none) {
            qCWarning(lcSync, "Media blob '%s' waits until it can be written: %s", qUtf8Printable(name),
                      qUtf8Printable(failure));
            settlingForAFile_ = true; // the photos folder's, not the store's
            settle(waitsFor);
            settlingForAFile_ = false;
            return;
        }
        qCCritical(lcSync, "Failed to save media blob '%s': %s", qUtf8Printable(name), qUtf8Printable(failure));
        setLastSyncError(QStringLiteral("The iPhone's image '%1' was not stored: %2.").arg(name, failure));
        imageSettled(payload.eventID, name);
        settle(StoreCondition::none);
        return;
    }

    // The record of the image is a change of its own (see storeChange()).
    // An image whose record is not stored leaves no file: a file in the
    // folder counts as received, and one without its record would never be
    // asked for again. An image sent again under a name its contact's stored
    // record has matches that record; when the names could not be read, it
    // is refused (no second record of it is made), told with the read's
    // error, and applies whole when it comes again.
    ModelContext& ctx = context();
    auto known = std::make_shared<QString>(); // the contact's name, once found
    auto change = [&ctx, payload, known](QString* error) {
        const QString& name = payload.fileName;
        const QUuid syncID = payload.contactSyncID;
        const MatchReads reads(&ctx);
        QString unread;
        // Looked up in the sync id's index: only this contact's row is read,
        // so an unreadable row of another contact refuses nothing here.
        FetchDescriptor<Contact> bySyncID;
        bySyncID.where = Contact::syncIDKey == syncID;
        bySyncID.fetchLimit = 1;
        const QList<Contact*> found = ctx.fetch<Contact>(bySyncID, &unread);
        if (!unread.isEmpty() || reads.failed()) {
            *error = unread.isEmpty() ? reads.reason() : unread;
            return false;
        }
        Contact* contact = found.value(0, nullptr);
        if (contact) {
            const QList<CaptureMedia*> captures = contact->captures();
            bool stored = false;
            for (const CaptureMedia* c : captures) {
                if (reads.failed()) break;
                if (c->imageFileName() == name) stored = true;
            }
            // A name read as none is no answer: the stored record may be this image.
            if (reads.failed()) {
                *error = reads.reason();
                return false;
            }
            if (stored) {
                qCDebug(lcSync, "CaptureMedia record already exists for '%s' — skipping", qUtf8Printable(name));
                return true;
            }
        }
        // The file that another contact's image names in the folder this one
        // goes to (the event's), or in its contact's event's folder, is that
        // image: never written over or taken by this one, which is refused,
        // whether or not its contact is stored here.
        const Event* contactEvent = contact ? contact->event() : nullptr;
        FetchDescriptor<CaptureMedia> byName;
        byName.where = CaptureMedia::imageFileNameKey == name;
        bool another = false;
        for (const CaptureMedia* c : ctx.fetch<CaptureMedia>(byName)) {
            const Contact* owner = c->contact();
            const Event* ownerEvent = owner && owner != contact ? owner->event() : nullptr;
            if (ownerEvent && (ownerEvent->id() == payload.eventID || ownerEvent == contactEvent)) another = true;
        }
        if (reads.failed()) {
            *error = reads.reason();
            return false;
        }
        if (another) {
            *error = QStringLiteral("its file name is that of another contact's image");
            return false;
        }
        if (!contact) {
            // Its file stays, and counts as received.
            qCCritical(lcSync, "Media blob for unknown contact syncID: %s", qUtf8Printable(uuidText(syncID)));
            return true;
        }
        const QString contactName = contact->fullName();
        const CaptureMedia::CaptureType type =
            fromRaw<CaptureMedia::CaptureType>(payload.captureType).value_or(CaptureMedia::CaptureType::businessCard);
        auto* capture = new CaptureMedia(contact, payload.capturedAt, type, name);
        capture->setCaption(payload.caption);
        capture->setOcrExtractedText(payload.ocrExtractedText);
        capture->setOcrParsedData(payload.ocrParsedData);
        capture->setSyncedFrom(payload.syncedFrom.value_or(QStringLiteral("iPhone")));
        ctx.insert(capture);
        *known = contactName;
        return true;
    };
    storeChange(ctx, this, std::move(change),
                [this, payload, file, known, settle = std::move(settle)](const ChangeOutcome& outcome) {
        const QString& name = payload.fileName;
        if (!outcome.stored()) {
            // Only the bytes written apart go: the folder is as it was.
            file->discard();
            if (outcome.passing()) {
                // Kept, and written again once the store takes it again.
                qCWarning(lcSync, "Media blob '%s' waits until the store can be read: %s", qUtf8Printable(name),
                          qUtf8Printable(outcome.error));
                settle(outcome.condition());
                return;
            }
            qCCritical(lcSync, "Failed to save the record of media blob '%s': %s", qUtf8Printable(name),
                       qUtf8Printable(outcome.error));
            setLastSyncError(QStringLiteral("The iPhone's image '%1' was not stored. %2").arg(name, outcome.error));
            imageSettled(payload.eventID, name);
            settle(StoreCondition::none);
            return;
        }
        if (!file->commit()) {
            // The record is stored and names a file that is not there: the
            // image is asked for again, and put in place when it comes.
            qCCritical(lcSync, "Failed to put media blob '%s' in place: %s", qUtf8Printable(name),
                       qUtf8Printable(file->errorString()));
            ContactSyncModel contact;
            contact.syncID = payload.contactSyncID;
            contact.captureFileNames = { name };
            requestMedia(payload.eventID, { contact });
        } else {
            if (!known->isEmpty())
                qCInfo(lcSync, "Saved media blob '%s' (%ld bytes) for contact %s", qUtf8Printable(name),
                       long(payload.imageData.size()), qUtf8Printable(*known));
            imageOnPhoneAfterAll(payload.eventID, name);
            imageSettled(payload.eventID, name);
        }
        settle(StoreCondition::none);
    });
}

} // namespace qm
