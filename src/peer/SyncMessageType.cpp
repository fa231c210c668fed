/*
 * Translates between the message kinds and their raw texts through one constant table. Both
 * directions search that table row by row, and the list of kinds is copied from it once, so a kind
 * and its text are paired in a single place.
 */
#include "peer/SyncMessageType.h"

namespace qm {

namespace {

struct Entry {
    SyncMessageType type;
    const char* raw;
};

// The row order is what allSyncMessageTypes() returns, so it has to follow the enum's declaration
// order.
constexpr Entry entries[] = {
    {SyncMessageType::pairHandshake, "pair.handshake"},
    {SyncMessageType::pairAck, "pair.ack"},
    {SyncMessageType::eventSnapshot, "event.snapshot"},
    {SyncMessageType::eventSnapshotRequest, "event.snapshot.request"},
    {SyncMessageType::eventListRequest, "event.list.request"},
    {SyncMessageType::eventListResponse, "event.list.response"},
    {SyncMessageType::deltaContact, "delta.contact"},
    {SyncMessageType::deltaNote, "delta.note"},
    {SyncMessageType::deltaOpportunity, "delta.opportunity"},
    {SyncMessageType::deltaReport, "delta.report"},
    {SyncMessageType::mediaRequest, "media.request"},
    {SyncMessageType::mediaBlob, "media.blob"},
    {SyncMessageType::relayAIRequest, "relay.ai.request"},
    {SyncMessageType::relayAIResponse, "relay.ai.response"},
    {SyncMessageType::relayCRMPush, "relay.crm.push"},
    {SyncMessageType::relayCRMResult, "relay.crm.result"},
    {SyncMessageType::qmrBundle, "qmr.bundle"},
    {SyncMessageType::qmrImportResult, "qmr.import.result"},
    {SyncMessageType::error, "error"},
};

// Checks the number of rows, not their content. A new kind needs its row here, and the 19 changes
// in the array types as well.
static_assert(std::size(entries) == 19);

} // namespace

const std::array<SyncMessageType, 19>& allSyncMessageTypes()
{
    // Filled at the first call and shared by reference from then on.
    static const std::array<SyncMessageType, 19> all = [] {
        std::array<SyncMessageType, 19> a{};
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = entries[i].type;
        return a;
    }();
    return all;
}

QString toRaw(SyncMessageType type)
{
    for (const Entry& e : entries) {
        if (e.type == type)
            return QString::fromLatin1(e.raw);
    }
    // Reached only by a value that has no row, such as a number cast to the enum.
    return QString();
}

std::optional<SyncMessageType> syncMessageTypeFromRaw(const QString& raw)
{
    // The whole text is compared, so "event.snapshot" does not match the longer
    // "event.snapshot.request".
    for (const Entry& e : entries) {
        if (raw == QLatin1String(e.raw))
            return e.type;
    }
    return std::nullopt;
}

} // namespace qm
