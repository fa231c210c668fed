// The settings window through the real application object over a store
// file: the MCP switch asks first and snaps back when cancelled, the listener
// row follows a real listener, the export writes a file only when it can,
// the reset deletes everything it names and relaunches, and each tab renders.
#include "app/McpServerAdapter.h"
#include "app/OrderlyExit.h"
#include "services/AllDataExportJob.h"
#include "app/McpServerStatus.h"
#include "app/McpServerSupervisor.h"
#include "mcp/MCPServer.h"
#include "peer/DeltaJournal.h"
#include "sync/SyncService.h"
#include "platform/MediaFolders.h"
#include "views/settings/IntegrationsSettings.h"
#include "views/settings/PairingSettings.h"
#include "views/settings/PrivacySettings.h"
#include "views/settings/ProfileSettings.h"
#include "views/settings/SettingsView.h"
#include "views/kit/BrandButton.h"
#include "views/kit/LiveListModel.h"
#include "model/MCPAccessLog.h"
#include "model/MCPClientAuthorization.h"
#include "model/Schema.h"

#include "../WindowFixture.h"
#include "support/StoreStates.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QMenuBar>
#include <QKeyEvent>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <sqlite3.h>

using namespace qm;
using namespace qmtest;

namespace {

// A home folder of the test's own while it lives: the journal and the
// capture images lie under it.
struct TemporaryHome {
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("HOME");
    TemporaryHome() { qputenv("HOME", dir.path().toUtf8()); }
    ~TemporaryHome() { qputenv("HOME", saved); }
    QString path() const { return dir.path(); }
};

// A window-modal question over parent, for a test to run in a loop of its
// own (exec()). A question nobody closes would hold the test: it is closed
// after a bound, and bound is still active when something else closed it.
struct BoundQuestion {
    BoundQuestion(const QString& title, const QString& text, QWidget* parent)
        : box(new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Cancel, parent))
    {
        box->setWindowModality(Qt::WindowModal);
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [this] {
            if (box) box->reject();
        });
        bound.start(30'000);
    }
    QPointer<QMessageBox> box;
    QTimer bound;
};

struct SettingsWindowTest : WindowFixture {
    SettingsView* view = nullptr;
    QStringList questions;
    bool answer = false;
    QString savePath;

    void openSettings()
    {
        open();
        view = qobject_cast<SettingsView*>(app->openSettingsWindow());
        ASSERT_TRUE(view);
        view->dialogs().confirm = [this](QWidget*, const QString& title, const QString& message, const QString&, bool) {
            questions << title + u'|' + message;
            return answer;
        };
        view->dialogs().saveJsonFile = [this](QWidget*, const QString&, const QString&) { return savePath; };
        pump();
    }
};

TEST_F(SettingsWindowTest, FiveTabsInOrderAtAFixedSize)
{
    openSettings();
    QStringList titles;
    for (int i = 0; i < view->tabs()->count(); ++i) titles << view->tabs()->tabText(i);
    EXPECT_EQ(titles, (QStringList{ QStringLiteral("Profile"), QStringLiteral("Pairing"), QStringLiteral("Defaults"),
                                    QStringLiteral("Integrations"), QStringLiteral("Privacy") }));
    EXPECT_EQ(view->tabs()->currentIndex(), 0);
    for (int i = 0; i < view->tabs()->count(); ++i) {
        view->tabs()->setCurrentIndex(i);
        pump(10);
        EXPECT_EQ(view->size(), QSize(SettingsView::fixedWidth, SettingsView::fixedHeight));
        EXPECT_FALSE(view->tabs()->tabIcon(i).isNull());
    }
}

TEST_F(SettingsWindowTest, McpSwitchAsksTheTruthAndSnapsBackWithoutWritingWhenCancelled)
{
    openSettings();
    IntegrationsSettings* tab = view->integrations();
    answer = false;
    tab->mcpSwitch()->click();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("Enable MCP Server?|") + IntegrationsSettings::enableConfirmationMessage());
    EXPECT_TRUE(questions[0].contains(QStringLiteral("add notes, record meetings and change opportunities")));
    EXPECT_FALSE(tab->mcpSwitch()->isChecked());
    EXPECT_FALSE(settings->store().contains(QStringLiteral("mcpServerEnabled"))); // nothing written
    EXPECT_TRUE(mcpLog.isEmpty());
    for (QWidget* section : tab->clientSections()) EXPECT_TRUE(section->isHidden());

    answer = true;
    tab->mcpSwitch()->click();
    EXPECT_TRUE(settings->mcpServerEnabled());
    EXPECT_TRUE(tab->mcpSwitch()->isChecked());
    EXPECT_EQ(mcpLog, QStringList{ QStringLiteral("start") });
    for (QWidget* section : tab->clientSections()) EXPECT_FALSE(section->isHidden());
    // The stand-in server of the fixture never listens: the row says so.
    EXPECT_FALSE(tab->mcpStatusRow()->isHidden());
    EXPECT_TRUE(tab->mcpStatusLabel()->text().startsWith(QStringLiteral("Not listening")));

    // Switching off asks nothing.
    tab->mcpSwitch()->click();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_FALSE(settings->mcpServerEnabled());
    EXPECT_TRUE(tab->mcpStatusRow()->isHidden());
    EXPECT_EQ(mcpLog, (QStringList{ QStringLiteral("start"), QStringLiteral("stop") }));
}

TEST_F(SettingsWindowTest, CopyPutsTheSnippetOnTheClipboardAndSaysCopied)
{
    settings->setMcpServerEnabled(true);
    openSettings();
    IntegrationsSettings* tab = view->integrations();
    ASSERT_EQ(tab->copyButtons().size(), 3);
    tab->copyButtons()[1]->click();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("{\n  \"mcpServers\"")));
    EXPECT_FALSE(copied.endsWith(u'\n'));
    EXPECT_TRUE(copied.contains(QStringLiteral("quillmere-mcp-bridge.mjs")));
    EXPECT_EQ(tab->copyButtons()[1]->text(), QStringLiteral("Copied"));
    EXPECT_EQ(tab->copyButtons()[0]->text(), QStringLiteral("Copy"));
    EXPECT_TRUE(waitUntil([&] { return tab->copyButtons()[1]->text() == QStringLiteral("Copy"); }, 4000));
}

TEST_F(SettingsWindowTest, ForgetAsksFirstAndCancelKeepsThePairing)
{
    storeBond();
    openSettings();
    pairing->setState(LinkState::Paired);
    PairingSettings* tab = view->pairing();
    pump();
    EXPECT_FALSE(tab->pairedCard()->isHidden());
    EXPECT_FALSE(tab->openQRCodeButton()->isEnabled());
    answer = false;
    tab->forgetButton()->click();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Forget pairing with ")));
    EXPECT_EQ(pairing->state(), LinkState::Paired);
    answer = true;
    tab->forgetButton()->click();
    pump();
    EXPECT_EQ(pairing->state(), LinkState::Unpaired);
    EXPECT_FALSE(tab->notPairedCard()->isHidden());
    EXPECT_TRUE(tab->openQRCodeButton()->isEnabled());
}

TEST_F(SettingsWindowTest, LanguageCancelKeepsTheStoredLanguage)
{
    settings->setAppLanguageRaw(QStringLiteral("fr"));
    openSettings();
    QComboBox* picker = view->profile()->languagePicker();
    EXPECT_EQ(picker->currentData().toString(), QStringLiteral("fr"));
    answer = false;
    Q_EMIT picker->activated(0); // "System"
    EXPECT_EQ(settings->appLanguageRaw(), QStringLiteral("fr"));
    EXPECT_EQ(picker->currentData().toString(), QStringLiteral("fr"));
    ASSERT_FALSE(questions.isEmpty());
    EXPECT_EQ(questions.last(), QStringLiteral("Change Language?|Quillmere will restart to switch to System."));
}

TEST_F(SettingsWindowTest, ExportWritesTheFileAndSaysSoOnlyWhenWritten)
{
    openSettings();
    PrivacySettings* tab = view->privacy();
    QTemporaryDir out;
    const auto ended = [&] { return tab->exportProgressRow()->isHidden(); };

    savePath.clear(); // cancelled: nothing
    tab->exportButton()->click();
    EXPECT_TRUE(tab->exportSuccessRow()->isHidden());
    EXPECT_TRUE(tab->exportProgressRow()->isHidden());

    savePath = QDir(out.path()).filePath(QStringLiteral("missing/folder/x.json"));
    tab->exportButton()->click();
    ASSERT_TRUE(waitUntil(ended, 20000));
    EXPECT_TRUE(tab->exportSuccessRow()->isHidden());
    EXPECT_FALSE(tab->exportErrorLabel()->isHidden());
    EXPECT_TRUE(tab->exportErrorLabel()->text().startsWith(QStringLiteral("The export could not be written: ")));

    // A change not yet saved is in the export: it is saved first.
    const QUuid late = store.addContact(store.summit, QStringLiteral("Late"), QStringLiteral("Comer"),
                                        QStringLiteral("Unsaved Inc"))->id();
    ASSERT_TRUE(store.context()->hasChanges());
    savePath = QDir(out.path()).filePath(QStringLiteral("Quillmere_Export.json"));
    tab->exportButton()->click();
    // While it runs: the progress with its Cancel, and no second export.
    EXPECT_FALSE(tab->exportProgressRow()->isHidden());
    EXPECT_FALSE(tab->exportButton()->isEnabled());
    EXPECT_TRUE(tab->exportCancelButton()->isEnabled());
    EXPECT_TRUE(tab->exportErrorLabel()->isHidden());
    ASSERT_TRUE(waitUntil(ended, 20000));
    EXPECT_TRUE(tab->exportButton()->isEnabled());
    EXPECT_FALSE(tab->exportSuccessRow()->isHidden());
    EXPECT_TRUE(tab->exportErrorLabel()->isHidden());
    const QLocale locale;
    const QString all = locale.toString(tab->exportJob()->total());
    EXPECT_EQ(tab->exportProgressLabel()->text(), all + QStringLiteral(" of ") + all + QStringLiteral(" records"));
    QFile file(savePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QJsonObject doc = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(doc.value(QStringLiteral("formatVersion")).toInt(), 1);
    EXPECT_EQ(doc.value(QStringLiteral("events")).toArray().size(), 4);
    EXPECT_TRUE(bytes.contains(late.toString(QUuid::WithoutBraces).toUpper().toLatin1()));
    EXPECT_TRUE(waitUntil([&] { return tab->exportSuccessRow()->isHidden(); }, 5000));

    // Cancelled while it runs: it says so and leaves no file (unless it was
    // already complete when the cancel came).
    const QString second = QDir(out.path()).filePath(QStringLiteral("second.json"));
    savePath = second;
    tab->exportButton()->click();
    tab->exportCancelButton()->click();
    ASSERT_TRUE(waitUntil(ended, 20000));
    const bool cancelled = tab->exportErrorLabel()->text() == QStringLiteral("The export was cancelled. No file was written.");
    EXPECT_NE(cancelled, tab->exportErrorLabel()->isHidden());
    EXPECT_EQ(QFile::exists(second), !cancelled);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), cancelled ? 1 : 2);

    // The store file, opened again, holds what the export saved first.
    QString error;
    auto reopened = qm::makeContainer(store.storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    EXPECT_NE(reopened->mainContext()->find<Contact>(late), nullptr);
}

// The export's job goes while it runs: when the settings window is closed
// (it is deleted on close), then at File > Quit, each time in a job whose
// previous export failed. The run goes on, the quit ends it with 0, and the
// chosen folder holds no file and no temporary. A worker that wrote its
// result into the destroyed job (the failed export's text) shows under
// valgrind: the write is inside QString, which the sanitizer build leaves
// uninstrumented.
TEST_F(SettingsWindowTest, AnExportRunningWhenItsWindowOrTheRunEndsLeavesNothing)
{
    constexpr int contacts = 3000;
    for (int i = 0; i < contacts; ++i)
        store.addContact(store.summit, QStringLiteral("P%1").arg(i), QStringLiteral("Q"), QStringLiteral("Acme"));
    QString error;
    ASSERT_TRUE(store.context()->save(&error)) << qPrintable(error);
    openSettings();
    QTemporaryDir out;
    const QDir folder(out.path());

    // In the settings window now open: an export that fails, then one that
    // runs; the job, once the second is under way.
    const auto exportUnderWay = [&]() -> QPointer<AllDataExportJob> {
        view = qobject_cast<SettingsView*>(app->openSettingsWindow());
        view->dialogs().saveJsonFile = [this](QWidget*, const QString&, const QString&) { return savePath; };
        PrivacySettings* tab = view->privacy();
        savePath = folder.filePath(QStringLiteral("missing/x.json"));
        tab->exportButton()->click();
        if (!waitUntil([&] { return tab->exportProgressRow()->isHidden(); }, 20000)) return nullptr;
        EXPECT_FALSE(tab->exportErrorLabel()->isHidden());
        savePath = folder.filePath(QStringLiteral("export.json"));
        tab->exportButton()->click();
        QPointer<AllDataExportJob> job = tab->exportJob();
        if (!waitUntil([&] { return job->written() > 0; }, 20000)) return nullptr;
        EXPECT_TRUE(job->isRunning());
        EXPECT_LT(job->written(), job->total() / 2);
        return job;
    };

    QPointer<AllDataExportJob> job = exportUnderWay();
    ASSERT_TRUE(job);
    view->window()->close();
    ASSERT_TRUE(waitUntil([&] { return job.isNull(); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    job = exportUnderWay();
    ASSERT_TRUE(job);
    QAction* quit = nullptr;
    for (QAction* a : window->menuBar()->findChildren<QAction*>())
        if (a->text() == QStringLiteral("Quit")) quit = a;
    ASSERT_TRUE(quit);
    QEventLoop loop;
    app->orderlyExit().setEndLoop([&] { loop.exit(0); });
    QTimer::singleShot(0, &loop, [&] { quit->trigger(); });
    QTimer::singleShot(60000, &loop, [&] { loop.exit(-1); });
    EXPECT_EQ(loop.exec(), 0);
    app.reset(); // the application object goes, as at the end of main()
    EXPECT_TRUE(job.isNull());
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(SettingsWindowTest, ResetDeletesStoreJournalImagesKeychainAndSettingsThenRelaunches)
{
    // A temporary home: the journal and the capture images live under it.
    const TemporaryHome home;

    const QString storePath = store.storePath();
    const QString journal = QDir(DeltaJournal::defaultFolder()).filePath(QString::fromLatin1(DeltaJournal::fileName));
    QDir().mkpath(QFileInfo(journal).path());
    { QFile f(journal); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("[]"); }
    // The events whose snapshots the phone would be asked for again go with the journal.
    const QString askAgain =
        QDir(DeltaJournal::defaultFolder()).filePath(QString::fromLatin1(SyncService::eventsToAskAgainFileName));
    { QFile f(askAgain); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("[]"); }
    const QString photos = eventPhotosDirectory(store.summit->id());
    ASSERT_TRUE(photos.startsWith(home.path()));
    QDir().mkpath(photos);
    { QFile f(QDir(photos).filePath(QStringLiteral("card.jpg"))); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("jpg"); }
    const QString stray = eventsMediaRoot() + QStringLiteral("/") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString unrelated = eventsMediaRoot() + QStringLiteral("/Holiday pictures");
    QDir().mkpath(stray);
    QDir().mkpath(unrelated);
    settings->setDisplayName(QStringLiteral("Ann Lee"));
    settings->setMcpServerEnabled(true);
    deviceIdentifier();
    storeBond();

    int relaunched = 0;
    bool storeGoneAtRelaunch = false;
    open([&] {
        ++relaunched;
        storeGoneAtRelaunch = !QFile::exists(storePath);
    });
    view = qobject_cast<SettingsView*>(app->openSettingsWindow());
    ASSERT_TRUE(view);
    QString warning;
    view->dialogs().confirm = [&](QWidget*, const QString& title, const QString& message, const QString&, bool) {
        questions << title;
        warning = message;
        return answer;
    };
    answer = false;
    view->privacy()->resetButton()->click();
    EXPECT_EQ(questions, QStringList{ QStringLiteral("Reset All Data?") });
    // The question names everything that goes.
    for (const char* what : { "events, contacts, drafts, and settings", "capture images", "journal", "keyring",
                              "pairing", "device identifier", "AI service credential" })
        EXPECT_TRUE(warning.contains(QLatin1String(what))) << what << " in " << warning.toStdString();
    EXPECT_EQ(relaunched, 0);
    EXPECT_TRUE(QFile::exists(storePath));

    answer = true;
    view->privacy()->resetButton()->click();
    pump();
    EXPECT_EQ(relaunched, 1);
    EXPECT_TRUE(storeGoneAtRelaunch);
    for (const char* suffix : { "", "-wal", "-shm" }) EXPECT_FALSE(QFile::exists(storePath + QLatin1String(suffix)));
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_FALSE(QFile::exists(askAgain));
    EXPECT_FALSE(QDir(photos).exists());
    EXPECT_FALSE(QDir(stray).exists());
    EXPECT_TRUE(QDir(unrelated).exists()); // not ours
    EXPECT_TRUE(settings->store().allKeys().isEmpty());
    EXPECT_EQ(settings->displayName(), QString());
    EXPECT_FALSE(readKeychainString(QString::fromLatin1(deviceUUIDAccount)).has_value());
    EXPECT_FALSE(readKeychainString(QString::fromLatin1(bondAccount)).has_value());
    EXPECT_EQ(pairing->state(), LinkState::Unpaired);
    EXPECT_FALSE(app->mainWindow());
}

// A reset asked from the settings window while a question over the main
// window waits in a loop of its own (window-modal, as the export's choice of
// a file: the settings window stays free). The question is closed, the code
// that asked it goes on with the windows it knows, and only then, from the
// top-level loop, does the reset close them and the store.
TEST_F(SettingsWindowTest, AResetAskedWhileAQuestionOverTheMainWindowWaitsFollowsOnceThatQuestionHasClosed)
{
    const TemporaryHome home;
    const QString storePath = store.storePath();
    int relaunched = 0;
    open([&] { ++relaunched; });
    view = qobject_cast<SettingsView*>(app->openSettingsWindow());
    ASSERT_TRUE(view);
    view->dialogs().confirm = [](QWidget*, const QString&, const QString&, const QString&, bool) { return true; };
    pump();

    QPointer<MainWindow> asker = app->mainWindow();
    QPointer<RootSplitView> askerContent = asker->root();
    BoundQuestion asked(QStringLiteral("Export Contacts"), QStringLiteral("Where should the file go?"), asker);
    QMessageBox* question = asked.box;
    const QPointer<QMessageBox>& asking = asked.box;
    const QTimer& bound = asked.bound;
    const int level = QThread::currentThread()->loopLevel();
    bool askedInside = false;
    QTimer::singleShot(0, question, [&] {
        askedInside = QThread::currentThread()->loopLevel() > level;
        view->privacy()->resetButton()->click();
    });
    question->exec();
    EXPECT_TRUE(askedInside);
    EXPECT_TRUE(bound.isActive()); // closed by the reset, not the bound
    // Back from its loop, the asker finds itself and its window as they were.
    EXPECT_TRUE(asking);
    EXPECT_TRUE(asker);
    EXPECT_TRUE(askerContent);
    EXPECT_EQ(relaunched, 0);
    EXPECT_TRUE(QFile::exists(storePath));
    delete asking.data();

    ASSERT_TRUE(waitUntil([&] { return relaunched > 0; }, 30'000));
    EXPECT_EQ(relaunched, 1);
    EXPECT_FALSE(app->mainWindow());
    for (const char* suffix : { "", "-wal", "-shm" }) EXPECT_FALSE(QFile::exists(storePath + QLatin1String(suffix)));
}

// The main window closed while a question over the settings window waits in
// a loop of its own (window-modal: the main window stays free): it goes only
// once that loop has ended, from the top-level loop, and a later show makes a
// new one.
TEST_F(SettingsWindowTest, AMainWindowClosedWhileAQuestionOverAnotherWindowWaitsGoesOnceThatQuestionHasClosed)
{
    open();
    QWidget* settingsWindow = app->openSettingsWindow();
    ASSERT_TRUE(settingsWindow);
    pump();
    QPointer<MainWindow> closed = app->mainWindow();
    window = nullptr;
    root = nullptr;
    BoundQuestion asked(QStringLiteral("Forget This iPhone"), QStringLiteral("Forget the paired iPhone?"),
                        settingsWindow);
    QMessageBox* question = asked.box;
    const QPointer<QMessageBox>& asking = asked.box;
    const QTimer& bound = asked.bound;
    bool closedInside = false;
    bool keptInside = false;
    QTimer::singleShot(0, question, [&] {
        closedInside = closed && closed->close();
        // What this loop would delete now, it deletes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTimer::singleShot(0, question, [&] {
            keptInside = closed && !closed->isVisible();
            asking->reject();
        });
    });
    question->exec();
    EXPECT_TRUE(bound.isActive());
    EXPECT_TRUE(closedInside);
    EXPECT_TRUE(keptInside);
    EXPECT_FALSE(app->mainWindow());
    delete asking.data();

    EXPECT_TRUE(waitUntil([&] { return closed.isNull(); }));
    MainWindow* again = app->showMainWindow();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(app->mainWindow(), again);
}

// A reset on a store that cannot be read (its schema damaged by another
// program): every capture folder it can remove goes, whether the store can
// name its event or not; a folder it cannot empty is told to the user before
// the new instance starts, and nothing else is.
TEST_F(SettingsWindowTest, AResetOnAStoreThatCannotBeReadRemovesTheCaptureFoldersAndTellsWhatItLeft)
{
    const TemporaryHome home;

    auto plantPhoto = [](const QString& folder) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(QDir(folder).filePath(QStringLiteral("card.jpg")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpg");
    };
    const QString summitPhotos = eventPhotosDirectory(store.summit->id());
    const QString cesPhotos = eventPhotosDirectory(store.ces->id());
    const QString stray = eventsMediaRoot() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString unrelated = eventsMediaRoot() + QStringLiteral("/Holiday pictures");
    for (const QString& folder : { summitPhotos, cesPhotos, stray, unrelated }) plantPhoto(folder);
    // A photos folder that cannot be written: its picture cannot go.
    ASSERT_TRUE(QFile::setPermissions(cesPhotos, QFile::ReadOwner | QFile::ExeOwner));
    struct Writable {
        QString folder;
        ~Writable() { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    } writable{ cesPhotos };

    QStringList happened;
    QStringList told;
    open([&] { happened << QStringLiteral("relaunch"); });
    view = qobject_cast<SettingsView*>(app->openSettingsWindow());
    ASSERT_TRUE(view);
    view->dialogs().confirm = [](QWidget*, const QString&, const QString&, const QString&, bool) { return true; };
    view->dialogs().inform = [&](QWidget*, const QString& title, const QString& message) {
        happened << QStringLiteral("told");
        told << title + u'|' + message;
    };

    // Another program damages the store's schema: no event can be read.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store.storePath().toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        EXPECT_EQ(sqlite3_exec(db,
                               "PRAGMA writable_schema = ON;"
                               "UPDATE sqlite_master SET rootpage = 99999 WHERE name = 'Event';"
                               "PRAGMA schema_version = 999;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    QString error;
    EXPECT_FALSE(store.ctx->project(FetchDescriptor<Event>{}, Projection<Event>{}, [](const ProjectedRow&) {}, &error));

    {
        test::WithoutRootOverride asUser;
        view->privacy()->resetButton()->click();
    }
    pump();
    EXPECT_EQ(happened, (QStringList{ QStringLiteral("told"), QStringLiteral("relaunch") }));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("could not be"))) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QFileInfo(cesPhotos).path())) << told[0].toStdString();
    for (const QString& notLeft : { QFileInfo(summitPhotos).path(), stray, unrelated })
        EXPECT_FALSE(told[0].contains(notLeft)) << told[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(summitPhotos).path()));
    EXPECT_FALSE(QFileInfo::exists(stray));
    EXPECT_TRUE(QFileInfo::exists(QDir(cesPhotos).filePath(QStringLiteral("card.jpg")))); // told as left
    EXPECT_TRUE(QFileInfo::exists(QDir(unrelated).filePath(QStringLiteral("card.jpg")))); // not ours
    EXPECT_FALSE(QFile::exists(store.storePath()));
}

// The row follows a real listener: with the port taken it shows the failure
// and its reason; once the port is free the restart makes it active.
TEST_F(SettingsWindowTest, McpRowFollowsARealListenerWhosePortIsTaken)
{
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, 0));
    const quint16 port = blocker.serverPort();
    open();
    McpServerSupervisor supervisor([this, port] {
        auto adapter = std::make_unique<McpServerAdapter>(&app->container(), port);
        adapter->server().setRestartPolicy([] { return true; });
        adapter->server().setRestartDelay(100);
        return adapter;
    });
    McpServerStatus status(supervisor, port);
    SettingsServices services;
    services.settings = settings.get();
    services.pairing = pairing;
    services.updates = &app->updater();
    services.mcp = &status;
    services.context = app->container().mainContext();
    settings->setMcpServerEnabled(true);
    IntegrationsSettings tab(services);

    supervisor.startMCPServer();
    pump();
    EXPECT_FALSE(status.isListening());
    EXPECT_FALSE(status.failureReason().isEmpty());
    EXPECT_EQ(tab.mcpStatusLabel()->text(),
              QStringLiteral("Not listening on localhost:%1: %2").arg(port).arg(status.failureReason()));

    blocker.close();
    ASSERT_TRUE(waitUntil([&] { return status.isListening(); }, 3000));
    EXPECT_EQ(tab.mcpStatusLabel()->text(), QStringLiteral("Active on localhost:%1").arg(port));
    EXPECT_TRUE(status.failureReason().isEmpty());

    supervisor.stopMCPServer();
    EXPECT_FALSE(status.isListening());
    EXPECT_TRUE(tab.mcpStatusLabel()->text().startsWith(QStringLiteral("Not listening")));
}

// A keyboard alone closes the window, wherever the focus is in it.
TEST_F(SettingsWindowTest, TheKeyboardClosesTheWindow)
{
    const struct {
        const char* what;
        int key;
        Qt::KeyboardModifiers mods;
        bool onTabBar;
    } cases[] = {
        { "Ctrl+W in the display name", Qt::Key_W, Qt::ControlModifier, false },
        { "Escape in the display name", Qt::Key_Escape, Qt::NoModifier, false },
        { "Escape on the tabs", Qt::Key_Escape, Qt::NoModifier, true },
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view = qobject_cast<SettingsView*>(app->openSettingsWindow());
        ASSERT_TRUE(view);
        QPointer<SettingsView> shown = view;
        QWidget* focus = c.onTabBar ? static_cast<QWidget*>(view->tabs()->tabBar()) : view->displayNameField();
        focus->setFocus();
        pump();
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
        QApplication::sendEvent(focus, &press);
        pump(20);
        EXPECT_TRUE(!shown || !shown->isVisible());
    }
}

TEST_F(SettingsWindowTest, EachTabRendersToPng)
{
    settings->setMcpServerEnabled(true);
    settings->setDisplayName(QStringLiteral("Ann Lee"));
    openSettings();
    const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("renders"));
    QDir().mkpath(dir);
    const char* names[] = { "profile", "pairing", "defaults", "integrations", "privacy" };
    for (int i = 0; i < view->tabs()->count(); ++i) {
        view->tabs()->setCurrentIndex(i);
        view->show();
        pump(30);
        const QString path = QDir(dir).filePath(QStringLiteral("settings-%1.png").arg(QLatin1String(names[i])));
        const QImage image = view->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(path));
        std::printf("rendered %s\n", qPrintable(path));
    }
}

} // namespace

TEST_F(SettingsWindowTest, IntegrationsShowTheUpdatesHeaderDrawThePlugAndKeepTimesCurrent)
{
    settings->setMcpServerEnabled(true);
    auto* client = new MCPClientAuthorization(QStringLiteral("Desk & Co assistant"),
                                              MCPClientAuthorization::Permission::readOnly);
    store.context()->insert(client);
    store.context()->insert(new MCPAccessLog(client->id(), QStringLiteral("list_events"), 3));
    store.context()->save();
    openSettings();
    IntegrationsSettings* tab = view->integrations();
    view->tabs()->setCurrentWidget(tab);
    pump();

    // The software updates section opens with its header row.
    QStringList texts;
    for (QLabel* l : tab->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Software Updates")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Keep Quillmere up to date with the latest features and fixes.")));
    EXPECT_EQ(tab->automaticUpdatesSwitch()->text(), QStringLiteral("Check for updates automatically"));

    // The plug in Claude's instruction is the application's icon, not a
    // character the font may lack; the other texts are plain.
    ASSERT_EQ(tab->instructionLabels().size(), 3);
    QLabel* claude = tab->instructionLabels()[0];
    EXPECT_EQ(claude->textFormat(), Qt::RichText);
    EXPECT_FALSE(claude->text().contains(QStringLiteral("\U0001F50C")));
    QTextDocument shown;
    shown.setHtml(claude->text());
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("Restart Claude Desktop after saving. The 16 Quillmere tools will "
                                                  "appear in the MCP tools menu (\uFFFC icon)."));
    EXPECT_FALSE(shown.resource(QTextDocument::ImageResource,
                                QUrl(claude->text().section(u'"', 1, 1))).value<QPixmap>().isNull());
    EXPECT_EQ(tab->instructionLabels()[1]->textFormat(), Qt::PlainText);

    // While the tab shows, the relative times are told to move on.
    ASSERT_TRUE(tab->clock()->isActive());
    int clients = 0, activity = 0;
    QObject::connect(tab->clientsModel(), &QAbstractItemModel::dataChanged, tab, [&] { ++clients; });
    QObject::connect(tab->activityModel(), &QAbstractItemModel::dataChanged, tab, [&] { ++activity; });
    tab->clock()->setInterval(20);
    ASSERT_TRUE(waitUntil([&] { return clients > 0 && activity > 0; }));
    // The activity time stands alone, without " ago".
    EXPECT_FALSE(tab->activityModel()->data(tab->activityModel()->index(0)).toString().endsWith(QStringLiteral("ago")));
    view->tabs()->setCurrentIndex(0);
    pump();
    EXPECT_FALSE(tab->clock()->isActive());
}
