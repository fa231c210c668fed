#include "sync/IncomingMessage.h"

namespace qm {

IncomingMessage IncomingMessage::read(const QByteArray& data, const std::optional<QString>& bondKeyBase64)
{
    IncomingMessage m;
    m.envelope = SyncEnvelope::decode(data, &m.error);
    if (!m.envelope) return m;
    m.payloadBytes = m.envelope->payload.size();
    m.signatureHolds = m.envelope->isAcceptable(bondKeyBase64);
    if (!m.signatureHolds) return m;
    // A payload is decoded here only once its signature holds.
    switch (m.envelope->type) {
    case SyncMessageType::eventSnapshot:
        m.snapshot = m.envelope->decodePayload<EventSnapshotPayload>(&m.error);
        m.payloadFailed = !m.snapshot;
        break;
    case SyncMessageType::mediaBlob:
        m.mediaBlob = m.envelope->decodePayload<MediaBlobPayload>(&m.error);
        m.payloadFailed = !m.mediaBlob;
        break;
    default:
        break;
    }
    if (m.snapshot || m.mediaBlob) m.envelope->payload.clear(); // the decoded form is all that is kept
    return m;
}

} // namespace qm
