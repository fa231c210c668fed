// The main window's selection and its rules: the selected event, the list
// mode, the four item selections (by identifier; a company by its name) and
// the search overlay's flag and text. Choosing another event clears the item
// selections and returns to the dashboard; leaving the companies or drafts
// mode clears that mode's selection.
#pragma once

#include "views/main/ListMode.h"

#include <QObject>
#include <QUuid>
#include <QVector>
#include <optional>

namespace qm {

class WindowSelection : public QObject {
    Q_OBJECT
public:
    explicit WindowSelection(QObject* parent = nullptr);

    std::optional<QUuid> selectedEvent() const { return event_; }
    ListMode listMode() const { return mode_; }
    std::optional<QUuid> selectedContact() const { return contact_; }
    std::optional<QString> selectedCompany() const { return company_; }
    std::optional<QUuid> selectedOpportunity() const { return opportunity_; }
    std::optional<QUuid> selectedDraft() const { return draft_; }
    bool showGlobalSearch() const { return showSearch_; }
    QString globalSearchText() const { return searchText_; }

    void setSelectedEvent(const std::optional<QUuid>& event);
    void setListMode(ListMode mode);
    void setSelectedContact(const std::optional<QUuid>& contact);
    void setSelectedCompany(const std::optional<QString>& company);
    void setSelectedOpportunity(const std::optional<QUuid>& opportunity);
    void setSelectedDraft(const std::optional<QUuid>& draft);
    void setShowGlobalSearch(bool show);
    void toggleGlobalSearch() { setShowGlobalSearch(!showSearch_); }
    void setGlobalSearchText(const QString& text);

    // Clears contact, company, opportunity and draft; keeps event and mode.
    void clearItemSelections();
    // Hides the overlay, empties its text and asks for the engine to be
    // cleared (searchCleared).
    void closeGlobalSearch();

    // The modes the picker offers: all five with an event selected, else
    // all but Drafts.
    QVector<ListMode> availableModes() const;
    bool isModeEnabled(ListMode mode) const;
    // The detail pane stands beside the list pane only with an event
    // selected and a mode other than the dashboard.
    bool showsDetailPane() const;

Q_SIGNALS:
    void selectedEventChanged();
    void listModeChanged();
    void itemSelectionChanged();
    // Once per change of the event, the mode or an item selection, after the
    // specific signals above and with the whole new state in place. The
    // panes follow this one, so one change lays them out once.
    void selectionChanged();
    void globalSearchChanged();
    void globalSearchTextChanged(const QString& text);
    void searchCleared();

private:
    std::optional<QUuid> event_;
    ListMode mode_ = ListMode::Dashboard;
    std::optional<QUuid> contact_;
    std::optional<QString> company_;
    std::optional<QUuid> opportunity_;
    std::optional<QUuid> draft_;
    bool showSearch_ = false;
    QString searchText_;
};

} // namespace qm
