/*
 * Fills a new event and counts its contacts by status or target flag. Each count takes one of two
 * paths: a query through the event's context, or a loop over the contact list when the event has
 * no usable context.
 */
#include "model/Event.h"

#include "model/Contact.h"
#include "model/Opportunity.h"
#include "model/SavedReport.h"
#include "platform/store/ModelContext.h"

namespace qm {

QM_RECORD_DEFINE(Event, QM_EVENT_PROPERTIES)

Event::Event(const QUuid& id, const QString& name, const std::optional<QDateTime>& eventDate,
             const std::optional<QDateTime>& startDate, const std::optional<QDateTime>& endDate,
             const std::optional<QString>& location, const QDateTime& createdAt, const QDateTime& updatedAt)
    : Event()
{
    // The default constructor has already run, so what is not set here, such as euResidency, keeps
    // its declared default.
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

// An event in a context is counted in SQL (unsaved changes included); one
// that is in none, or deleted, counts the contacts its list still holds.
int Event::metCount() const
{
    // The query compares the stored text with "met" while the loop below compares the enumeration,
    // so a change to that raw value must be made here too.
    if (ModelContext* ctx = isDeleted() ? nullptr : modelContext())
        return ctx->fetchCount(FetchDescriptor<Contact>{ {}, {}, std::nullopt,
                                                         Contact::eventKey == this && Contact::statusKey == QStringLiteral("met") });
    int n = 0;
    for (const Contact* c : contacts())
        if (c->statusValue() == Contact::MeetingStatus::met) ++n;
    return n;
}

// Chooses its path as metCount does, but tests the isTarget flag.
int Event::targetCount() const
{
    if (ModelContext* ctx = isDeleted() ? nullptr : modelContext())
        return ctx->fetchCount(FetchDescriptor<Contact>{ {}, {}, std::nullopt, Contact::eventKey == this && Contact::isTargetKey == true });
    int n = 0;
    for (const Contact* c : contacts())
        if (c->isTarget()) ++n;
    return n;
}

} // namespace qm
