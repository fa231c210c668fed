// The nineteen kinds of message on the peer link, each travelling as its exact
// raw text ("pair.handshake" ... "error").
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace qm {

enum class SyncMessageType {
    pairHandshake,
    pairAck,
    eventSnapshot,
    eventSnapshotRequest,
    eventListRequest,
    eventListResponse,
    deltaContact,
    deltaNote,
    deltaOpportunity,
    deltaReport,
    mediaRequest,
    mediaBlob,
    relayAIRequest,
    relayAIResponse,
    relayCRMPush,
    relayCRMResult,
    qmrBundle,
    qmrImportResult,
    error,
};

// Every case, in declaration order.
const std::array<SyncMessageType, 19>& allSyncMessageTypes();

QString toRaw(SyncMessageType type);
// Exact match of the raw text (letter case and dots included), else no value.
std::optional<SyncMessageType> syncMessageTypeFromRaw(const QString& raw);

} // namespace qm
