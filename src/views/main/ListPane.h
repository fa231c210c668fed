// The middle column: with an event selected, the current mode's view of it
// with a count bar below (every mode but the dashboard); with none, the
// portfolio or, when no active event exists, the empty state that leads to
// the settings. The view of an event and mode is made once and kept while
// they stay: store changes reach it in place, so its search, filters, scroll
// position and focus survive every write.
#pragma once

#include "views/main/ListPaneRules.h"

#include <QUuid>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace qm {

class Event;
struct ViewServices;

class ListPane : public QWidget {
    Q_OBJECT
public:
    // Beside the detail pane the list is 350 to 550 points wide and opens
    // at 450; alone it takes the whole column.
    static constexpr int minimumWidthBesideDetail = 350;
    static constexpr int idealWidth = 450;
    static constexpr int maximumWidthBesideDetail = 550;

    ListPane(ViewServices& services, QWidget* parent = nullptr);

    ListPaneRules::Content content() const { return content_; }
    QWidget* contentWidget() const { return contentWidget_; }
    QWidget* countBar() const { return countBar_; }
    QString countText() const;
    QAbstractButton* exportButton() const { return exportButton_; }
    QSize sizeHint() const override;
    // How many views the pane has made so far (each change of event, mode
    // or content kind makes one).
    int viewsMade() const { return viewsMade_; }

    // Follows the selection and the store: a new view only when the
    // content kind or the event changes, then the count bar.
    void refresh();

Q_SIGNALS:
    void exportRequested(const QUuid& eventID);
    void settingsRequested();

private:
    void updateCountBar();
    static qint64 countOf(Event* event, ListMode mode);

    ViewServices& services_;
    QVBoxLayout* layout_;
    QWidget* contentWidget_ = nullptr;
    QWidget* countBar_;
    QLabel* countLabel_;
    QAbstractButton* exportButton_;
    ListPaneRules::Content content_ = ListPaneRules::Content::NoEvents;
    std::optional<QUuid> shownEvent_;
    Event* shownRecord_ = nullptr; // the shown event's record (its view holds it too)
    int viewsMade_ = 0;
    bool unread_ = false; // what the pane shows or counts rests on a read that failed
};

} // namespace qm
