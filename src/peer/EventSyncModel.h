// The wire form of one event, the "event" member of an "event.snapshot"
// payload. A required member missing, or any member of the wrong JSON kind,
// fails the record and the payload that holds it.
#pragma once

#include "peer/SyncJson.h"
#include "peer/WireField.h"

#include <optional>

// The members of an event's wire form (see peer/WireField.h); each names the
// event's property of the same name.
#define QM_EVENT_WIRE_FIELDS(F, M)                                                                    \
    F(Uuid, Req, id)                                                                                  \
    F(Text, Req, name)                                                                                \
    F(Date, Opt, eventDate)                                                                           \
    F(Date, Opt, startDate)                                                                           \
    F(Date, Opt, endDate)                                                                             \
    F(Text, Opt, location)                                                                            \
    F(Date, Req, createdAt)                                                                           \
    F(Date, Req, updatedAt)                                                                           \
    F(Text, Opt, teamCode)                                                                            \
    F(Bool, Req, isAdminDevice)                                                                       \
    F(Text, Opt, adminDeviceID)                                                                       \
    F(TextList, Req, teamMemberDeviceIDs)                                                             \
    F(Bool, Req, isArchived)                                                                          \
    F(Text, Opt, eventDescription)                                                                    \
    F(Text, Opt, eventWebsite)                                                                        \
    F(Text, Opt, ourBoothNumber)

namespace qm {

struct EventSyncModel {
    QM_EVENT_WIRE_FIELDS(QM_WIRE_MEMBER, QM_WIRE_MEMBER)

    friend bool operator==(const EventSyncModel&, const EventSyncModel&) = default;

    SyncJsonValue toJson() const;
    static std::optional<EventSyncModel> fromJson(const SyncJsonValue& value, const QString& path, QString* error);
};

} // namespace qm
