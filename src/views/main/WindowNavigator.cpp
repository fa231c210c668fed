/*
 * Carries out a navigation request as changes to the shared WindowSelection. Requests for a
 * contact, a company, an opportunity or a draft with an event hand a closure to navigateToEvent,
 * which runs it at once or after the event has changed; the other requests set the selection
 * directly. Lookups go through WindowDataSource and can fail, and a failed read is not taken to
 * mean that the item is gone: the step that needed it is dropped.
 */
#include "views/main/WindowNavigator.h"

#include <QPointer>
#include <QTimer>

namespace qm {

WindowNavigator::WindowNavigator(WindowSelection& selection, const WindowDataSource& data)
    : selection_(selection), data_(data)
{
}

void WindowNavigator::navigateToEvent(const QUuid& eventID, std::function<void()> action)
{
    // An empty selection equals no id, so without a selected event the code goes on to the check
    // below.
    if (selection_.selectedEvent() == eventID) {
        action();
        return;
    }
    // Unread, the event is not known to be active: the selection stays.
    const StoreRead<bool> active = data_.isActiveEvent(eventID);
    if (active.failed() || !active.value()) return;
    selection_.setSelectedEvent(eventID);
    // The selection is the timer's context object: if it is destroyed within the 100 ms, the
    // action is dropped.
    QTimer::singleShot(eventChangeDelayMsec, &selection_, std::move(action));
}

void WindowNavigator::handleNavigation(const NavigationIntent& intent)
{
    switch (intent.kind()) {
    case NavigationIntent::Kind::contact: navigateToContact(intent.eventID(), intent.contactID()); break;
    case NavigationIntent::Kind::company: navigateToCompany(intent.eventID(), intent.companyName()); break;
    case NavigationIntent::Kind::opportunity: navigateToOpportunity(intent.eventID(), intent.opportunityID()); break;
    case NavigationIntent::Kind::draft: navigateToDraft(intent.draftID()); break;
    case NavigationIntent::Kind::event: navigateToEventDashboard(intent.eventID()); break;
    }
}

void WindowNavigator::navigateToContact(const QUuid& eventID, const QUuid& contactID)
{
    selection_.closeGlobalSearch();
    // The id is copied into the closure, since the caller's reference may be gone when the timer
    // fires.
    navigateToEvent(eventID, [this, contactID] {
        // Read again when the closure runs, because another event may have been chosen during the
        // delay.
        const auto event = selection_.selectedEvent();
        if (!event) {
            selection_.setListMode(ListMode::Contacts);
            return;
        }
        // Contacts that could not be read do not say the contact is gone:
        // the mode and the selection stay as they are.
        const StoreRead<QVector<ContactEntry>> contacts = data_.contactsOf(*event);
        if (contacts.failed()) return;
        selection_.setListMode(ListMode::Contacts);
        std::optional<QUuid> found;
        for (const auto& c : contacts.value())
            if (c.id == contactID) {
                found = c.id;
                break;
            }
        // No match stores none, which clears a contact selected earlier.
        selection_.setSelectedContact(found);
    });
}

void WindowNavigator::navigateToCompany(const QUuid& eventID, const QString& companyName)
{
    selection_.closeGlobalSearch();
    navigateToEvent(eventID, [this, companyName] {
        selection_.setListMode(ListMode::Companies);
        // The name is selected as given, without looking it up among the event's companies.
        selection_.setSelectedCompany(companyName);
    });
}

void WindowNavigator::navigateToOpportunity(const QUuid& eventID, const QUuid& opportunityID)
{
    selection_.closeGlobalSearch();
    navigateToEvent(eventID, [this, opportunityID] {
        const auto event = selection_.selectedEvent();
        if (!event) {
            selection_.setListMode(ListMode::Opportunities);
            return;
        }
        const StoreRead<QVector<OpportunityEntry>> opportunities = data_.opportunitiesOf(*event);
        if (opportunities.failed()) return;
        selection_.setListMode(ListMode::Opportunities);
        std::optional<QUuid> found;
        for (const auto& o : opportunities.value())
            if (o.id == opportunityID) {
                found = o.id;
                break;
            }
        selection_.setSelectedOpportunity(found);
    });
}

void WindowNavigator::navigateToDraft(const QUuid& draftID)
{
    selection_.closeGlobalSearch();
    const StoreRead<std::optional<DraftEntry>> read = data_.draft(draftID);
    if (read.failed() || !read.value()) return;
    const std::optional<DraftEntry>& draft = read.value();
    auto show = [this, draftID] {
        selection_.setListMode(ListMode::Drafts);
        selection_.setSelectedDraft(draftID);
    };
    // A draft with an event is shown only if that event is already selected or active; one without
    // an event leaves the selected event alone.
    if (draft->eventID)
        navigateToEvent(*draft->eventID, show);
    else
        show();
}

void WindowNavigator::navigateToEventDashboard(const QUuid& eventID)
{
    selection_.closeGlobalSearch();
    const StoreRead<bool> active = data_.isActiveEvent(eventID);
    if (active.failed() || !active.value()) return;
    selection_.setSelectedEvent(eventID);
    // Needed when the event was already selected: setSelectedEvent then returns early and leaves
    // the mode as it was.
    selection_.setListMode(ListMode::Dashboard);
}

void WindowNavigator::handleNavigateToDraftRequest(const QVariantMap& userInfo)
{
    const QVariant v = userInfo.value(QStringLiteral("draftID"));
    QUuid id;
    if (v.metaType() == QMetaType::fromType<QUuid>())
        id = v.value<QUuid>();
    else if (v.metaType() == QMetaType::fromType<QString>())
        id = QUuid::fromString(v.toString());
    // A missing entry, a value of another type and a string that is no UUID all end here as the
    // null id.
    if (id.isNull()) return;
    const StoreRead<std::optional<DraftEntry>> draft = data_.draft(id);
    if (draft.failed() || !draft.value()) return;
    selection_.setListMode(ListMode::Drafts);
    selection_.setSelectedDraft(id);
}

} // namespace qm
