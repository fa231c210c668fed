// Payload of "qmr.import.result" (phone to desktop): the outcome of a bundle
// import on the phone.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct QMRImportResultPayload {
    bool success = false;
    std::optional<qint64> contactsImported;
    std::optional<QString> errorMessage;

    friend bool operator==(const QMRImportResultPayload&, const QMRImportResultPayload&) = default;

    JSONValue toJson() const;
    static std::optional<QMRImportResultPayload> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
