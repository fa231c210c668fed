// The main window's notice of a store in trouble: a read that failed, an
// automatic save that failed, damage found while the program runs; in
// plain text, read and announced to assistive technology, never taking the
// focus, gone after a later save.
#include "app/StoreRecovery.h"
#include "app/OrderlyExit.h"
#include "platform/store/StoreHealth.h"
#include "views/main/StoreNotice.h"
#include "views/main/WindowCommand.h"
#include "../WindowFixture.h"
#include "support/AccessibleEvents.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QLabel>
#include <sqlite3.h>

using namespace qm;
using namespace qmtest;

namespace {

// SQL run by another program on the store the window has open.
void execOnStoreFile(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// The first column of each row of a query run by another program.
void execOnStoreFileRows(const QString& path, const QString& sql, QStringList& out)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
}

struct StoreNoticeInTheWindow : WindowFixture {
    QString path;
    std::optional<QString> shownWhileAsked;
    bool ended = false;

    // As WindowFixture::open, with an answer to the damage question that
    // notes what the notice shows while the question waits.
    void openAnswering()
    {
        path = store.storePath();
        QuillmereMacApp::Parts parts;
        parts.settings = settings.get();
        auto control = std::make_unique<StandalonePairingControl>();
        pairing = control.get();
        parts.pairing = std::move(control);
        parts.container = std::move(store.container);
        parts.mcpFactory = [this] { return std::make_unique<FakeMcp>(&mcpLog); };
        parts.chooseOnDamage = [this](const StoreRecovery::Problem&) {
            StoreNotice* n = window->storeNotice();
            if (waitUntil([&] { return !n->isHidden() && n->trouble().damage.size() > 0; }, 10'000)) shownWhileAsked = n->text();
            return StoreRecovery::Choice::Quit;
        };
        app = std::make_unique<QuillmereMacApp>(std::move(parts));
        app->orderlyExit().setEndLoop([this] { ended = true; });
        window = app->showMainWindow();
        root = window->root();
        pump();
    }
    StoreNotice* notice() const { return window->storeNotice(); }
    QLabel* label() const { return notice()->findChild<QLabel*>(); }
};

TEST_F(StoreNoticeInTheWindow, AFailedReadAndAFailedAutosaveAreToldUntilALaterSaveSucceeds)
{
    openAnswering();
    ASSERT_TRUE(notice());
    EXPECT_TRUE(notice()->isHidden());
    ASSERT_TRUE(label());
    EXPECT_EQ(label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(notice()->focusPolicy(), Qt::NoFocus);
    ModelContext* ctx = store.ctx;
    QWidget* focused = QApplication::focusWidget();

    // Another program takes the contacts' table away: a read fails.
    execOnStoreFile(path, QStringLiteral("ALTER TABLE \"Contact\" RENAME TO \"ContactAway\""));
    QString error;
    EXPECT_EQ(ctx->fetchCount<Contact>({}, &error), 0);
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !notice()->isHidden(); }));
    EXPECT_TRUE(notice()->text().contains(QLatin1String("could not be read"))) << notice()->text().toStdString();
    EXPECT_TRUE(notice()->text().contains(QLatin1String("no such table"))) << notice()->text().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), focused);
    execOnStoreFile(path, QStringLiteral("ALTER TABLE \"ContactAway\" RENAME TO \"Contact\""));

    // An automatic save fails: the notice says so too, in place.
    execOnStoreFile(path, QStringLiteral("CREATE TRIGGER refuse_events BEFORE UPDATE ON \"Event\" "
                                         "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END;"));
    ctx->setAutosaveInterval(1);
    store.summit->setName(QStringLiteral("Web Summit 2027"));
    ASSERT_TRUE(waitUntil([&] { return notice()->text().contains(QLatin1String("could not be saved")); }, 10'000))
        << notice()->text().toStdString();
    EXPECT_TRUE(notice()->text().contains(QLatin1String("the disk is full"))) << notice()->text().toStdString();
    EXPECT_TRUE(notice()->text().contains(QLatin1String("could not be read"))) << notice()->text().toStdString();
    EXPECT_FALSE(notice()->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), focused);

    // The next save succeeds: the changes are stored and the notice goes.
    execOnStoreFile(path, QStringLiteral("DROP TRIGGER refuse_events"));
    store.summit->setName(QStringLiteral("Web Summit 2028"));
    ASSERT_TRUE(waitUntil([&] { return notice()->isHidden(); }, 10'000)) << notice()->text().toStdString();
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_TRUE(notice()->trouble().text().isEmpty());
}

// A screen reader hears the notice's message, as a notification that is
// announced when it appears and again when its message changes in place,
// and not again when the same trouble comes back with the same words.
TEST_F(StoreNoticeInTheWindow, AssistiveTechnologyReadsTheMessageAndIsToldWhenItAppearsOrChanges)
{
    openAnswering();
    // What an announcement is: the description changed, then an alert, each
    // for the notice as it is shown and reads as the new message.
    test::AccessibleEvents events(notice(), { QAccessible::DescriptionChanged, QAccessible::Alert });
    auto announcement = [](const QString& message) {
        return QList<test::AccessibleEvents::Seen>{ { QAccessible::DescriptionChanged, message, true },
                                                    { QAccessible::Alert, message, true } };
    };
    ModelContext* ctx = store.ctx;
    QWidget* focused = QApplication::focusWidget();

    // The disk is full: an automatic save fails.
    execOnStoreFile(path, QStringLiteral("CREATE TRIGGER refuse_events BEFORE UPDATE ON \"Event\" "
                                         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"));
    ctx->setAutosaveInterval(1);
    store.summit->setName(QStringLiteral("Web Summit 2027"));
    ASSERT_TRUE(waitUntil([&] { return !notice()->isHidden(); }, 10'000));
    const QString saveFailed = notice()->text();
    ASSERT_TRUE(saveFailed.contains(QLatin1String("database or disk is full"))) << saveFailed.toStdString();

    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(notice());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->role(), QAccessible::Notification);
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Store notice"));
    EXPECT_EQ(bar->text(QAccessible::Description), saveFailed);
    ASSERT_TRUE(bar->textInterface());
    EXPECT_EQ(bar->textInterface()->text(0, bar->textInterface()->characterCount()), saveFailed);
    EXPECT_FALSE(bar->state().focusable);
    EXPECT_FALSE(bar->state().invisible);
    // The message itself reads as what it says.
    QAccessibleInterface* message = QAccessible::queryAccessibleInterface(label());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(QAccessible::Name), saveFailed);
    EXPECT_FALSE(message->state().focusable);
    EXPECT_EQ(events.seen(), announcement(saveFailed));

    // A read fails too: the message changes in place and is told again.
    execOnStoreFile(path, QStringLiteral("ALTER TABLE \"Contact\" RENAME TO \"ContactAway\""));
    QString error;
    ctx->fetchCount<Contact>({}, &error);
    ASSERT_TRUE(waitUntil([&] { return notice()->text().contains(QLatin1String("could not be read")); }));
    const QString both = notice()->text();
    EXPECT_EQ(bar->text(QAccessible::Description), both);
    EXPECT_EQ(message->text(QAccessible::Name), both);
    EXPECT_EQ(events.seen(), announcement(saveFailed) + announcement(both));

    // The same read fails again with the same words: the message stays as it
    // is, and nothing is told. The news comes from the event loop; a call
    // queued after it shows it has been taken.
    ctx->fetchCount<Contact>({}, &error);
    bool taken = false;
    QMetaObject::invokeMethod(notice(), [&] { taken = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return taken; }));
    EXPECT_EQ(notice()->text(), both);
    EXPECT_EQ(events.seen(), announcement(saveFailed) + announcement(both));
    EXPECT_EQ(QApplication::focusWidget(), focused);
    execOnStoreFile(path, QStringLiteral("ALTER TABLE \"ContactAway\" RENAME TO \"Contact\""));
    execOnStoreFile(path, QStringLiteral("DROP TRIGGER refuse_events"));
}

TEST_F(StoreNoticeInTheWindow, DamageFoundWhileRunningIsShownWhileTheQuestionWaits)
{
    openAnswering();
    store.ctx->storeHealth()->markDamaged(QStringLiteral("database disk image is malformed"));
    ASSERT_TRUE(waitUntil([&] { return ended; }, 20'000));
    ASSERT_TRUE(shownWhileAsked);
    EXPECT_TRUE(shownWhileAsked->contains(QLatin1String("found damaged"))) << shownWhileAsked->toStdString();
    EXPECT_TRUE(shownWhileAsked->contains(QLatin1String("malformed"))) << shownWhileAsked->toStdString();
    EXPECT_TRUE(shownWhileAsked->contains(QLatin1String("incomplete"))) << shownWhileAsked->toStdString();
}

// A command given in the window while the store cannot be read is refused
// whole: nothing of it is stored, then or by a later save, and the notice
// names the command and says why; the next command that is stored takes
// that line away.
TEST_F(StoreNoticeInTheWindow, ARefusedCommandIsToldUntilALaterCommandIsStored)
{
    openAnswering();
    ModelContext* ctx = store.ctx;
    ctx->setAutosaveInterval(1);
    Event* summit = store.summit;
    const QString stored = summit->name();
    // The command reads the event's contacts, then renames the event.
    auto renameAfterCounting = [ctx, summit](const QString& name) {
        return [ctx, summit, name](QString*) {
            ctx->fetchCount<Contact>();
            summit->setName(name);
            return true;
        };
    };
    std::optional<ChangeOutcome> told;
    auto tell = [&](const ChangeOutcome& o) { told = o; };

    execOnStoreFile(path, QStringLiteral("ALTER TABLE \"Contact\" RENAME TO \"ContactAway\""));
    WindowCommand::run(ctx, notice(), QStringLiteral("Rename Event"), renameAfterCounting(QStringLiteral("Renamed")), tell);
    ASSERT_TRUE(waitUntil([&] { return told.has_value(); }));
    EXPECT_FALSE(told->stored());
    EXPECT_EQ(summit->name(), stored);
    ASSERT_TRUE(waitUntil([&] { return notice()->text().contains(QLatin1String("Rename Event")); }))
        << notice()->text().toStdString();
    EXPECT_TRUE(notice()->text().contains(QLatin1String("no such table"))) << notice()->text().toStdString();
    EXPECT_TRUE(notice()->text().contains(QLatin1String("nothing was saved"))) << notice()->text().toStdString();

    // The store reads again and the automatic save runs: the refused name is not stored.
    execOnStoreFile(path, QStringLiteral("ALTER TABLE \"ContactAway\" RENAME TO \"Contact\""));
    ASSERT_TRUE(waitUntil([&] { return ctx->save(); }));
    QStringList names;
    execOnStoreFileRows(path, QStringLiteral("SELECT \"name\" FROM \"Event\""), names);
    EXPECT_FALSE(names.contains(QStringLiteral("Renamed")));
    EXPECT_TRUE(notice()->text().contains(QLatin1String("Rename Event"))) << notice()->text().toStdString();

    told.reset();
    WindowCommand::run(ctx, notice(), QStringLiteral("Rename Event"), renameAfterCounting(QStringLiteral("Renamed")), tell);
    ASSERT_TRUE(waitUntil([&] { return told.has_value(); }));
    EXPECT_TRUE(told->stored()) << told->error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !notice()->text().contains(QLatin1String("Rename Event")); }))
        << notice()->text().toStdString();
    names.clear();
    execOnStoreFileRows(path, QStringLiteral("SELECT \"name\" FROM \"Event\""), names);
    EXPECT_TRUE(names.contains(QStringLiteral("Renamed")));
}

TEST(StoreTrouble, DamageSaysItAllAndEachOtherTroubleHasItsLine)
{
    struct Case {
        StoreTrouble trouble;
        QStringList shown;
        QStringList notShown;
    };
    const Case cases[] = {
        { {}, {}, { QStringLiteral("store") } },
        { { QStringLiteral("malformed"), QStringLiteral("no such table"), QStringLiteral("disk full"),
            QStringLiteral("\u201CMark as Met\u201D was not done") },
          { QStringLiteral("found damaged"), QStringLiteral("malformed") },
          { QStringLiteral("no such table"), QStringLiteral("disk full"), QStringLiteral("Mark as Met") } },
        { { {}, QStringLiteral("no such table"), QStringLiteral("disk full"), {} },
          { QStringLiteral("could not be read (no such table)"), QStringLiteral("could not be saved (disk full)") },
          { QStringLiteral("damaged") } },
        { { {}, {}, {}, QStringLiteral("\u201CMark as Met\u201D was not done") },
          { QStringLiteral("\u201CMark as Met\u201D was not done") },
          { QStringLiteral("could not be read"), QStringLiteral("could not be saved") } },
    };
    for (const Case& c : cases) {
        const QString text = c.trouble.text();
        EXPECT_EQ(text.isEmpty(), c.shown.isEmpty());
        for (const QString& s : c.shown) EXPECT_TRUE(text.contains(s)) << text.toStdString();
        for (const QString& s : c.notShown) EXPECT_FALSE(text.contains(s)) << text.toStdString();
    }
}

// A failed automatic save speaks of "your latest changes" only while edits
// of the user's own wait unsaved; it leaves the other lines as they were,
// and goes when those edits go without a save.
TEST(StoreTrouble, AFailedAutosaveIsToldOnlyWhileTheUsersOwnEditsWait)
{
    const StoreTrouble before{ {}, QStringLiteral("no such table"), QStringLiteral("disk full"), {} };
    const QString latest = QStringLiteral("Your latest changes could not be saved");
    struct Case {
        bool ownEditsWait;
        bool told;
    };
    for (const Case c : { Case{ true, true }, Case{ false, false } }) {
        SCOPED_TRACE(c.ownEditsWait ? "own edits wait" : "nothing of the user's waits");
        const StoreTrouble after = before.afterAutosaveFailed(QStringLiteral("database is locked"), c.ownEditsWait);
        EXPECT_EQ(after.text().contains(latest + QStringLiteral(" (database is locked)")), c.told) << after.text().toStdString();
        EXPECT_FALSE(after.text().contains(QStringLiteral("disk full"))) << "the failure told is the last one";
        EXPECT_TRUE(after.text().contains(QStringLiteral("could not be read (no such table)")));
        EXPECT_FALSE(after.afterEditsGone().text().contains(latest));
        EXPECT_EQ(after.afterEditsGone().failedRead, before.failedRead);
    }
}

} // namespace
