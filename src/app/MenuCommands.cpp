/*
 * Fills the menu bar once, in the constructor, and keeps the actions whose state or identity is
 * needed later. A triggered action takes one of three paths: a handler supplied by the caller, a
 * posted notification, or a direct call on the pairing control. Enabling is worked out in
 * refresh() alone, which runs at the end of construction, when a menu is about to show, and when
 * the link state or the updater's flag changes.
 */
#include "app/MenuCommands.h"

#include "views/handles/CheckForUpdatesViewModel.h"
#include "views/kit/NotificationCenter.h"
#include "views/handles/PairingControl.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace qm {

MenuCommands::MenuCommands(QMenuBar* bar, PairingControl& pairing, CheckForUpdatesViewModel& updates,
                           Handlers handlers, QObject* parent)
    : QObject(parent), pairing_(pairing), updates_(updates), handlers_(std::move(handlers))
{
    // Wraps a handler so that an unset one makes the item do nothing, since calling an empty
    // std::function throws. The handler is copied into the action here, so changing handlers_
    // afterwards would not affect these items.
    auto call = [](const std::function<void()>& f) {
        return [f] {
            if (f) f();
        };
    };

    QMenu* file = bar->addMenu(tr("&File"));
    exportCSV_ = file->addAction(tr("Export CSV..."), this, [] {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(triggerCSVExportNotification));
    });
    exportCSV_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    file->addSeparator();
    QAction* settings = file->addAction(tr("Settings..."), this, call(handlers_.openSettings));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // On macOS the role moves the item into the application menu, whatever menu it was added to.
    settings->setMenuRole(QAction::PreferencesRole);
    QAction* quit = file->addAction(tr("Quit"), this, call(handlers_.quit));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);

    QMenu* edit = bar->addMenu(tr("&Edit"));
    find_ = edit->addAction(tr("Find\u2026"), this, [] {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(toggleGlobalSearchNotification));
    });
    find_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));

    QMenu* view = bar->addMenu(tr("&View"));
    view->addSeparator();
    for (ListMode m : allListModes) {
        QAction* a = view->addAction(listModeTitle(m), this, [this, m] {
            // Looked up in handlers_ at each trigger, unlike the handlers wrapped by call().
            if (handlers_.setListMode) handlers_.setListMode(m);
        });
        // The mode's numeric value picks the digit: value 0 gives Ctrl+1 and value 4 gives Ctrl+5.
        // The same value indexes modes_, so the values must stay within 0 to 4, and reordering the
        // enum moves the shortcuts.
        a->setShortcut(QKeySequence(Qt::CTRL | (Qt::Key_1 + int(m))));
        modes_[size_t(m)] = a;
    }

    QMenu* sync = bar->addMenu(tr("Sync"));
    syncNow_ = sync->addAction(tr("Sync Now"), this, call(handlers_.syncNow));
    syncNow_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    sync->addSeparator();
    pair_ = sync->addAction(tr("Pair iPhone..."), this, call(handlers_.openPairingWindow));
    pair_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    reconnect_ = sync->addAction(tr("Reconnect"), this, [this] { pairing_.reconnect(); });
    sync->addSeparator();
    // Forgets at once: this item asks nothing.
    forget_ = sync->addAction(tr("Forget Pairing..."), this, [this] {
        pairing_.forgetPairing();
        // The stored bond is an input of its own to the enabling rules, so they are worked out
        // again here without relying on a state change being signalled.
        refresh();
    });

    QMenu* help = bar->addMenu(tr("&Help"));
    help_ = help->addAction(tr("Quillmere Help"), this, call(handlers_.showHelp));
    help->addSeparator();
    about_ = help->addAction(tr("About Quillmere"), this, call(handlers_.showAbout));
    about_->setMenuRole(QAction::AboutRole);
    checkUpdates_ = help->addAction(tr("Check for Updates\u2026"), this, call(handlers_.checkForUpdates));
    checkUpdates_->setMenuRole(QAction::ApplicationSpecificRole);

    // The bond has no change signal connected here, so opening a menu is what picks up a bond
    // stored or removed elsewhere.
    for (QMenu* m : { file, edit, view, sync, help }) connect(m, &QMenu::aboutToShow, this, &MenuCommands::refresh);
    connect(&pairing_, &PairingControl::stateChanged, this, &MenuCommands::refresh);
    connect(&updates_, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, this, &MenuCommands::refresh);
    // Must come after all the actions exist, as refresh() uses five of them unchecked.
    refresh();
}

void MenuCommands::refresh()
{
    const MenuEnabling e = MenuEnabling::make(pairing_.state(), pairing_.hasStoredBond(), updates_.canCheckForUpdates());
    syncNow_->setEnabled(e.syncNow);
    pair_->setEnabled(e.pairIPhone);
    reconnect_->setEnabled(e.reconnect);
    forget_->setEnabled(e.forgetPairing);
    checkUpdates_->setEnabled(e.checkForUpdates);
}

} // namespace qm
