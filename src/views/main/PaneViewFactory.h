// Makes the views that the list pane and the detail pane place: one list view
// for each event and mode (or the portfolio, or the empty state), one detail
// view for each kind of item. The panes keep what this makes until the event,
// the mode or the kind changes.
#pragma once

#include "views/main/DetailPaneRules.h"
#include "views/main/ListPaneRules.h"

#include <functional>

class QWidget;

namespace qm {

class Event;

class DetailView;
struct ViewServices;

namespace PaneViewFactory {

// The list pane's content for an event (none for the portfolio and the
// empty state). The empty state's call to action runs openSettings.
QWidget* makeListView(ListPaneRules::Content content, Event* event, ViewServices& services,
                      const std::function<void()>& openSettings, QWidget* parent);

// The detail view of one kind of item; never called for the placeholder.
DetailView* makeDetailView(DetailPaneRules::Content content, ViewServices& services, QWidget* parent);

} // namespace PaneViewFactory

} // namespace qm
