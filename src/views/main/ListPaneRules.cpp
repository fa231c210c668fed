/*
 * Holds the decisions behind the list pane as functions without state, so that the pane only has
 * to place what they return. content() picks the kind of view and showsCountBar() tells whether a
 * bar belongs under it. The two counting functions supply numbers for countText(), which words
 * them for the mode.
 */
#include "views/main/ListPaneRules.h"

#include "views/kit/CompanyKey.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>
#include <QSet>

namespace qm {

namespace {
constexpr TextContext trListPane{ "ListPane" };
} // namespace

ListPaneRules::Content ListPaneRules::content(bool eventSelected, ListMode mode, qint64 activeEventCount,
                                              bool eventExists)
{
    // Only the dashboard mode looks at eventExists. With a deleted event still selected and 3
    // active events it gives the portfolio, with 0 active events NoEvents, while the Contacts mode
    // still gives Contacts. Unread is never returned here, so the caller has to set it by itself.
    if (!eventSelected || (mode == ListMode::Dashboard && !eventExists))
        return activeEventCount > 0 ? Content::PortfolioDashboard : Content::NoEvents;
    switch (mode) {
    case ListMode::Dashboard: return Content::EventDashboard;
    case ListMode::Contacts: return Content::Contacts;
    case ListMode::Companies: return Content::Companies;
    case ListMode::Opportunities: return Content::Opportunities;
    case ListMode::Drafts: return Content::Drafts;
    }
    return Content::EventDashboard;
}

bool ListPaneRules::showsCountBar(bool eventSelected, ListMode mode) { return eventSelected && mode != ListMode::Dashboard; }

qint64 ListPaneRules::companyCount(const QStringList& companyTexts)
{
    // Keys are counted, not texts: five texts with the keys a, a, b, empty and b give 2.
    QSet<QString> distinct;
    for (const QString& c : companyTexts) {
        QString key = companyKeyOf(c);
        if (!key.isEmpty()) distinct.insert(std::move(key));
    }
    return distinct.size();
}

qint64 ListPaneRules::draftCount(const QVector<DraftOwner>& drafts, const QUuid& eventID)
{
    qint64 n = 0;
    // contactEventID is optional, and an optional without a value equals no id, so a contact
    // without an event is never counted.
    for (const auto& d : drafts)
        if (d.hasContact && !d.contactDeleted && d.contactEventID == eventID) ++n;
    return n;
}

QString ListPaneRules::countText(ListMode mode, qint64 n, bool eventDeleted)
{
    // A deleted event gives no text in any mode, whatever n is.
    if (eventDeleted) return {};
    switch (mode) {
    case ListMode::Dashboard: return {};
    case ListMode::Contacts: return trListPane("%1 contacts").arg(n);
    case ListMode::Companies: return trListPane("%1 companies").arg(n);
    case ListMode::Opportunities: return trListPane("%1 opportunities").arg(n);
    case ListMode::Drafts: return trListPane("%1 drafts").arg(n);
    }
    return {};
}

QString ListPaneRules::emptyTitle() { return trListPane("No events yet"); }
QString ListPaneRules::emptyMessage()
{
    return trListPane("Pair your iPhone in Settings, then capture contacts at your next event. Your data will appear here.");
}
QString ListPaneRules::emptyAction() { return trListPane("Open Settings"); }

QString ListPaneRules::unreadMessage()
{
    return trListPane("The event could not be read from the store. It is read again as soon as the store answers.");
}

} // namespace qm
