// The plain list of one mode's items of an event (contacts with a name
// search, companies, opportunities, drafts), shown until the mode's own list
// view takes its place. It follows the store in place and writes the window's
// selection.
#pragma once

#include "views/main/ListPaneRules.h"

#include <QWidget>

class QAbstractItemModel;
class QLineEdit;
class QListView;
class QStringListModel;

class Event;

namespace qm {

class LiveListModel;
struct ViewServices;

class StandInListView : public QWidget {
    Q_OBJECT
public:
    StandInListView(ListPaneRules::Content content, Event* event, ViewServices& services, QWidget* parent = nullptr);

    QListView* list() const { return list_; }
    // The name search of the contacts list; null in the other modes.
    QLineEdit* searchField() const { return search_; }

private:
    void reload();
    void followSelection();
    void selectRow(int row);

    ListPaneRules::Content content_;
    Event* event_;
    ViewServices& services_;
    QLineEdit* search_ = nullptr;
    QListView* list_;
    LiveListModel* records_ = nullptr;
    QStringListModel* companies_ = nullptr;
};

} // namespace qm
