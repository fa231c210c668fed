/*
 * Holds the selection state and announces its changes. Each setter returns early when nothing
 * changes, puts the new state in place and only then emits, with selectionChanged last for the
 * event, the mode and the items. The search overlay has signals of its own and does not touch
 * selectionChanged.
 */
#include "views/main/WindowSelection.h"

namespace qm {

WindowSelection::WindowSelection(QObject* parent) : QObject(parent) {}

void WindowSelection::setSelectedEvent(const std::optional<QUuid>& event)
{
    // Choosing the selected event again keeps its mode and items.
    if (event_ == event) return;
    // The whole new state is in place before anyone hears of it, so the
    // panes lay themselves out once, never with the previous event's items.
    const bool hadItems = contact_ || company_ || opportunity_ || draft_;
    // Both flags are taken before the reset, which would otherwise hide what there was to
    // announce.
    const bool modeChanges = mode_ != ListMode::Dashboard;
    event_ = event;
    contact_.reset();
    company_.reset();
    opportunity_.reset();
    draft_.reset();
    mode_ = ListMode::Dashboard;
    Q_EMIT selectedEventChanged();
    if (hadItems) Q_EMIT itemSelectionChanged();
    if (modeChanges) Q_EMIT listModeChanged();
    Q_EMIT selectionChanged();
}

void WindowSelection::setListMode(ListMode mode)
{
    if (mode_ == mode) return;
    const ListMode leaving = mode_;
    mode_ = mode;
    // Contact and opportunity selections outlive a change of mode. Leaving Drafts with a draft
    // selected emits itemSelectionChanged, listModeChanged and one selectionChanged.
    if (leaving == ListMode::Companies && company_) {
        company_.reset();
        Q_EMIT itemSelectionChanged();
    } else if (leaving == ListMode::Drafts && draft_) {
        draft_.reset();
        Q_EMIT itemSelectionChanged();
    }
    Q_EMIT listModeChanged();
    Q_EMIT selectionChanged();
}

void WindowSelection::setSelectedContact(const std::optional<QUuid>& contact)
{
    if (contact_ == contact) return;
    contact_ = contact;
    Q_EMIT itemSelectionChanged();
    Q_EMIT selectionChanged();
}

void WindowSelection::setSelectedCompany(const std::optional<QString>& company)
{
    // Names are compared exactly, so going from "Acme" to "ACME" counts as a change.
    if (company_ == company) return;
    company_ = company;
    Q_EMIT itemSelectionChanged();
    Q_EMIT selectionChanged();
}

void WindowSelection::setSelectedOpportunity(const std::optional<QUuid>& opportunity)
{
    if (opportunity_ == opportunity) return;
    opportunity_ = opportunity;
    Q_EMIT itemSelectionChanged();
    Q_EMIT selectionChanged();
}

void WindowSelection::setSelectedDraft(const std::optional<QUuid>& draft)
{
    if (draft_ == draft) return;
    draft_ = draft;
    Q_EMIT itemSelectionChanged();
    Q_EMIT selectionChanged();
}

void WindowSelection::setShowGlobalSearch(bool show)
{
    if (showSearch_ == show) return;
    showSearch_ = show;
    Q_EMIT globalSearchChanged();
}

void WindowSelection::setGlobalSearchText(const QString& text)
{
    // A null and an empty QString compare equal, so emptying an empty text emits nothing.
    if (searchText_ == text) return;
    searchText_ = text;
    Q_EMIT globalSearchTextChanged(text);
}

void WindowSelection::clearItemSelections()
{
    const bool any = contact_ || company_ || opportunity_ || draft_;
    contact_.reset();
    company_.reset();
    opportunity_.reset();
    draft_.reset();
    if (!any) return;
    Q_EMIT itemSelectionChanged();
    Q_EMIT selectionChanged();
}

void WindowSelection::closeGlobalSearch()
{
    setShowGlobalSearch(false);
    setGlobalSearchText(QString());
    // Emitted even when the overlay was already closed and its text empty.
    Q_EMIT searchCleared();
}

QVector<ListMode> WindowSelection::availableModes() const
{
    QVector<ListMode> modes;
    for (ListMode m : allListModes)
        if (event_ || m != ListMode::Drafts) modes.append(m);
    return modes;
}

// Without an event the picker still offers modes that are not enabled: availableModes leaves out
// Drafts alone, while only the dashboard passes here.
bool WindowSelection::isModeEnabled(ListMode mode) const { return event_.has_value() || mode == ListMode::Dashboard; }

bool WindowSelection::showsDetailPane() const { return event_.has_value() && mode_ != ListMode::Dashboard; }

} // namespace qm
