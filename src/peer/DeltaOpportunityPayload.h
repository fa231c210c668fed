// Payload of "delta.opportunity" (phone to desktop): one opportunity of a
// company of an event.
#pragma once

#include "peer/SyncJson.h"
#include "peer/ContactSyncModel.h"

#include <optional>

namespace qm {

struct DeltaOpportunityPayload {
    QUuid eventID;
    ContactSyncModel::OpportunitySyncModel opportunity;
    QString companyName;
    QString senderName;

    friend bool operator==(const DeltaOpportunityPayload&, const DeltaOpportunityPayload&) = default;

    JSONValue toJson() const;
    static std::optional<DeltaOpportunityPayload> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
