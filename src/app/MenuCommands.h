// The menu bar's own commands: export, find, the five list modes, the Sync
// menu (sync now, pair, reconnect, forget), help, about and the update
// check. Enabling follows the link state, the stored bond (read afresh
// whenever a menu opens or the state changes) and the updater's flag.
#pragma once

#include "views/main/ListMode.h"
#include "app/MenuEnabling.h"

#include <QObject>
#include <array>
#include <functional>

class QAction;
class QMenuBar;

namespace qm {

class CheckForUpdatesViewModel;
class PairingControl;

class MenuCommands : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(ListMode)> setListMode;
        std::function<void()> syncNow;
        std::function<void()> openPairingWindow;
        std::function<void()> openSettings;
        std::function<void()> showHelp;
        std::function<void()> showAbout;
        std::function<void()> checkForUpdates;
        std::function<void()> quit;
    };

    MenuCommands(QMenuBar* bar, PairingControl& pairing, CheckForUpdatesViewModel& updates, Handlers handlers,
                 QObject* parent = nullptr);

    QAction* exportCSV() const { return exportCSV_; }
    QAction* find() const { return find_; }
    QAction* listMode(ListMode mode) const { return modes_[size_t(mode)]; }
    QAction* syncNow() const { return syncNow_; }
    QAction* pairIPhone() const { return pair_; }
    QAction* reconnect() const { return reconnect_; }
    QAction* forgetPairing() const { return forget_; }
    QAction* help() const { return help_; }
    QAction* about() const { return about_; }
    QAction* checkForUpdates() const { return checkUpdates_; }

    // Works the enabling rules out again (the keychain is read here).
    void refresh();

private:
    PairingControl& pairing_;
    CheckForUpdatesViewModel& updates_;
    Handlers handlers_;
    QAction* exportCSV_;
    QAction* find_;
    std::array<QAction*, 5> modes_{};
    QAction* syncNow_;
    QAction* pair_;
    QAction* reconnect_;
    QAction* forget_;
    QAction* help_;
    QAction* about_;
    QAction* checkUpdates_;
};

} // namespace qm
