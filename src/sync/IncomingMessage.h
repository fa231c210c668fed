// One message from the phone, read and checked before it is handled: its
// envelope (or why it could not be read), whether its signature holds under
// the bond key at hand, and, for the messages whose payload is large (an
// event snapshot, a capture image), that payload already decoded. Reading
// touches no record and no store, so it runs on a worker thread while the
// main thread goes on; the sync service then handles the message on the main
// thread, in arrival order.
#pragma once

#include "peer/EventSnapshotPayload.h"
#include "peer/MediaBlobPayload.h"
#include "peer/SyncEnvelope.h"
#include "sync/KeptMessages.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace qm {

// The event that a refused snapshot's payload names, as far as it reads.
struct RefusedSnapshotEvent {
    std::optional<QUuid> id;
    QString name;
};

struct IncomingMessage {
    std::optional<SyncEnvelope> envelope; // none when the bytes are no envelope
    QString error;                        // why the envelope, or a payload decoded here, could not be read
    bool signatureHolds = false;          // or the type needs none
    std::optional<EventSnapshotPayload> snapshot;
    std::optional<MediaBlobPayload> mediaBlob;
    bool payloadFailed = false;           // a payload decoded here could not be read (see error)
    // An event snapshot refused here (its signature does not hold, or its
    // payload does not read): the event it names, found here so that the
    // main thread never parses its payload again, which is dropped.
    std::optional<RefusedSnapshotEvent> refusedSnapshot;
    qint64 payloadBytes = 0;              // of the payload as it came (decoded here or not)
    // For a message that bears a change (a snapshot, a delta of a contact,
    // note, opportunity or report, a capture image) whose payload reads: its
    // event, and whether the change is a whole snapshot of it. Null otherwise.
    QUuid changeEventID;
    bool changeIsSnapshot = false;
    // Kept on disk until its change is stored (a message no request brings
    // back, see KeptMessages): its file, or why it could not be kept.
    QString keptAs;
    QString notKept;
    KeptMessages::Unkept unkept; // one not kept, to keep again
    // No message: a file of a kept one could not be read back (why), and
    // where it was kept aside when it read wrong.
    QString keptUnread;
    QString keptAside;
    bool linkLost = false;                // no message: the link closed here, in line with the messages
    qint64 tooLargeSize = 0;              // no message: one of this many bytes was refused here, over
    qint64 sizeLimit = 0;                 //   the link's limit of this many, and the link closes

    // Reads the bytes of one message. The bond key is the stored bond's key
    // text, read by the caller (on the main thread) when the message arrived;
    // verified: the signature held when the message came (one kept on disk).
    static IncomingMessage read(const QByteArray& data, const std::optional<QString>& bondKeyBase64,
                                bool verified = false);
};

} // namespace qm
