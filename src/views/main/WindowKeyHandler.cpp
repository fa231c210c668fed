/*
 * Turns key presses into changes of the window's selection: opening the search, clearing, stepping
 * through a list or switching the list mode. handleKeyPress returns true when the press was taken
 * and false when it is left to others. Arrow keys go to moveSelection, which reads the current
 * mode's list afresh, finds the selected item in it and lets SelectionStepper choose the next row.
 */
#include "views/main/WindowKeyHandler.h"

namespace qm {

namespace {
// The command key of the shortcuts is Ctrl here; a held Shift changes the
// characters typed, so it does not count as the plain letter or digit.
bool isCommand(const KeyPress& p, int key)
{
    return p.key == key && (p.modifiers & Qt::ControlModifier) && !(p.modifiers & Qt::ShiftModifier);
}
} // namespace

WindowKeyHandler::WindowKeyHandler(WindowSelection& selection, const WindowDataSource& data)
    : selection_(selection), data_(data)
{
}

bool WindowKeyHandler::handleKeyPress(const KeyPress& press)
{
    // Tested before the check for an open search, so that the same keys can also close it.
    if (isCommand(press, Qt::Key_K)) {
        selection_.toggleGlobalSearch();
        return true;
    }
    // While the search is open, Escape, the arrows and the digits are left alone and the selection
    // behind it stays as it was.
    if (selection_.showGlobalSearch()) return false;
    if (press.key == Qt::Key_Escape) {
        selection_.clearItemSelections();
        return true;
    }
    if (press.key == Qt::Key_Down) return moveSelection(StepDirection::Down);
    if (press.key == Qt::Key_Up) return moveSelection(StepDirection::Up);
    for (int i = 0; i < int(allListModes.size()); ++i) {
        // Qt numbers the digit keys in sequence, so Ctrl+1 (i = 0) picks the first mode and Ctrl+3
        // (i = 2) the third. This holds for at most nine modes.
        if (isCommand(press, Qt::Key_1 + i)) {
            selection_.setListMode(allListModes[size_t(i)]);
            return true;
        }
    }
    return false;
}

bool WindowKeyHandler::moveSelection(StepDirection direction)
{
    const auto event = selection_.selectedEvent();
    if (!event) return false;
    switch (selection_.listMode()) {
    case ListMode::Dashboard:
    case ListMode::Drafts:
        return false;
    // A list that could not be read takes the press and steps nowhere: the
    // selection stays, and the store notice says what could not be read.
    case ListMode::Contacts: {
        const StoreRead<QVector<ContactEntry>> contacts = data_.contactsOf(*event);
        if (contacts.failed()) return true;
        const QVector<QUuid> order = SelectionStepper::contactOrder(contacts.value());
        // An empty list leaves the press untaken and also keeps the indexing below from running
        // without a row.
        if (order.isEmpty()) return false;
        // Stays empty when nothing is selected or the selected contact has left the list, so step
        // is never given indexOf's -1.
        std::optional<int> at;
        if (const auto c = selection_.selectedContact()) {
            const auto i = order.indexOf(*c);
            if (i >= 0) at = int(i);
        }
        selection_.setSelectedContact(order[SelectionStepper::step(at, int(order.size()), direction)]);
        return true;
    }
    case ListMode::Companies: {
        const StoreRead<QVector<ContactEntry>> contacts = data_.contactsOf(*event);
        if (contacts.failed()) return true;
        const QStringList order = SelectionStepper::companyOrder(contacts.value());
        if (order.isEmpty()) return false;
        std::optional<int> at;
        // A company is selected by its text, not by an identifier, so its place is found by
        // comparing texts.
        if (const auto c = selection_.selectedCompany()) {
            const auto i = order.indexOf(*c);
            if (i >= 0) at = int(i);
        }
        selection_.setSelectedCompany(order[SelectionStepper::step(at, int(order.size()), direction)]);
        return true;
    }
    case ListMode::Opportunities: {
        const StoreRead<QVector<OpportunityEntry>> opportunities = data_.opportunitiesOf(*event);
        if (opportunities.failed()) return true;
        const QVector<QUuid> order = SelectionStepper::opportunityOrder(opportunities.value());
        if (order.isEmpty()) return false;
        std::optional<int> at;
        if (const auto o = selection_.selectedOpportunity()) {
            const auto i = order.indexOf(*o);
            if (i >= 0) at = int(i);
        }
        selection_.setSelectedOpportunity(order[SelectionStepper::step(at, int(order.size()), direction)]);
        return true;
    }
    }
    return false;
}

} // namespace qm
