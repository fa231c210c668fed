// Payload of "delta.report" (phone to desktop): one saved AI report of an
// event. "selectedSections" is read leniently: a text, or a list of texts
// (kept as the JSON array text that a saved report stores), or else no
// value, never a failure.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct DeltaReportPayload {
    QUuid eventID;
    QUuid reportID;
    QString reportType;
    QDateTime generatedAt;
    std::optional<QDateTime> updatedAt;
    QString reportContent;
    std::optional<QString> providerUsed;
    std::optional<QString> detailLevel;
    std::optional<QString> selectedSections;

    friend bool operator==(const DeltaReportPayload&, const DeltaReportPayload&) = default;

    JSONValue toJson() const;
    static std::optional<DeltaReportPayload> fromJson(const JSONValue& value, const QString& path,
                                                      QString* error);
};

} // namespace qm
