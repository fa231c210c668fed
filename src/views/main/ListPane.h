// The middle column: with an event selected, the current mode's view of it
// with a count bar below (every mode but the dashboard); with none, the
// portfolio or, when no active event exists, the empty state that leads to
// the settings. Until the lists of the later views exist, each mode shows a
// plain list of the event's items that writes the window's selection.
#pragma once

#include "views/main/ListPaneRules.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QListWidget;
class QVBoxLayout;

namespace qm {

class StoreWindowData;
class WindowSelection;

class ListPane : public QWidget {
    Q_OBJECT
public:
    ListPane(WindowSelection& selection, StoreWindowData& data, QWidget* parent = nullptr);

    ListPaneRules::Content content() const { return content_; }
    QWidget* contentWidget() const { return contentWidget_; }
    QWidget* countBar() const { return countBar_; }
    QString countText() const;
    QAbstractButton* exportButton() const { return exportButton_; }
    // The plain item list of a list mode; null otherwise.
    QListWidget* itemList() const { return itemList_; }

    void refresh();

Q_SIGNALS:
    void exportRequested(const QUuid& eventID);
    void settingsRequested();

private:
    void rebuildContent();
    void updateCountBar();
    void syncListSelection();

    WindowSelection& selection_;
    StoreWindowData& data_;
    QVBoxLayout* layout_;
    QWidget* contentWidget_ = nullptr;
    QListWidget* itemList_ = nullptr;
    QWidget* countBar_;
    QLabel* countLabel_;
    QAbstractButton* exportButton_;
    ListPaneRules::Content content_ = ListPaneRules::Content::NoEvents;
    std::optional<QUuid> shownEvent_;
    bool contentValid_ = false;
    bool refreshQueued_ = false;
};

} // namespace qm
