/*
 * Turns the bytes of a message into the record its type calls for. The bytes are parsed to one
 * JSONValue first, then the switch picks the record and as() runs that record's fromJson() and
 * wraps the result in the variant. No value means that parsing or reading failed; std::monostate
 * is a success without a record, so callers have to tell the two apart.
 */
#include "peer/SyncPayload.h"

namespace qm {

namespace {

// The empty path makes this value the root for the member paths in error messages.
template <class T>
std::optional<SyncPayload> as(const JSONValue& v, QString* error)
{
    std::optional<T> r = T::fromJson(v, QString(), error);
    if (!r)
        return std::nullopt;
    return SyncPayload(std::move(*r));
}

} // namespace

std::optional<SyncPayload> decodeSyncPayload(SyncMessageType type, const QByteArray& payload, QString* error)
{
    // Has to come before the parse: the payload of these two kinds need not be JSON for the call
    // to succeed.
    if (type == SyncMessageType::relayCRMPush || type == SyncMessageType::qmrBundle)
        return SyncPayload(std::monostate{});
    std::optional<JSONValue> v = SyncJson::parse(payload, error);
    if (!v)
        return std::nullopt;
    switch (type) {
    case SyncMessageType::pairHandshake: return as<PairHandshakePayload>(*v, error);
    case SyncMessageType::pairAck: return as<PairAckPayload>(*v, error);
    case SyncMessageType::eventSnapshot: return as<EventSnapshotPayload>(*v, error);
    case SyncMessageType::eventSnapshotRequest:
        // Only "eventTimestamps" without "eventID" selects SnapshotRequest. With both keys, or
        // with neither, the other record is read, and its own rules decide whether the value is
        // accepted.
        if (v->member("eventTimestamps") && !v->member("eventID"))
            return as<SnapshotRequest>(*v, error);
        return as<EventSnapshotRequestPayload>(*v, error);
    case SyncMessageType::eventListRequest: return as<EventListRequestPayload>(*v, error);
    case SyncMessageType::eventListResponse: return as<EventListResponsePayload>(*v, error);
    case SyncMessageType::deltaContact: return as<DeltaContactPayload>(*v, error);
    case SyncMessageType::deltaNote: return as<DeltaNotePayload>(*v, error);
    case SyncMessageType::deltaOpportunity: return as<DeltaOpportunityPayload>(*v, error);
    case SyncMessageType::deltaReport: return as<DeltaReportPayload>(*v, error);
    case SyncMessageType::mediaRequest: return as<MediaRequestPayload>(*v, error);
    case SyncMessageType::mediaBlob: return as<MediaBlobPayload>(*v, error);
    case SyncMessageType::relayAIRequest: return as<RelayRequestPayload>(*v, error);
    // Both kinds give the same variant alternative, so only the message type tells the two answers
    // apart.
    case SyncMessageType::relayAIResponse:
    case SyncMessageType::relayCRMResult: return as<RelayResponsePayload>(*v, error);
    case SyncMessageType::qmrImportResult: return as<QMRImportResultPayload>(*v, error);
    case SyncMessageType::error: return as<ErrorPayload>(*v, error);
    case SyncMessageType::relayCRMPush:
    case SyncMessageType::qmrBundle: break;
    }
    return SyncPayload(std::monostate{});
}

} // namespace qm
