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

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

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

// Asks the phone for one image; false when the request could not be made.
bool requestImage(SyncService& service, const QUuid& eventID, const QUuid& contactSyncID, const QString& name)
{
    QString error;
    std::optional<SyncEnvelope> env =
        SyncEnvelope::make(SyncMessageType::mediaRequest, MediaRequestPayload{ eventID, contactSyncID, name }, {}, &error);
    if (!env) {
        qCCritical(lcSync, "Failed to build media request for '%s': %s", qUtf8Printable(name), qUtf8Printable(error));
        return false;
    }
    service.sendOrQueue(*env);
    return true;
}

// A capture stored here: its event, its contact's sync id and its file's name.
struct StoredImage {
    QUuid eventID;
    QUuid contactSyncID;
    QString name;
};

} // namespace

void SyncService::requestMedia(const QUuid& eventID, const QList<ContactSyncModel>& contacts)
{
    if (!isPaired()) return;
    const QDir folder(eventPhotosDirectory(eventID));
    long count = 0;
    for (const ContactSyncModel& contact : contacts) {
        for (const QString& name : contact.captureFileNames) {
            if (!isPlainFileName(name)) {
                qCCritical(lcSync, "Skipping capture file name that is not a plain file name: '%s'",
                           qUtf8Printable(name));
                continue;
            }
            if (QFileInfo::exists(folder.filePath(name))) continue;
            if (requestImage(*this, eventID, contact.syncID, name)) {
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

void SyncService::askForMissingImages()
{
    if (!isPaired()) return;
    // The captures, the contacts and the events as plain rows (no record
    // objects, whatever the store holds), matched and looked for off the
    // main thread.
    ModelContext& ctx = context();
    QString unread;
    Projection<CaptureMedia> captureColumns;
    const auto captureName = captureColumns.add(CaptureMedia::imageFileNameKey);
    const auto captureContact = captureColumns.add(CaptureMedia::contactKey);
    std::vector<std::pair<qint64, QString>> captures; // contact key, file name
    ctx.project<CaptureMedia>({}, captureColumns, [&](const ProjectedRow& row) {
        if (const qint64 contact = row.relatedKey(captureContact)) captures.emplace_back(contact, row.text(captureName));
    }, &unread);
    QHash<qint64, std::pair<QUuid, qint64>> contacts; // sync id, event key
    if (unread.isEmpty() && !captures.empty()) {
        Projection<Contact> contactColumns;
        const auto syncID = contactColumns.add(Contact::syncIDKey);
        const auto event = contactColumns.add(Contact::eventKey);
        contacts.reserve(qsizetype(captures.size()));
        ctx.project<Contact>({}, contactColumns, [&](const ProjectedRow& row) {
            contacts.insert(row.key(), { row.value(syncID).toUuid(), row.relatedKey(event) });
        }, &unread);
    }
    QHash<qint64, std::pair<QUuid, QString>> events; // id, photos folder
    if (unread.isEmpty() && !contacts.isEmpty()) {
        Projection<Event> eventColumns;
        const auto id = eventColumns.add(Event::idKey);
        ctx.project<Event>({}, eventColumns, [&](const ProjectedRow& row) {
            const QUuid eventID = row.value(id).toUuid();
            events.insert(row.key(), { eventID, eventPhotosDirectory(eventID) });
        }, &unread);
    }
    if (!unread.isEmpty()) {
        // Looked for again at the next connection.
        qCWarning(lcSync, "The captures whose images may be missing could not be read: %s", qUtf8Printable(unread));
        return;
    }
    if (captures.empty()) return;
    imageLook_.start([this, captures = std::move(captures), contacts = std::move(contacts), events = std::move(events)] {
        QList<StoredImage> missing;
        for (const auto& [contactKey, name] : captures) {
            const auto contact = contacts.constFind(contactKey);
            if (contact == contacts.cend() || contact->first.isNull() || !isPlainFileName(name)) continue;
            const auto event = events.constFind(contact->second);
            if (event == events.cend() || event->first.isNull() || event->second.isEmpty()) continue;
            if (!QFileInfo::exists(QDir(event->second).filePath(name)))
                missing.append({ event->first, contact->first, name });
        }
        if (missing.isEmpty()) return;
        QMetaObject::invokeMethod(this, [this, missing = std::move(missing)] {
            if (!isPaired()) return;
            long count = 0;
            for (const StoredImage& image : missing)
                if (requestImage(*this, image.eventID, image.contactSyncID, image.name)) ++count;
            qCInfo(lcSync, "Sent %ld media request(s) for stored captures whose images are missing", count);
        }, Qt::QueuedConnection);
    });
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
            imageSettled(payload.eventID, name);
        }
        settle(StoreCondition::none);
    });
}

} // namespace qm
