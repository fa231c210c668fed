// Payload of "relay.ai.response" and "relay.crm.result" (phone to desktop):
// the outcome of a relayed task.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct RelayResponsePayload {
    bool success = false;
    std::optional<QString> content;
    std::optional<QString> errorMessage;
    std::optional<QString> provider;

    friend bool operator==(const RelayResponsePayload&, const RelayResponsePayload&) = default;

    JSONValue toJson() const;
    static std::optional<RelayResponsePayload> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
