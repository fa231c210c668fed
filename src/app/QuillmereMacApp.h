// The application object: creates the long-lived services in a fixed order
// (settings, pairing, the one-time store reset, the store, update checking),
// opens the main window with its menus and start-up task, follows the MCP
// switch while the main window is open, and opens the pairing and settings
// windows. It owns its services for the life of the process; the MCP
// server exists only while it is switched on.
#pragma once

#include "views/handles/CheckForUpdatesViewModel.h"
#include "views/main/ListMode.h"
#include "app/McpServerSupervisor.h"
#include "app/StoreDamageWatcher.h"
#include "app/StoreOpeningQuestion.h"
#include "app/StoreRecovery.h"

#include <QIcon>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace qm {

class AppSettings;
class MainWindow;
class McpServerStatus;
class McpStatus;
class MenuCommands;
class OrderlyExit;
class ModelContainer;
class PairingControl;
class StartupTask;
class StoreProblemDialog;
class StoreWindowData;
class SyncControl;

class QuillmereMacApp : public QObject {
    Q_OBJECT
public:
    struct Parts {
        AppSettings* settings = nullptr;
        std::unique_ptr<PairingControl> pairing;
        std::unique_ptr<ModelContainer> container; // the open store (create() opens the application's)
        McpServerSupervisor::Factory mcpFactory; // empty: the real server on this container
        // Makes the sync service on first use; empty: one that has nothing to sync.
        std::function<std::unique_ptr<SyncControl>(PairingControl&, ModelContainer&)> makeSync;
        // Starts a new instance and ends this one; empty: the real relaunch.
        std::function<void()> relaunch;
        // Puts a store found damaged while the program runs to the user
        // (empty: the dialog that asks); create() passes its own chooser.
        StoreRecovery::Chooser chooseOnDamage;
        // How long after the main window shows the walk over every page of
        // the store starts.
        int pageWalkDelayMsec = StoreDamageWatcher::defaultWalkDelayMsec;
    };

    // The process's start-up: shared settings, pairing, the one-time reset
    // of an unreadable store, the store, then the update model. A store that
    // cannot be opened is put to choose (empty: the dialog that asks the
    // user); null when the user chose to quit, or when a quit signal came
    // (SignalQuit) before the store opened: the check of a store noted
    // damaged stops, and nothing more is asked.
    // Each attempt at the store first asks claim, when given.
    static std::unique_ptr<QuillmereMacApp> create(const StoreRecovery::Chooser& choose = {},
                                                   const StoreRecovery::Claim& claim = {});
    // The store's opening in create(): the store at storePath (empty: there
    // is no data folder) opened by StoreRecovery, a store noted damaged
    // walked with its progress shown (StoreCheckProgress). A store that
    // cannot be opened is put to choose, or, when empty, to the question
    // that asks the user and, while the store may be sound but cannot be
    // read now, tries again by itself on retry's intervals
    // (StoreOpeningQuestion); that question is closed before this returns.
    // The attempts' steps that may block (claim, the look, the opening) run
    // off this thread while the question answers. Once a quit signal has
    // come, or the question was answered Quit during an attempt, nothing
    // more runs or is asked (Quit). Null when the start ends.
    static std::unique_ptr<ModelContainer> openStore(const QString& storePath, const StoreRecovery::Chooser& choose,
                                                     QSettings* settings,
                                                     StoreOpeningQuestion::Intervals retry = {},
                                                     const StoreRecovery::Claim& claim = {});
    explicit QuillmereMacApp(Parts parts, QObject* parent = nullptr);
    ~QuillmereMacApp() override;

    AppSettings& settings() const { return *settings_; }
    PairingControl& pairingService() const { return *pairing_; }
    CheckForUpdatesViewModel& updater() { return updater_; }
    ModelContainer& container() const { return *container_; }
    McpServerSupervisor& mcp() { return mcp_; }
    // Whether the MCP listener really listens, for the settings window.
    McpStatus& mcpStatus() const;
    SyncControl& ensureSyncService();
    bool hasSyncService() const { return bool(sync_); }
    ListMode listMode() const { return listMode_; }
    QLocale locale() const;

    void startMCPServer() { mcp_.startMCPServer(); }
    void stopMCPServer() { mcp_.stopMCPServer(); }

    // Null once the store is closed (a reset, or a damaged store kept
    // aside): no window is built over it, and the run is ending.
    MainWindow* showMainWindow();
    // Shows the main window (made again when it was closed), restored from
    // the taskbar, raised and active: what a later start asks of this one.
    // It may come in any event loop; null once the store is closed.
    MainWindow* bringMainWindowForward();
    MainWindow* mainWindow() const;
    MenuCommands* menus() const;
    StartupTask* startupTask() const;
    QWidget* openPairingWindow();
    QWidget* openSettingsWindow();
    void setListMode(ListMode mode);
    void showAbout();
    void showHelp();
    void checkForUpdates();
    // Deletes all local data (pairing, keychain items, settings, store,
    // journal, capture images), closing the windows, services and store
    // first, then starts a new instance.
    // What could not be removed is handed to tellLeft before the new
    // instance starts. Asked while a nested event loop runs (a question over
    // the main window with a loop of its own leaves the settings window
    // free), it closes the open questions and waits for that loop to end:
    // the code that opened it goes on afterwards with the windows the reset
    // closes.
    void resetAllData(const std::function<void(const QStringList& left)>& tellLeft = {});
    // How the run ends (File > Quit, the main window closed, a signal): it
    // commits the edits and saves before the end.
    OrderlyExit& orderlyExit();

    static QString versionText();
    // The application icon: every window carries it, and the launcher entry
    // names the same file installed under share/icons.
    static QIcon applicationIcon();

private:
    // Closes the windows, the services and the store (for a reset, or a
    // store found damaged).
    void closeStore();
    // Starts a new instance and ends this one.
    void relaunchNow();
    // The store was found damaged while running: nothing more is written to
    // it, the damage is noted (beside it, else with the settings), and the
    // user is asked, from the top-level event loop only: the questions open
    // meanwhile (a confirmation, the failed save's, a file dialog, a popup
    // menu) are closed first, and while another nested loop still runs the
    // question waits for it to end, since what the answer does (closing the
    // store and its windows) would pull them from under that loop's callers.
    // From then on no other question opens (QuestionGate): the actions that
    // would open one do nothing, so none holds the answer back.
    void storeDamaged(const QString& reason);
    // Asks once no nested event loop runs and no orderly end is on the
    // stack; until then, looks again a moment later.
    void actOnDamageWhenTopLevel();
    bool inNestedLoop();
    // Rejects the open modal dialogs and closes the popup menus.
    void closeQuestions();
    // The user quits (the note stays, so a later start asks again; the
    // question says so only when the damage could be noted), or
    // starts again on an empty store with the damaged file kept aside, as at
    // start, once a walk that reads every page again (with the store's locks
    // and log) confirms the damage; when it does not (it passes, cannot read
    // the store, or does not finish), nothing is moved and the question
    // comes again, saying why.
    void actOnDamage(const QString& reason);
    StoreRecovery::Choice askAboutDamage(const StoreRecovery::Problem& problem);
    // An end was asked for (a signal) while the damage waits for its answer: it is Quit.
    void endAskedOnDamagedStore();

    AppSettings* settings_;
    ListMode listMode_ = ListMode::Dashboard;
    std::unique_ptr<PairingControl> pairing_;
    std::unique_ptr<SyncControl> sync_;
    std::function<std::unique_ptr<SyncControl>(PairingControl&, ModelContainer&)> makeSync_;
    std::function<void()> relaunch_;
    StoreRecovery::Chooser chooseOnDamage_;
    int pageWalkDelayMsec_;
    CheckForUpdatesViewModel updater_;
    std::unique_ptr<ModelContainer> container_;
    McpServerSupervisor mcp_;
    std::unique_ptr<McpServerStatus> mcpStatus_;
    std::unique_ptr<StoreWindowData> data_;
    QPointer<MainWindow> mainWindow_;
    QPointer<MenuCommands> menus_;
    QPointer<StartupTask> startup_;
    QPointer<QWidget> pairingWindow_;
    QPointer<QWidget> settingsWindow_;
    QMetaObject::Connection mcpSwitch_;
    std::unique_ptr<OrderlyExit> exit_;
    std::unique_ptr<StoreDamageWatcher> damage_;
    // The level of the event loop the application runs (the loop the first
    // turn after construction came from).
    int topLoopLevel_ = std::numeric_limits<int>::max();
    std::optional<QString> pendingDamage_; // found, not yet put to the user
    QTimer damageRetry_;
    // A reset asked inside a nested event loop, done once it has ended.
    std::optional<std::function<void(const QStringList&)>> pendingReset_;
    QTimer resetRetry_;
    // Main windows closed, deleted from the top-level loop (not inside a
    // question's loop that runs while one closes); a later show makes a new one.
    QList<QPointer<QWidget>> closedWindows_;
    QTimer closedWindowRetry_;
    void deleteClosedWindows();
    bool askingAboutDamage_ = false;
    bool questionsHeld_ = false; // by this application, until it goes
    bool quitOnDamage_ = false;
    bool damageNoted_ = true; // beside the store or with the settings, for the next start
    QPointer<StoreProblemDialog> damageDialog_;
};

} // namespace qm
