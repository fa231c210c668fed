// A small store and a running main window over it: four events (one
// archived, one without a start date), a few contacts, opportunities and a
// draft; settings in a temporary file, an in-memory keychain and a pairing
// control whose state the test sets.
#pragma once

#include "app/MainWindow.h"
#include "app/McpServerSupervisor.h"
#include "app/QuillmereMacApp.h"
#include "app/RootSplitView.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "views/handles/StandalonePairingControl.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/Schema.h"
#include "platform/store/ModelContainer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <gtest/gtest.h>

using qm::Event;
using qm::Contact;
using qm::Opportunity;
using qm::FollowUpDraft;

namespace qmtest {

// Runs the event loop for at least the given time. The test comes after the body, so even pump(0)
// makes one pass; the short sleep keeps an idle loop from spinning.
inline void pump(int msec = 30)
{
    QDeadlineTimer deadline(msec);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    } while (!deadline.hasExpired());
}

// The condition is checked before the deadline and before any event is handled: one that already
// holds returns true at once, even with a timeout of 0, and false means it failed its latest
// check.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMsec = 3000)
{
    QDeadlineTimer deadline(timeoutMsec);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Records calls in a list it does not own, so the list must outlive it.
struct FakeMcp : qm::McpServerHandle {
    QStringList* log;
    explicit FakeMcp(QStringList* l) : log(l) {}
    void start() override { log->append(QStringLiteral("start")); }
    void stop() override { log->append(QStringLiteral("stop")); }
};

// Member order matters: dir is declared before container, so the container is destroyed first and
// the directory is removed after it.
struct StoreFixture {
    QTemporaryDir dir;
    std::unique_ptr<qm::ModelContainer> container;
    Event* summit = nullptr;
    Event* ces = nullptr;
    Event* oldExpo = nullptr;
    Event* meetup = nullptr;
    Contact* ann = nullptr;
    Contact* bob = nullptr;
    Contact* zoe = nullptr;
    Opportunity* bigDeal = nullptr;
    FollowUpDraft* annDraft = nullptr;

    QString storePath() const { return QDir(dir.path()).filePath(QStringLiteral("QuillmereMac.store")); }
    // Kept apart from container because WindowFixture::open moves the container into the
    // application; context() goes on working for as long as the container lives there.
    qm::ModelContext* ctx = nullptr;
    qm::ModelContext* context() const { return ctx; }

    // Nine o'clock in UTC, so the fixture's dates do not depend on the machine's time zone.
    static QDateTime day(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(9, 0), QTimeZone::utc()); }

    // What waits is saved and the file opened anew, as by a program started
    // later: what a window on it shows is read from the file. Reads that
    // fail are tried again at short intervals.
    bool reopenFromFile(QString* error)
    {
        // A failed save returns here with the old container still open and ctx still valid.
        if (!ctx->save(error)) return false;
        // The old container is closed before the same path is opened again. Only ctx is renewed
        // below: summit, ann and the other record pointers are not, so records of the new
        // container have to be fetched from it.
        container.reset();
        container = qm::makeContainer(storePath(), error);
        if (!container) return false;
        ctx = container->mainContext();
        ctx->setRetryIntervals(5, 20);
        return true;
    }

    // The one start fills three date arguments, so nullopt leaves all three without a date. The
    // event is inserted but not saved; that is left to the caller.
    Event* addEvent(const QString& name, std::optional<QDateTime> start, bool archived = false)
    {
        auto* e = new Event(QUuid::createUuid(), name, start, start, start, QStringLiteral("Lisbon"), day(2026, 1, 1),
                            day(2026, 1, 1));
        e->setIsArchived(archived);
        context()->insert(e);
        return e;
    }

    Contact* addContact(Event* e, const QString& first, const QString& last, const QString& company,
                        Contact::MeetingStatus status = Contact::MeetingStatus::met)
    {
        Contact::Fields f;
        f.id = QUuid::createUuid();
        f.event = e;
        f.syncID = QUuid::createUuid();
        f.firstName = first;
        f.lastName = last;
        f.company = company;
        f.email = first.toLower() + QStringLiteral("@example.com");
        f.source = Contact::ContactSource::scanned;
        f.status = status;
        f.tier = QStringLiteral("a");
        auto* c = new Contact(f);
        context()->insert(c);
        return c;
    }

    StoreFixture()
    {
        QString error;
        container = qm::makeContainer(storePath(), &error);
        EXPECT_TRUE(container) << qPrintable(error);
        ctx = container->mainContext();
        summit = addEvent(QStringLiteral("Web Summit 2026"), day(2026, 11, 10));
        ces = addEvent(QStringLiteral("CES Las Vegas"), day(2026, 1, 6));
        oldExpo = addEvent(QStringLiteral("Old Expo"), day(2025, 3, 1), true);
        meetup = addEvent(QStringLiteral("Founders Meetup"), std::nullopt);
        ann = addContact(summit, QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"));
        bob = addContact(summit, QStringLiteral("bob"), QStringLiteral("Stone"), QStringLiteral("Beta Labs"));
        // The trailing space makes this company differ from Ann's "Acme" as plain text, while the
        // two are equal once trimmed.
        zoe = addContact(summit, QStringLiteral("Zoe"), QStringLiteral("Young"), QStringLiteral("Acme "));
        addContact(ces, QStringLiteral("Carl"), QStringLiteral("Diaz"), QStringLiteral("Gamma"));
        bigDeal = new Opportunity(QStringLiteral("Fleet rollout"), QStringLiteral("Acme"), summit);
        bigDeal->setValue(std::optional<double>(120000.0));
        context()->insert(bigDeal);
        auto* small = new Opportunity(QStringLiteral("Pilot"), QStringLiteral("Beta Labs"), summit);
        context()->insert(small);
        annDraft = new FollowUpDraft(QStringLiteral("Great to meet you, Ann"), QStringLiteral("Hi Ann,"),
                                     FollowUpDraft::Tone::warm, QStringLiteral("en"), std::nullopt, ann);
        context()->insert(annDraft);
        QString saveError;
        // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(context()->save(&saveError)) << qPrintable(saveError);
    }
};

// The store is filled when the fixture is constructed, before SetUp, so a test can add records
// until it calls open().
struct WindowFixture : ::testing::Test {
    StoreFixture store;
    QTemporaryDir settingsDir;
    std::unique_ptr<qm::AppSettings> settings;
    // Owned by the application, like window and root below: null until open() and not to be used
    // after TearDown resets app.
    qm::StandalonePairingControl* pairing = nullptr;
    QStringList mcpLog;
    std::unique_ptr<qm::QuillmereMacApp> app;
    qm::MainWindow* window = nullptr;
    qm::RootSplitView* root = nullptr;

    void SetUp() override
    {
        // In place before the application exists, so secrets saved through this interface stay in
        // memory.
        qm::setKeychainBackend(qm::makeMemoryKeychainBackend());
        settings = std::make_unique<qm::AppSettings>(std::make_unique<QSettings>(
            QDir(settingsDir.path()).filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    }
    void TearDown() override
    {
        // The application goes first, while the settings it was lent and the keychain backend are
        // still there.
        app.reset();
        qm::setKeychainBackend(nullptr);
    }

    // The application on the store, its main window shown; relaunch, when
    // given, stands in for starting a new instance.
    void open(std::function<void()> relaunch = {})
    {
        qm::QuillmereMacApp::Parts parts;
        parts.settings = settings.get();
        auto control = std::make_unique<qm::StandalonePairingControl>();
        // Taken before the move below, which leaves control empty.
        pairing = control.get();
        parts.pairing = std::move(control);
        // Leaves store.container null, so open() can be called only once on a store, and
        // reopenFromFile belongs before it.
        parts.container = std::move(store.container);
        parts.mcpFactory = [this] { return std::make_unique<FakeMcp>(&mcpLog); };
        parts.relaunch = std::move(relaunch);
        app = std::make_unique<qm::QuillmereMacApp>(std::move(parts));
        window = app->showMainWindow();
        root = window->root();
        pump();
    }
    // Writes to the current keychain backend, so SetUp must have run first.
    void storeBond() { qm::saveKeychainString(QStringLiteral("{}"), QString::fromLatin1(qm::bondAccount)); }
};

} // namespace qmtest
