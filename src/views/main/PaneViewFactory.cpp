#include "views/main/PaneViewFactory.h"

#include "views/companies/CompanyDetailView.h"
#include "views/companies/CompanyListView.h"
#include "views/kit/QMEmptyState.h"
#include "views/main/StandInDashboard.h"
#include "views/main/StandInDetailView.h"
#include "views/main/StandInListView.h"
#include "views/opportunities/OpportunityDetailView.h"
#include "views/opportunities/OpportunityListView.h"

namespace qm {

QWidget* PaneViewFactory::makeListView(ListPaneRules::Content content, Event* event, ViewServices& services,
                                       const std::function<void()>& openSettings, QWidget* parent)
{
    using C = ListPaneRules::Content;
    switch (content) {
    case C::NoEvents:
        return new QMEmptyState(ListPaneRules::emptyIcon(), ListPaneRules::emptyTitle(), ListPaneRules::emptyMessage(),
                                QMEmptyState::CTA{ ListPaneRules::emptyAction(), openSettings,
                                                   QStringLiteral("gearshape") },
                                parent);
    case C::PortfolioDashboard: return new StandInDashboard(nullptr, services, parent);
    case C::EventDashboard: return new StandInDashboard(event, services, parent);
    case C::Contacts: return new StandInListView(content, event, services, parent);
    case C::Companies: return new CompanyListView(event, services, parent);
    case C::Opportunities: return new OpportunityListView(event, services, parent);
    case C::Drafts: return new StandInListView(content, event, services, parent);
    }
    return nullptr;
}

DetailView* PaneViewFactory::makeDetailView(DetailPaneRules::Content content, ViewServices& services, QWidget* parent)
{
    using C = DetailPaneRules::Content;
    switch (content) {
    case C::Contact: return new StandInDetailView(content, services, parent);
    case C::Company: return new CompanyDetailView(services, parent);
    case C::Opportunity: return new OpportunityDetailView(services, parent);
    case C::Draft: return new StandInDetailView(content, services, parent);
    case C::Placeholder: break;
    }
    return nullptr;
}

} // namespace qm
