// What the list pane shows: the portfolio, the empty state or the current
// mode's list, whether the count bar and its "Export" button are shown, and
// the count text of each mode.
#pragma once

#include "views/kit/SymbolTable.h"

#include "views/main/ListMode.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>
#include <optional>

namespace qm {

struct ListPaneRules {
    // Unread: the selected event could not be read (no view of it can be made).
    enum class Content { PortfolioDashboard, NoEvents, EventDashboard, Contacts, Companies, Opportunities, Drafts, Unread };

    // A selected event that no longer exists (deleted by a sync or an MCP
    // tool) has no dashboard: in the dashboard mode the pane shows what it
    // shows with no event selected.
    static Content content(bool eventSelected, ListMode mode, qint64 activeEventCount, bool eventExists = true);
    static bool showsCountBar(bool eventSelected, ListMode mode);
    static bool showsExportButton(ListMode mode) { return mode == ListMode::Contacts; }

    // The companies the company list shows: distinct non-empty company keys.
    static qint64 companyCount(const QStringList& companyTexts);

    struct DraftOwner {
        bool hasContact = false;
        bool contactDeleted = false;
        std::optional<QUuid> contactEventID;
    };
    // Drafts whose contact exists and belongs to the event; every status.
    static qint64 draftCount(const QVector<DraftOwner>& drafts, const QUuid& eventID);

    // The count bar's text; empty for the dashboard or a deleted event.
    static QString countText(ListMode mode, qint64 n, bool eventDeleted = false);

    // The empty state shown with no event selected and no active event.
    static Symbol emptyIcon() { return Symbol::calendarBadgePlus; }
    static QString emptyTitle();
    static QString emptyMessage();
    static QString emptyAction();
    // The state shown while the selected event could not be read.
    static Symbol unreadIcon() { return Symbol::exclamationmarkTriangle; }
    static QString unreadMessage();
};

} // namespace qm
