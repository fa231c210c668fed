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
    if (selection_.selectedEvent() == eventID) {
        action();
        return;
    }
    if (!data_.isActiveEvent(eventID)) return;
    selection_.setSelectedEvent(eventID);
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
    navigateToEvent(eventID, [this, contactID] {
        selection_.setListMode(ListMode::Contacts);
        const auto event = selection_.selectedEvent();
        if (!event) return;
        std::optional<QUuid> found;
        for (const auto& c : data_.contactsOf(*event))
            if (c.id == contactID) {
                found = c.id;
                break;
            }
        selection_.setSelectedContact(found);
    });
}

void WindowNavigator::navigateToCompany(const QUuid& eventID, const QString& companyName)
{
    selection_.closeGlobalSearch();
    navigateToEvent(eventID, [this, companyName] {
        selection_.setListMode(ListMode::Companies);
        selection_.setSelectedCompany(companyName);
    });
}

void WindowNavigator::navigateToOpportunity(const QUuid& eventID, const QUuid& opportunityID)
{
    selection_.closeGlobalSearch();
    navigateToEvent(eventID, [this, opportunityID] {
        selection_.setListMode(ListMode::Opportunities);
        const auto event = selection_.selectedEvent();
        if (!event) return;
        std::optional<QUuid> found;
        for (const auto& o : data_.opportunitiesOf(*event))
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
    const auto draft = data_.draft(draftID);
    if (!draft) return;
    auto show = [this, draftID] {
        selection_.setListMode(ListMode::Drafts);
        selection_.setSelectedDraft(draftID);
    };
    if (draft->eventID)
        navigateToEvent(*draft->eventID, show);
    else
        show();
}

void WindowNavigator::navigateToEventDashboard(const QUuid& eventID)
{
    selection_.closeGlobalSearch();
    if (!data_.isActiveEvent(eventID)) return;
    selection_.setSelectedEvent(eventID);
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
    if (id.isNull()) return;
    if (!data_.draft(id)) return;
    selection_.setListMode(ListMode::Drafts);
    selection_.setSelectedDraft(id);
}

} // namespace qm
