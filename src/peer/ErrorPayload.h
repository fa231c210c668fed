// Payload of "error" (phone to desktop): a short code, a readable message and
// optional detail.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct ErrorPayload {
    QString code;
    QString message;
    std::optional<QString> details;

    friend bool operator==(const ErrorPayload&, const ErrorPayload&) = default;

    JSONValue toJson() const;
    static std::optional<ErrorPayload> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
