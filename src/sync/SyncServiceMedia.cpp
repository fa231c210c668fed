// Capture images: media requests to the phone and the blobs it sends back.
#include "sync/SyncService.h"

#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "peer/MediaRequestPayload.h"
#include "platform/LogCategories.h"
#include "platform/MediaFolders.h"
#include "platform/UuidText.h"
#include "platform/store/ModelContainer.h"
#include "sync/MediaFileName.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace qm {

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
            QString error;
            std::optional<SyncEnvelope> env = SyncEnvelope::make(
                SyncMessageType::mediaRequest, MediaRequestPayload{ eventID, contact.syncID, name }, {}, &error);
            if (!env) {
                qCCritical(lcSync, "Failed to build media request for '%s': %s", qUtf8Printable(name),
                           qUtf8Printable(error));
                continue;
            }
            sendOrQueue(*env);
            ++count;
        }
    }
    if (count > 0)
        qCInfo(lcSync, "Sent %ld media request(s) for event %s", count, qUtf8Printable(uuidText(eventID)));
}

void SyncService::handleMediaBlob(const MediaBlobPayload& payload)
{
    const QString& name = payload.fileName;
    QString failure;
    if (!isPlainFileName(name)) {
        failure = QStringLiteral("not a plain file name");
    } else {
        const QString folder = eventPhotosDirectory(payload.eventID);
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            failure = QStringLiteral("cannot create the folder %1").arg(folder);
        } else {
            // Whole or not at all: a view that sees the file arrive never reads half an image.
            QSaveFile file(QDir(folder).filePath(name));
            if (!file.open(QIODevice::WriteOnly))
                failure = file.errorString();
            else if (file.write(payload.imageData) != payload.imageData.size() || !file.commit())
                failure = file.errorString();
        }
    }
    if (!failure.isEmpty()) {
        qCCritical(lcSync, "Failed to save media blob '%s': %s", qUtf8Printable(name), qUtf8Printable(failure));
        return;
    }

    ModelContext& ctx = context();
    const QUuid syncID = payload.contactSyncID;
    const QList<Contact*> found =
        ctx.fetch<Contact>({ [&syncID](const Contact* c) { return c->syncID() == syncID; }, {}, 1 });
    if (found.isEmpty()) {
        qCCritical(lcSync, "Media blob for unknown contact syncID: %s", qUtf8Printable(uuidText(syncID)));
        return;
    }
    Contact* contact = found.first();
    for (const CaptureMedia* c : contact->captures()) {
        if (c->imageFileName() == name) {
            qCDebug(lcSync, "CaptureMedia record already exists for '%s' — skipping", qUtf8Printable(name));
            return;
        }
    }
    const CaptureMedia::CaptureType type =
        fromRaw<CaptureMedia::CaptureType>(payload.captureType).value_or(CaptureMedia::CaptureType::businessCard);
    auto* capture = new CaptureMedia(contact, payload.capturedAt, type, name);
    capture->setCaption(payload.caption);
    capture->setOcrExtractedText(payload.ocrExtractedText);
    capture->setOcrParsedData(payload.ocrParsedData);
    capture->setSyncedFrom(payload.syncedFrom.value_or(QStringLiteral("iPhone")));
    ctx.insert(capture);
    ctx.save();
    qCInfo(lcSync, "Saved media blob '%s' (%ld bytes) for contact %s", qUtf8Printable(name),
           long(payload.imageData.size()), qUtf8Printable(contact->fullName()));
}

} // namespace qm
