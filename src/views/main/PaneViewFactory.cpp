/*
 * Maps a content kind to the widget that shows it, which keeps the concrete view classes out of
 * the panes' own code. makeListView() covers the list pane, including its two states without a
 * list, and makeDetailView() the detail pane. Both make a new object at each call and remember
 * nothing, so keeping a view and replacing it is the caller's part.
 */
#include "views/main/PaneViewFactory.h"

#include "views/companies/CompanyDetailView.h"
#include "views/companies/CompanyListView.h"
#include "views/contacts/ContactDetailView.h"
#include "views/contacts/ContactListView.h"
#include "views/dashboards/EventDashboardView.h"
#include "views/dashboards/PortfolioDashboardView.h"
#include "views/drafts/DraftDetailView.h"
#include "views/drafts/DraftListView.h"
#include "views/kit/QMEmptyState.h"
#include "views/kit/UnreadText.h"
#include "views/opportunities/OpportunityDetailView.h"
#include "views/opportunities/OpportunityListView.h"

namespace qm {

// event is used only by the dashboard of an event and the four lists, which receive the pointer as
// it is, without a check for null. The other kinds ignore it.
QWidget* PaneViewFactory::makeListView(ListPaneRules::Content content, Event* event, ViewServices& services,
                                       const std::function<void()>& openSettings, QWidget* parent)
{
    using C = ListPaneRules::Content;
    switch (content) {
    case C::NoEvents:
        return new QMEmptyState(ListPaneRules::emptyIcon(), ListPaneRules::emptyTitle(), ListPaneRules::emptyMessage(),
                                QMEmptyState::CTA{ ListPaneRules::emptyAction(), openSettings,
                                                   Symbol::gearshape },
                                parent);
    case C::Unread:
        // No call to action is given, since there is nothing for the user to do here: the message
        // says that the event is read again.
        return new QMEmptyState(ListPaneRules::unreadIcon(), UnreadText::line(), ListPaneRules::unreadMessage(),
                                std::nullopt, parent);
    case C::PortfolioDashboard: return new PortfolioDashboardView(services, parent);
    case C::EventDashboard: return new EventDashboardView(event, services, parent);
    case C::Contacts: return new ContactListView(event, services, parent);
    case C::Companies: return new CompanyListView(event, services, parent);
    case C::Opportunities: return new OpportunityListView(event, services, parent);
    case C::Drafts: return new DraftListView(event, services, parent);
    }
    // Reached only with a value that no case names; the caller then gets no widget.
    return nullptr;
}

// Only the kind of item is known here, not the item itself, so the view made is not yet tied to a
// particular one.
DetailView* PaneViewFactory::makeDetailView(DetailPaneRules::Content content, ViewServices& services, QWidget* parent)
{
    using C = DetailPaneRules::Content;
    switch (content) {
    case C::Contact: return new ContactDetailView(services, parent);
    case C::Company: return new CompanyDetailView(services, parent);
    case C::Opportunity: return new OpportunityDetailView(services, parent);
    case C::Draft: return new DraftDetailView(services, parent);
    // The placeholder has no detail view and ends in the null pointer below.
    case C::Placeholder: break;
    }
    return nullptr;
}

} // namespace qm
