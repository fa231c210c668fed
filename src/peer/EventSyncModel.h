// The wire form of one event, the "event" member of an "event.snapshot"
// payload. A required member missing, or any member of the wrong JSON kind,
// fails the record and the payload that holds it.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct EventSyncModel {
    QUuid id;
    QString name;
    std::optional<QDateTime> eventDate;
    std::optional<QDateTime> startDate;
    std::optional<QDateTime> endDate;
    std::optional<QString> location;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> teamCode;
    bool isAdminDevice = false;
    std::optional<QString> adminDeviceID;
    QStringList teamMemberDeviceIDs;
    bool isArchived = false;
    std::optional<QString> eventDescription;
    std::optional<QString> eventWebsite;
    std::optional<QString> ourBoothNumber;

    friend bool operator==(const EventSyncModel&, const EventSyncModel&) = default;

    JSONValue toJson() const;
    static std::optional<EventSyncModel> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
