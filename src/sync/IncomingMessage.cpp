#include "sync/IncomingMessage.h"

#include "peer/DeltaContactPayload.h"
#include "peer/DeltaNotePayload.h"
#include "peer/DeltaOpportunityPayload.h"
#include "peer/DeltaReportPayload.h"
#include "peer/SyncJson.h"

namespace qm {

namespace {

// The event a delta's payload names; null when it cannot be read.
template <class Delta> QUuid eventOfDelta(const SyncEnvelope& envelope)
{
    const std::optional<Delta> delta = envelope.decodePayload<Delta>();
    return delta ? delta->eventID : QUuid();
}

// The event a snapshot's payload names, by id and by name, as far as they
// read.
RefusedSnapshotEvent eventOfRefusedSnapshot(const QByteArray& payload)
{
    RefusedSnapshotEvent out;
    const std::optional<JSONValue> value = SyncJson::parse(payload);
    const JSONValue* event = value ? value->member(QLatin1StringView("event")) : nullptr;
    if (!event) return out;
    const JSONValue* id = event->member(QLatin1StringView("id"));
    if (id && id->isString()) out.id = SyncJson::parseUuid(id->utf8());
    const JSONValue* name = event->member(QLatin1StringView("name"));
    if (name && name->type() == JSONValue::Type::String) out.name = name->toString();
    return out;
}

// A snapshot refused here keeps only the event it names.
void refuseSnapshot(IncomingMessage& m)
{
    if (m.envelope->type != SyncMessageType::eventSnapshot) return;
    m.refusedSnapshot = eventOfRefusedSnapshot(m.envelope->payload);
    m.envelope->payload.clear();
}

} // namespace

IncomingMessage IncomingMessage::read(const QByteArray& data, const std::optional<QString>& bondKeyBase64,
                                      bool verified)
{
    IncomingMessage m;
    m.envelope = SyncEnvelope::decode(data, &m.error);
    if (!m.envelope) return m;
    m.payloadBytes = m.envelope->payload.size();
    m.signatureHolds = verified || m.envelope->isAcceptable(bondKeyBase64);
    if (!m.signatureHolds) {
        refuseSnapshot(m);
        return m;
    }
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
    // A delta is decoded again where it is handled; here only its event is
    // kept, so that what it changes is accounted for from its arrival.
    case SyncMessageType::deltaContact: m.changeEventID = eventOfDelta<DeltaContactPayload>(*m.envelope); break;
    case SyncMessageType::deltaNote: m.changeEventID = eventOfDelta<DeltaNotePayload>(*m.envelope); break;
    case SyncMessageType::deltaOpportunity: m.changeEventID = eventOfDelta<DeltaOpportunityPayload>(*m.envelope); break;
    case SyncMessageType::deltaReport: m.changeEventID = eventOfDelta<DeltaReportPayload>(*m.envelope); break;
    default:
        break;
    }
    if (m.snapshot) {
        m.changeEventID = m.snapshot->event.id;
        m.changeIsSnapshot = true;
    }
    if (m.mediaBlob) m.changeEventID = m.mediaBlob->eventID;
    if (m.payloadFailed) refuseSnapshot(m);
    if (m.snapshot || m.mediaBlob) m.envelope->payload.clear(); // the decoded form is all that is kept
    return m;
}

} // namespace qm
