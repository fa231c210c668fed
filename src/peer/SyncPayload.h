// The payload record of an envelope, chosen by its message type, as one value.
// "event.snapshot.request" carries one of two records, told apart by their
// keys; "relay.crm.push" and "qmr.bundle" have no record on this side and read
// as std::monostate without looking at their bytes.
#pragma once

#include "peer/DeltaContactPayload.h"
#include "peer/DeltaNotePayload.h"
#include "peer/DeltaOpportunityPayload.h"
#include "peer/DeltaReportPayload.h"
#include "peer/ErrorPayload.h"
#include "peer/EventListRequestPayload.h"
#include "peer/EventListResponsePayload.h"
#include "peer/EventSnapshotPayload.h"
#include "peer/EventSnapshotRequestPayload.h"
#include "peer/MediaBlobPayload.h"
#include "peer/MediaRequestPayload.h"
#include "peer/PairAckPayload.h"
#include "peer/PairHandshakePayload.h"
#include "peer/QMRImportResultPayload.h"
#include "peer/RelayRequestPayload.h"
#include "peer/RelayResponsePayload.h"
#include "peer/SnapshotRequest.h"
#include "peer/SyncMessageType.h"

#include <variant>

namespace qm {

using SyncPayload =
    std::variant<std::monostate, PairHandshakePayload, PairAckPayload, EventSnapshotPayload,
                 EventSnapshotRequestPayload, SnapshotRequest, EventListRequestPayload, EventListResponsePayload,
                 DeltaContactPayload, DeltaNotePayload, DeltaOpportunityPayload, DeltaReportPayload,
                 MediaRequestPayload, MediaBlobPayload, RelayRequestPayload, RelayResponsePayload,
                 QMRImportResultPayload, ErrorPayload>;

// Decodes `payload` with the shared decoder as the record that `type` carries.
std::optional<SyncPayload> decodeSyncPayload(SyncMessageType type, const QByteArray& payload,
                                             QString* error = nullptr);

} // namespace qm
