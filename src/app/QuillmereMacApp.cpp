#include "app/QuillmereMacApp.h"

#include "platform/AppSettings.h"
#include "platform/LogCategories.h"
#include "platform/MediaFolders.h"
#include "views/kit/Accessibility.h"
#include "views/kit/AppLocale.h"
#include "views/kit/LinkTarget.h"
#include "views/kit/QuestionGate.h"
#include "app/MainWindow.h"
#include "app/McpServerAdapter.h"
#include "app/McpServerStatus.h"
#include "app/OrderlyExit.h"
#include "app/MenuCommands.h"
#include "app/RootSplitView.h"
#include "views/handles/PairingServiceControl.h"
#include "views/handles/StandalonePairingControl.h"
#include "views/handles/StandaloneSyncControl.h"
#include "app/SignalQuit.h"
#include "app/StartupTask.h"
#include "app/StoreCheckProgress.h"
#include "app/StoreDamageWatcher.h"
#include "app/StoreProblemDialog.h"
#include "app/StoreReset.h"
#include "views/main/StoreWindowData.h"
#include "views/handles/SyncServiceControl.h"
#include "mcp/MCPServer.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "peer/PairingService.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreCheck.h"
#include "services/SearchIndex.h"
#include "sync/SyncService.h"
#include "views/main/EventSidebar.h"
#include "views/drafts/ExportSheet.h"
#include "views/importing/EventImportSheet.h"
#include "views/pairing/PairingWindow.h"
#include "views/settings/LocalDataReset.h"
#include "views/settings/SettingsView.h"
#include "peer/DeltaJournal.h"
#include "sync/KeptMessages.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QThread>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace qm {

namespace {

const char* const helpAddress = "https://www.quillmere.com/help";
// How often a damage or a reset that waits for a nested event loop to end
// looks again.
constexpr int nestedLoopRetryMsec = 100;

} // namespace

std::unique_ptr<QuillmereMacApp> QuillmereMacApp::create(const StoreRecovery::Chooser& choose,
                                                         const StoreRecovery::Claim& claim)
{
    Parts parts;
    parts.settings = &AppSettings::shared();
    parts.pairing = std::make_unique<PairingServiceControl>(std::make_unique<PairingService>());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    StoreReset::run(parts.settings->store(), folder, [](const QString& path) { return StoreCheck::inspect(path).verdict; });
    parts.container = openStore(folder.isEmpty() ? QString() : QDir(folder).filePath(QLatin1String(storeFileName)),
                                choose, &parts.settings->store(), {}, claim);
    if (!parts.container) return nullptr;
    parts.chooseOnDamage = choose;
    parts.makeSync = [](PairingControl& pairing, ModelContainer& container) -> std::unique_ptr<SyncControl> {
        auto& service = static_cast<PairingServiceControl&>(pairing).service();
        return std::make_unique<SyncServiceControl>(std::make_unique<SyncService>(service, container));
    };
    return std::make_unique<QuillmereMacApp>(std::move(parts));
}

std::unique_ptr<ModelContainer> QuillmereMacApp::openStore(const QString& storePath, const StoreRecovery::Chooser& choose,
                                                           QSettings* settings, StoreOpeningQuestion::Intervals retry,
                                                           const StoreRecovery::Claim& claim)
{
    using namespace std::chrono_literals;
    // Asked while the store cannot be opened; tries again by itself while
    // it may be sound. Closed as this returns, outside its own loop. Each
    // attempt's steps that may block run aside, the question answering;
    // once it has been answered Quit, or a quit signal has come, no step
    // more runs (one that came as the question waited stops the next
    // attempt) and nothing more is asked: the start ends.
    StoreOpeningQuestion question(retry);
    const StoreRecovery::Chooser chooseUnlessEnding = [&choose, &question](const StoreRecovery::Problem& problem) {
        if (question.ending()) return StoreRecovery::Choice::Quit;
        return choose ? choose(problem) : question.ask(problem);
    };
    // A store found damaged before (noted beside it, or with the settings)
    // is walked first, with its progress shown: at once, above the question
    // when one waits.
    const StoreRecovery::Walker walk = [&question](const QString& path) {
        if (question.ending()) return StoreRecovery::Walk{ {}, true };
        return StoreCheckProgress::check(path, {}, question.dialog() ? 0ms : 400ms, question.dialog());
    };
    std::unique_ptr<ModelContainer> container = StoreRecovery::open(
        storePath, chooseUnlessEnding, walk, settings,
        [&question](const std::function<void()>& step) { return question.runAside(step); }, claim);
    if (container && question.triesBySelf() > 0)
        qCInfo(lcData, "The store %s opened on trying again by itself (%d tries)", qUtf8Printable(storePath),
               question.triesBySelf());
    return container;
}

QuillmereMacApp::QuillmereMacApp(Parts parts, QObject* parent)
    : QObject(parent), settings_(parts.settings), pairing_(std::move(parts.pairing)), makeSync_(std::move(parts.makeSync)),
      relaunch_(std::move(parts.relaunch)), chooseOnDamage_(std::move(parts.chooseOnDamage)),
      pageWalkDelayMsec_(parts.pageWalkDelayMsec),
      mcp_(parts.mcpFactory ? parts.mcpFactory
                            : McpServerSupervisor::Factory([this] { return std::make_unique<McpServerAdapter>(container_.get()); }))
{
    installAccessibility();
    QApplication::setWindowIcon(applicationIcon());
    // The first turn of the event loop comes from the application's own loop
    // (queued ahead of any news of damage, which the watcher posts later).
    QMetaObject::invokeMethod(this, [this] { topLoopLevel_ = QThread::currentThread()->loopLevel(); },
                              Qt::QueuedConnection);
    damageRetry_.setInterval(nestedLoopRetryMsec);
    connect(&damageRetry_, &QTimer::timeout, this, &QuillmereMacApp::actOnDamageWhenTopLevel);
    closedWindowRetry_.setInterval(nestedLoopRetryMsec);
    closedWindowRetry_.setSingleShot(true);
    connect(&closedWindowRetry_, &QTimer::timeout, this, &QuillmereMacApp::deleteClosedWindows);
    resetRetry_.setInterval(nestedLoopRetryMsec);
    connect(&resetRetry_, &QTimer::timeout, this, [this] {
        resetRetry_.stop();
        if (pendingReset_) resetAllData(*std::exchange(pendingReset_, std::nullopt));
    });
    container_ = std::move(parts.container);
    data_ = std::make_unique<StoreWindowData>(container_->mainContext());
    mcpStatus_ = std::make_unique<McpServerStatus>(mcp_, MCPServer::defaultPort);
    damage_ = std::make_unique<StoreDamageWatcher>(container_->mainContext());
    connect(damage_.get(), &StoreDamageWatcher::damaged, this, &QuillmereMacApp::storeDamaged);
}

QuillmereMacApp::~QuillmereMacApp()
{
    // What the run did last is stored before its parts go: an import being
    // written is finished and a save put off behind it runs now, not on a
    // turn of the event loop that never comes.
    if (container_ && container_->mainContext()->isStoreDamaged()) {
        qCCritical(lcData, "Ending without saving: the store is damaged");
    } else if (container_) {
        QString error;
        if (!container_->mainContext()->saveWaitingForWriters(&error))
            qCCritical(lcData, "Saving at the end failed: %s", qPrintable(error));
    }
    if (mainWindow_) delete mainWindow_.data();
    for (const QPointer<QWidget>& w : std::exchange(closedWindows_, {})) delete w.data();
    if (pairingWindow_) delete pairingWindow_.data();
    if (settingsWindow_) delete settingsWindow_.data();
    mcp_.stopMCPServer();
    sync_.reset(); // before the store it works on
    if (questionsHeld_) QuestionGate::release();
}

OrderlyExit& QuillmereMacApp::orderlyExit()
{
    if (!exit_) {
        exit_ = std::make_unique<OrderlyExit>(container_ ? container_->mainContext() : nullptr,
                                              [this]() -> QWidget* { return mainWindow_; });
        // A damaged store is put to the user here, and that answer ends the run.
        exit_->setDamageAsked(true);
        connect(exit_.get(), &OrderlyExit::endRequestedOnDamagedStore, this, &QuillmereMacApp::endAskedOnDamagedStore);
    }
    return *exit_;
}

QIcon QuillmereMacApp::applicationIcon() { return QIcon(QStringLiteral(":/app/com.quillmere.mac.svg")); }

McpStatus& QuillmereMacApp::mcpStatus() const { return *mcpStatus_; }

MainWindow* QuillmereMacApp::mainWindow() const { return mainWindow_; }
MenuCommands* QuillmereMacApp::menus() const { return menus_; }
StartupTask* QuillmereMacApp::startupTask() const { return startup_; }

SyncControl& QuillmereMacApp::ensureSyncService()
{
    if (!sync_) {
        if (makeSync_)
            sync_ = makeSync_(*pairing_, *container_);
        else
            sync_ = std::make_unique<StandaloneSyncControl>(*pairing_);
    }
    return *sync_;
}

QLocale QuillmereMacApp::locale() const { return localeForLanguage(settings_->appLanguageRaw()); }

MainWindow* QuillmereMacApp::showMainWindow()
{
    if (!container_) return nullptr;
    if (mainWindow_) {
        mainWindow_->show();
        mainWindow_->raise();
        return mainWindow_;
    }
    // The MCP server listens before the window is built: a client that asks
    // meanwhile is answered on the event loop's first turn, ahead of the
    // window's figures. (The start-up task's own start is then a no-op.)
    if (settings_->mcpServerEnabled()) mcp_.startMCPServer();
    // Dates and numbers of the windows follow the language setting.
    QLocale::setDefault(locale());
    auto* root = new RootSplitView(*data_, *pairing_, ensureSyncService(), *settings_);
    auto* window = new MainWindow(root);
    window->watchStore(container_->mainContext());
    window->tellAtStart(settings_->startNotices());
    window->setCloseGuard([this] { return orderlyExit().prepare(); });
    // Once closed it goes, from the top-level loop: a window closed while a
    // question over another window runs a loop of its own stays (hidden)
    // until that loop has ended.
    connect(window, &MainWindow::closing, this, [this, window] {
        closedWindows_.append(window);
        if (mainWindow_ == window) mainWindow_ = nullptr;
        closedWindowRetry_.start(0);
    });
    mainWindow_ = window;

    MenuCommands::Handlers handlers;
    handlers.setListMode = [this](ListMode m) { setListMode(m); };
    handlers.syncNow = [this] { ensureSyncService().requestFullSync(); };
    handlers.openPairingWindow = [this] { openPairingWindow(); };
    handlers.openSettings = [this] { openSettingsWindow(); };
    handlers.showHelp = [this] { showHelp(); };
    handlers.showAbout = [this] { showAbout(); };
    handlers.checkForUpdates = [this] { checkForUpdates(); };
    handlers.quit = [this] { orderlyExit().quit(); };
    menus_ = new MenuCommands(window->menuBar(), *pairing_, updater_, handlers, window);

    connect(root, &RootSplitView::pairRequested, this, [this] { openPairingWindow(); });
    connect(root, &RootSplitView::settingsRequested, this, [this] { openSettingsWindow(); });
    connect(root, &RootSplitView::deleteFailed, window, [window](const QString& error) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Could not delete the event"),
                                    tr("The event could not be removed from this Mac. Nothing was lost."),
                                    QMessageBox::Ok, window);
        box->setTextFormat(Qt::PlainText);
        box->setDetailedText(error);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    connect(root, &RootSplitView::importRequested, window, [this, root, window] {
        if (QuestionGate::isHeld()) return;
        // One import sheet at a time, over the main window.
        for (EventImportSheet* open : window->findChildren<EventImportSheet*>())
            if (open->isVisible()) return;
        QPointer<RootSplitView> target(root);
        auto* sheet = new EventImportSheet(ensureSyncService(), *data_->context(),
                                           [target](const QList<QUuid>& ids) {
                                               if (target) target->sidebar()->importCompleted(ids);
                                           },
                                           window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    connect(root, &RootSplitView::exportRequested, window, [this, window](const QUuid& eventID) {
        // An event that could not be read exports nothing (the store notice says so).
        const StoreRead<Event*> e = watchedRead(data_->context(), [&] { return data_->event(eventID); });
        if (e.failed() || !e.value() || QuestionGate::isHeld()) return;
        auto* sheet = new ExportSheet(e.value(), container_->mainContext(), window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });

    // The start-up task, and the reaction to later changes of the MCP switch.
    auto* task = new StartupTask(settings_->mcpServerEnabled(), mcp_, ensureSyncService(), settings_->store(),
                                 [this](const QUuid& id, QString* error) -> std::optional<QString> {
                                     const ReadWatch reads(data_->context());
                                     Event* e = data_->event(id);
                                     std::optional<QString> name = e ? std::optional<QString>(e->name()) : std::nullopt;
                                     if (reads.failed()) {
                                         *error = reads.error();
                                         return std::nullopt;
                                     }
                                     return name;
                                 },
                                 window);
    startup_ = task;
    mcpSwitch_ = connect(settings_, &AppSettings::mcpServerEnabledChanged, window,
                         [this] { mcp_.switchChanged(settings_->mcpServerEnabled()); });
    connect(window, &MainWindow::closing, task, &StartupTask::cancel);

    window->show();
    task->run();
    // The global search and the assistants' searches find the store's texts
    // read on a worker by the time they first ask; the read starts once the
    // event loop runs, after what the window and the MCP clients asked for
    // while the window was built.
    QMetaObject::invokeMethod(container_->mainContext(), [context = container_->mainContext()] {
        SearchIndex::buildInBackground(context);
    }, Qt::QueuedConnection);
    // The walk over every page of the store, once start-up is over.
    damage_->startWalkLater(pageWalkDelayMsec_);
    return window;
}

MainWindow* QuillmereMacApp::bringMainWindowForward()
{
    MainWindow* window = showMainWindow();
    if (!window) return nullptr;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
    return window;
}

void QuillmereMacApp::setListMode(ListMode mode)
{
    listMode_ = mode;
    if (mainWindow_) mainWindow_->root()->selection().setListMode(mode);
}

QWidget* QuillmereMacApp::openPairingWindow()
{
    if (!pairingWindow_) {
        auto* w = new PairingWindow(*pairing_);
        w->setAttribute(Qt::WA_DeleteOnClose);
        pairingWindow_ = w;
    }
    pairingWindow_->show();
    pairingWindow_->raise();
    pairingWindow_->activateWindow();
    return pairingWindow_;
}

QWidget* QuillmereMacApp::openSettingsWindow()
{
    if (!settingsWindow_) {
        SettingsServices services;
        services.settings = settings_;
        services.pairing = pairing_.get();
        services.updates = &updater_;
        services.mcp = mcpStatus_.get();
        services.context = container_->mainContext();
        services.resetAllData = [this](const auto& tellLeft) { resetAllData(tellLeft); };
        services.relaunch = [this] {
            if (relaunch_)
                relaunch_();
            else
                AppSettings::relaunch();
        };
        auto* w = new SettingsView(services);
        w->setLocale(locale());
        w->setAttribute(Qt::WA_DeleteOnClose);
        settingsWindow_ = w;
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
    return settingsWindow_;
}

void QuillmereMacApp::resetAllData(const std::function<void(const QStringList& left)>& tellLeft)
{
    if (!container_) return;
    // The windows and the store go only from the top-level loop: a question
    // still open in a loop of its own is closed, and the reset waits for
    // that loop to end (questions opened meanwhile are closed too).
    if (inNestedLoop() || (exit_ && exit_->isPreparing())) {
        pendingReset_ = tellLeft;
        closeQuestions();
        if (!resetRetry_.isActive()) resetRetry_.start();
        return;
    }
    LocalDataReset::Places places;
    places.storePath = container_->mainContext()->storePath();
    const QDir journalFolder(DeltaJournal::defaultFolder());
    places.journalPath = journalFolder.filePath(QString::fromLatin1(DeltaJournal::fileName));
    places.askAgainPath = journalFolder.filePath(QString::fromLatin1(SyncService::eventsToAskAgainFileName));
    places.besideJournal = { journalFolder.filePath(QString::fromLatin1(DeltaJournal::waitingFileName)),
                             journalFolder.filePath(QString::fromLatin1(DeltaJournal::laterFileName)),
                             journalFolder.filePath(QString::fromLatin1(KeptMessages::folderName)) };
    places.mediaRoot = eventsMediaRoot();
    // The events' ids in SQL, without making their records. A store that
    // cannot tell them all leaves their folders to be found by name.
    Projection<Event> ids;
    const ProjectedColumn<Event> id = ids.add(Event::idKey);
    QString error;
    if (!container_->mainContext()->project(
            FetchDescriptor<Event>{}, ids, [&](const ProjectedRow& row) { places.eventIDs.append(row.value(id).toUuid()); },
            &error))
        qCWarning(lcData, "The reset could not read the events (%s): their capture folders are found by name",
                  qUtf8Printable(error));

    LocalDataReset::Steps steps;
    steps.forgetPairing = [this] { pairing_->forgetPairing(); };
    steps.closeStore = [this] { closeStore(); };
    steps.tellLeft = tellLeft;
    steps.relaunch = [this] { relaunchNow(); };
    LocalDataReset::run(settings_->store(), places, steps);
}

void QuillmereMacApp::deleteClosedWindows()
{
    if (inNestedLoop()) {
        closedWindowRetry_.start(nestedLoopRetryMsec);
        return;
    }
    for (const QPointer<QWidget>& w : std::exchange(closedWindows_, {})) delete w.data();
}

void QuillmereMacApp::closeStore()
{
    // The settings window asked for a reset and is still on the stack.
    if (settingsWindow_) {
        settingsWindow_->hide();
        settingsWindow_->deleteLater();
    }
    if (mainWindow_) delete mainWindow_.data();
    for (const QPointer<QWidget>& w : std::exchange(closedWindows_, {})) delete w.data();
    if (pairingWindow_) delete pairingWindow_.data();
    mcp_.stopMCPServer();
    sync_.reset();
    data_.reset();
    exit_.reset(); // it holds the store's context
    container_.reset();
}

void QuillmereMacApp::relaunchNow()
{
    if (relaunch_) {
        relaunch_();
        return;
    }
    // The store is gone from its place: this instance ends even when the new one cannot start.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), { QString::fromLatin1(AppSettings::relaunchArgument) });
    QTimer::singleShot(300, qApp, &QCoreApplication::quit);
}

void QuillmereMacApp::storeDamaged(const QString& reason)
{
    if (!container_) return;
    // A later start asks the same before opening it, however this run ends:
    // the damage is noted beside the store, else with the settings; where
    // it can be noted nowhere, the question does not promise it.
    QString noteError;
    damageNoted_ = StoreRecovery::rememberDamage(container_->path(), reason, settings_ ? &settings_->store() : nullptr,
                                                 &noteError)
                   != StoreRecovery::Noted::Nowhere;
    if (!damageNoted_)
        qCCritical(lcData, "The store's damage could not be noted, so a later start may open it unchecked: %s",
                   qUtf8Printable(noteError));
    pendingDamage_ = reason;
    // No save can succeed: the question about a failed one goes, and the end waits for this one.
    orderlyExit().storeDamaged();
    closeQuestions();
    actOnDamageWhenTopLevel();
}

bool QuillmereMacApp::inNestedLoop()
{
    const int level = QThread::currentThread()->loopLevel();
    topLoopLevel_ = std::min(topLoopLevel_, level);
    return level > topLoopLevel_;
}

void QuillmereMacApp::closeQuestions()
{
    // Each popup menu shown with exec() runs a loop of its own; closing it ends it.
    for (int i = 0; i < 16; ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) break;
        popup->close();
    }
    QList<QPointer<QDialog>> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal())
            open.append(dialog);
    for (const QPointer<QDialog>& dialog : open)
        if (dialog && dialog != damageDialog_) dialog->reject();
}

void QuillmereMacApp::actOnDamageWhenTopLevel()
{
    if (!pendingDamage_ || askingAboutDamage_ || !container_) {
        damageRetry_.stop();
        return;
    }
    // Until the damage is answered, no other question opens: one opened
    // above it would hold its answer back.
    if (!questionsHeld_) {
        questionsHeld_ = true;
        QuestionGate::hold();
    }
    if (inNestedLoop() || (exit_ && exit_->isPreparing())) {
        // Questions opened since are closed too; the loop that still runs ends on its own.
        closeQuestions();
        if (!damageRetry_.isActive()) damageRetry_.start();
        return;
    }
    damageRetry_.stop();
    const QString reason = *std::exchange(pendingDamage_, std::nullopt);
    actOnDamage(reason);
}

void QuillmereMacApp::endAskedOnDamagedStore()
{
    quitOnDamage_ = true;
    if (damageDialog_) damageDialog_->reject(); // its answer is then Quit
}

StoreRecovery::Choice QuillmereMacApp::askAboutDamage(const StoreRecovery::Problem& problem)
{
    if (chooseOnDamage_) return chooseOnDamage_(problem);
    StoreProblemDialog dialog(problem, StoreProblemDialog::Occasion::FoundDamagedInUse);
    damageDialog_ = &dialog;
    QuestionGate::allow(&dialog);
    dialog.exec();
    return dialog.choice();
}

void QuillmereMacApp::actOnDamage(const QString& reason)
{
    const QString path = container_->path();
    StoreRecovery::Problem problem;
    problem.storePath = path;
    const QString found = QStringLiteral("What was found: %1. Nothing more is written to the damaged file, and changes "
                                         "not saved before cannot be saved into it.")
                              .arg(reason);
    problem.reason = found;
    problem.rememberedForNextStart = damageNoted_;
    // Sheets opened without a loop of their own go too: the store they show is closing or frozen.
    closeQuestions();
    for (;;) {
        problem.keptPath = StoreRecovery::keptPath(path, QDateTime::currentDateTime());
        StoreRecovery::Choice choice = StoreRecovery::Choice::Quit;
        if (!quitOnDamage_) {
            askingAboutDamage_ = true;
            choice = askAboutDamage(problem);
            askingAboutDamage_ = false;
        }
        if (quitOnDamage_ || choice != StoreRecovery::Choice::StartEmpty || !problem.canStartEmpty) {
            // Ends without writing; the note stays, so the next start asks again (where it could be noted).
            orderlyExit().endForDamage();
            return;
        }
        // Kept aside only on damage that still holds: every page read again,
        // with the store's locks and log, and damage found in what was read.
        const StoreRecovery::Walk confirmed = StoreCheckProgress::check(
            path, [](const QString& store, const std::function<bool()>& stop, const StorePageWalk::Progress& progress) {
                return StorePageWalk::run(store, stop, progress, StoreCheck::Writers::StoreIsOpen);
            });
        if (confirmed.quit || quitOnDamage_) {
            orderlyExit().endForDamage();
            return;
        }
        if (QString why; !StoreRecovery::damageConfirmed(confirmed.result, &why)) {
            qCWarning(lcData, "The damaged store is not kept aside: %s", qUtf8Printable(why));
            problem.reason = found + QStringLiteral(" It was not kept aside: %1.").arg(why);
            // A store that now reads whole is not set aside at all: quitting
            // leaves it to the check at the next start.
            if (confirmed.result.outcome == StorePageWalk::Outcome::Passed) problem.canStartEmpty = false;
            continue;
        }
        // Closed without copying its log into it, then kept aside with its log.
        closeStore();
        QString error;
        if (StoreRecovery::moveAside(path, problem.keptPath, &error, settings_ ? &settings_->store() : nullptr)) break;
        problem.reason = found + QStringLiteral(" Keeping it aside failed: %1.").arg(error);
        qCCritical(lcData, "The damaged store could not be kept aside: %s", qUtf8Printable(error));
    }
    qCWarning(lcData, "The damaged store is kept as %s; starting again on an empty store", qUtf8Printable(problem.keptPath));
    relaunchNow();
}

QString QuillmereMacApp::versionText()
{
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("1.0") : v;
}

void QuillmereMacApp::showAbout()
{
    if (QuestionGate::isHeld()) return;
    QMessageBox box(mainWindow_);
    box.setWindowTitle(tr("About Quillmere"));
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("Quillmere %1").arg(versionText()));
    box.setInformativeText(tr("\u00A9 2026 Quillmere. All rights reserved."));
    box.setIconPixmap(QPixmap());
    box.exec();
}

void QuillmereMacApp::showHelp()
{
    const QStringList candidates{
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("UserGuide.html")),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/quillmere/UserGuide.html")),
    };
    for (const QString& path : candidates)
        if (QFile::exists(path)) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            return;
        }
    const QUrl help(QString::fromLatin1(helpAddress));
    if (LinkTarget::isOpenable(help)) QDesktopServices::openUrl(help);
}

void QuillmereMacApp::checkForUpdates()
{
    Updater& updater = updater_.updaterController().updater();
    auto* context = new QObject(this);
    connect(&updater, &Updater::checkFinished, context, [this, context](const QString& message) {
        context->deleteLater();
        auto* box = new QMessageBox(QMessageBox::Information, tr("Check for Updates"), message, QMessageBox::Ok,
                                    mainWindow_);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    updater.checkForUpdates();
}

} // namespace qm
