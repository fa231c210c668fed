// One business event as the iPhone knows it; the root of the data. Owns its
// contacts, saved reports and opportunities.
#pragma once

#include "model/RecordTypes.h"
#include "platform/store/RecordMacros.h"

// The one property list of the record, handed both to QM_RECORD in the class and to
// QM_RECORD_DEFINE in the source file, so a property is added or changed only here. An A row gives
// type, name, setter stem, default and flags: the stem Name yields setName. An R row gives kind,
// name, setter stem, target record, its inverse property, delete rule and flags. The required
// attributes marked QM_NONE have no default here and get their values from the constructor with
// arguments.
#define QM_EVENT_PROPERTIES(A, R)                                                   \
    A(Uuid, id, Id, QM_NONE, qm::Unique)                                            \
    A(Text, name, Name, QM_NONE, 0)                                                 \
    A(OptDate, eventDate, EventDate, QM_NONE, 0)                                    \
    A(OptDate, startDate, StartDate, QM_NONE, 0)                                    \
    A(OptDate, endDate, EndDate, QM_NONE, 0)                                        \
    A(OptText, location, Location, QM_NONE, 0)                                      \
    A(Date, createdAt, CreatedAt, QM_NONE, 0)                                       \
    A(Date, updatedAt, UpdatedAt, QM_NONE, 0)                                       \
    A(Bool, euResidency, EuResidency, QM_VAL(false), 0)                             \
    A(OptText, teamCode, TeamCode, QM_NONE, 0)                                      \
    A(Bool, isAdminDevice, IsAdminDevice, QM_NONE, 0)                               \
    A(OptText, adminDeviceID, AdminDeviceID, QM_NONE, 0)                            \
    A(TextList, teamMemberDeviceIDs, TeamMemberDeviceIDs, QM_NONE, 0)               \
    A(Bool, isArchived, IsArchived, QM_NONE, 0)                                     \
    A(OptText, eventDescription, EventDescription, QM_NONE, 0)                      \
    A(OptText, eventWebsite, EventWebsite, QM_NONE, 0)                              \
    A(OptText, ourBoothNumber, OurBoothNumber, QM_NONE, 0)                          \
    R(ToMany, contacts, Contacts, Contact, event, Cascade, qm::ExplicitRule)        \
    R(ToMany, savedReports, SavedReports, SavedReport, event, Cascade,              \
      qm::ExplicitRule | qm::InverseDeclared)                                       \
    R(ToMany, opportunities, Opportunities, Opportunity, event, Cascade,            \
      qm::ExplicitRule | qm::InverseDeclared | qm::OptionalList)

namespace qm {

// Unlike a draft or an opportunity, an event does not make its own id or times: the caller passes
// them in, and the id must be unique among events. The two counts are worked out anew on each call
// and kept nowhere, so they need no update when a contact changes.
class Event : public qm::Record {
    QM_RECORD(Event, QM_EVENT_PROPERTIES)

    Event(const QUuid& id, const QString& name, const std::optional<QDateTime>& eventDate,
          const std::optional<QDateTime>& startDate, const std::optional<QDateTime>& endDate,
          const std::optional<QString>& location, const QDateTime& createdAt, const QDateTime& updatedAt);

    // Contacts of this event whose meeting status is "met".
    int metCount() const;
    // Contacts of this event marked as targets.
    int targetCount() const;
};

} // namespace qm
