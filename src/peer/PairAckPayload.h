// Payload of "pair.ack" (desktop to phone): this Mac's identity and whether it
// accepted the pairing (always true when sent).
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct PairAckPayload {
    QString macDeviceUUID;
    QString macDisplayName;
    bool accepted = false;

    friend bool operator==(const PairAckPayload&, const PairAckPayload&) = default;

    JSONValue toJson() const;
    static std::optional<PairAckPayload> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
