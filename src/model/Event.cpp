#include "model/Event.h"

#include "model/Contact.h"
#include "model/Opportunity.h"
#include "model/SavedReport.h"

namespace qm {

QM_RECORD_DEFINE(Event, QM_EVENT_PROPERTIES)

Event::Event(const QUuid& id, const QString& name, const std::optional<QDateTime>& eventDate,
             const std::optional<QDateTime>& startDate, const std::optional<QDateTime>& endDate,
             const std::optional<QString>& location, const QDateTime& createdAt, const QDateTime& updatedAt)
    : Event()
{
    setId(id);
    setName(name);
    setEventDate(eventDate);
    setStartDate(startDate);
    setEndDate(endDate);
    setLocation(location);
    setCreatedAt(createdAt);
    setUpdatedAt(updatedAt);
    setContacts({});
    setTeamCode(std::nullopt);
    setIsAdminDevice(false);
    setAdminDeviceID(std::nullopt);
    setTeamMemberDeviceIDs({});
    setIsArchived(false);
}

int Event::metCount() const
{
    int n = 0;
    for (const Contact* c : contacts())
        if (c->statusValue() == Contact::MeetingStatus::met) ++n;
    return n;
}

int Event::targetCount() const
{
    int n = 0;
    for (const Contact* c : contacts())
        if (c->isTarget()) ++n;
    return n;
}

} // namespace qm
