// Moves the main window's selection to what a chosen search result or a
// "show this draft" request points at. When the event changes, the event is
// selected at once (which resets the mode to the dashboard) and the mode and
// item follow 0.1 seconds later.
#pragma once

#include "views/main/WindowDataSource.h"
#include "views/main/WindowSelection.h"
#include "services/NavigationIntent.h"

#include <QVariantMap>
#include <functional>

namespace qm {

class WindowNavigator {
public:
    static constexpr int eventChangeDelayMsec = 100;

    WindowNavigator(WindowSelection& selection, const WindowDataSource& data);

    // A chosen search result; dispatches to the operations below.
    void handleNavigation(const NavigationIntent& intent);

    // Each first closes the search overlay.
    void navigateToContact(const QUuid& eventID, const QUuid& contactID);
    void navigateToCompany(const QUuid& eventID, const QString& companyName);
    void navigateToOpportunity(const QUuid& eventID, const QUuid& opportunityID);
    void navigateToDraft(const QUuid& draftID);
    void navigateToEventDashboard(const QUuid& eventID);

    // Selects the event (when it is active) and runs the action: at once when
    // it is already selected, else after the delay. Unknown events drop it.
    void navigateToEvent(const QUuid& eventID, std::function<void()> action);

    // The "com.quillmere.navigateToDraft" request: switches to the drafts
    // mode and selects the draft named by userInfo["draftID"]; the event
    // stays. Anything else is ignored.
    void handleNavigateToDraftRequest(const QVariantMap& userInfo);

private:
    WindowSelection& selection_;
    const WindowDataSource& data_;
};

} // namespace qm
