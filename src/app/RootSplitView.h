// The root of the main window: the event sidebar, then a column with the
// top bar (mode buttons, search, "Sync Now", status pill) over the list pane
// and, with an event selected and a mode other than the dashboard, the
// detail pane. It owns the window's selection, its key handling, its search
// engine and the search overlay laid over everything.
#pragma once

#include "views/main/WindowKeyHandler.h"
#include "views/main/WindowNavigator.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"

#include <QWidget>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;

namespace qm {

class AppSettings;
class ConnectionStatusPill;
class DetailPane;
class EventSidebar;
class GlobalSearchEngine;
class ListPane;
class PairingControl;
class GlobalSearchOverlay;
class StoreWindowData;
class SyncControl;

class RootSplitView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 1180;
    static constexpr int minimumHeight = 680;
    static constexpr int detailMinimumWidth = 350;

    RootSplitView(StoreWindowData& data, PairingControl& pairing, SyncControl& sync, AppSettings& settings,
                  QWidget* parent = nullptr);
    ~RootSplitView() override;

    WindowSelection& selection() { return selection_; }
    WindowNavigator& navigator() { return navigator_; }
    ViewServices& services() { return services_; }
    EventSidebar* sidebar() const { return sidebar_; }
    ListPane* listPane() const { return listPane_; }
    DetailPane* detailPane() const { return detailPane_; }
    ConnectionStatusPill* statusPill() const { return pill_; }
    QAbstractButton* syncNowButton() const { return syncNow_; }
    QAbstractButton* searchButton() const { return searchButton_; }
    QList<QAbstractButton*> modeButtons() const;
    GlobalSearchOverlay* searchOverlay() const { return searchOverlay_; }
    GlobalSearchEngine& searchEngine() { return *engine_; }

    // The window's own keys (Escape, arrows, and the command keys when no
    // menu takes them first).
    bool handleKeyPress(const KeyPress& press);

Q_SIGNALS:
    void pairRequested();
    void importRequested();
    void settingsRequested();
    void exportRequested(const QUuid& eventID);
    void deleteFailed(const QString& error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void rebuildModeButtons();
    void updatePanes();
    void updateOverlay();
    void runSearch(const QString& text);
    // Tab follows reading order: the sidebar's rows, its footer, the mode
    // buttons, the rest of the top bar, the list, its count bar, the detail.
    // Widgets made later (rebuilt rows, a detail view made on first use) join
    // the end of Qt's focus chain, so the order is set again after a widget
    // is added and before a Tab press that finds it stale.
    void orderTabStops();
    void tabOrderIsStale();

    StoreWindowData& data_;
    PairingControl& pairing_;
    SyncControl& sync_;
    WindowSelection selection_;
    WindowKeyHandler keys_;
    WindowNavigator navigator_;
    ViewServices services_;
    std::unique_ptr<GlobalSearchEngine> engine_;
    EventSidebar* sidebar_;
    QWidget* topBar_;
    QWidget* modePicker_;
    QButtonGroup* modeGroup_;
    QHBoxLayout* modeRow_;
    QAbstractButton* searchButton_;
    QAbstractButton* syncNow_;
    ConnectionStatusPill* pill_;
    QHBoxLayout* panes_;
    ListPane* listPane_;
    QWidget* paneDivider_;
    DetailPane* detailPane_;
    QWidget* backdrop_;
    GlobalSearchOverlay* searchOverlay_;
    bool tabOrderStale_ = false;
};

} // namespace qm
