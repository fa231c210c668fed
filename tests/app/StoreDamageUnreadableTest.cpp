// Pages of the store that cannot be read for a while (a stale network handle:
// ESTALE; a failing disk: EIO, which SQLite reports as damage) are no damage:
// the application started over them asks nothing about damage and moves
// nothing, and once they read, an assistant's read and write are answered
// and stored. Before a store found damaged is kept aside, its pages are read
// again: when they cannot be read, or read sound, nothing is moved and the
// question says why.
#include "StoreDamageFixture.h"
#include "TestWait.h"
#include "app/OrderlyExit.h"
#include "app/QuillmereMacApp.h"
#include "app/StoreRecovery.h"
#include "mcp/MCPToolHandlers.h"
#include "model/Contact.h"
#include "model/Schema.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreHealth.h"
#include "support/DamagedPage.h"
#include "support/DamagedStore.h"
#include "support/FaultyVfs.h"
#include "views/handles/StandalonePairingControl.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// The first column of the first row of sql, read from the store at path by a
// connection of the test's own (through SQLite, with the store's locks).
QString firstTextIn(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    QString text;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqlite3_busy_timeout(db, 10'000) == SQLITE_OK && sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return text;
}

struct UnreadableWhileRunning : test::AppOverAStore {
    test::FaultyVfs vfs; // before any connection to the store opens
    QList<StoreRecovery::Problem> asked;
    std::function<StoreRecovery::Choice(const StoreRecovery::Problem&)> answer;
    bool ended = false;
    int relaunches = 0;

    QString store() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }
    // The files of the store's folder that are neither the store nor its log.
    QStringList keptFiles() const
    {
        return QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac.damaged-*") }, QDir::Files);
    }

    void start(std::unique_ptr<ModelContainer> container)
    {
        QuillmereMacApp::Parts parts;
        parts.settings = settings.get();
        parts.pairing = std::make_unique<StandalonePairingControl>();
        parts.container = std::move(container);
        parts.relaunch = [this] { ++relaunches; };
        parts.pageWalkDelayMsec = 0;
        parts.chooseOnDamage = [this](const StoreRecovery::Problem& p) {
            asked.append(p);
            return answer ? answer(p) : StoreRecovery::Choice::Quit;
        };
        app = std::make_unique<QuillmereMacApp>(std::move(parts));
        app->orderlyExit().setEndLoop([this] { ended = true; });
        ASSERT_TRUE(app->showMainWindow());
    }
    std::shared_ptr<StoreHealth> health() const { return app->container().mainContext()->storeHealth(); }
    // A case of its own: the run before it ended, every page reads, and the
    // folder holds a new store of contactCount contacts and nothing else.
    void startOver(int contactCount)
    {
        app.reset();
        vfs.readsAgain();
        asked.clear();
        relaunches = 0;
        ended = false;
        for (const QString& name : QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac*") }, QDir::Files))
            QFile::remove(dir.filePath(name));
        ASSERT_EQ(test::writeStoreWithContacts(store(), contactCount), QString());
    }
};

QString systemWords(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A page of the contacts and one of their id index cannot be read from
// before the start until a while after the walk over every page has met
// them: nothing calls the store damaged, and once they read, the walk passes
// by itself and an assistant's read and write are answered and stored.
TEST_F(UnreadableWhileRunning, PagesUnreadableFromBeforeTheStartAreNoDamageAndTheStoreWorksOnceTheyRead)
{
    ASSERT_EQ(test::writeStoreWithContacts(store(), 2000), QString());
    const QString contactID = firstTextIn(store(), "SELECT id FROM \"Contact\" ORDER BY Z_PK LIMIT 1");
    const QString eventID = firstTextIn(store(), "SELECT id FROM \"Event\" LIMIT 1");
    ASSERT_FALSE(contactID.isEmpty() || eventID.isEmpty());
    const test::StorePage pages[] = {
        test::middleLeafPage(store(), test::DamagedTree::Table, Contact::entity().name),
        test::middleLeafPage(store(), test::DamagedTree::Index, Contact::entity().name + QStringLiteral("_unique_id")),
    };
    const QByteArray bytes = test::fileHash(store());

    for (const int systemError : { ESTALE, EIO }) {
        SCOPED_TRACE(systemWords(systemError).toStdString());
        for (const test::StorePage& page : pages) {
            ASSERT_TRUE(page.found());
            vfs.makeUnreadable("/QuillmereMac.store", page.offset(), page.size, systemError);
        }
        std::unique_ptr<ModelContainer> container = StoreRecovery::open(
            store(), [&](const StoreRecovery::Problem& p) {
                asked.append(p);
                return StoreRecovery::Choice::Quit;
            }, {}, &settings->store());
        ASSERT_TRUE(container); // opening reads neither page
        start(std::move(container));

        // The walk, and the search texts' reader before it, met the pages.
        ASSERT_TRUE(qmtest::waitUntil([&] { return health()->walk() == StoreHealth::Walk::Unreadable; }, 30'000));
        EXPECT_GT(vfs.unreadableReads(), 0);
        MCPToolHandlers tools(&app->container());
        const MCPToolCallResult unread = tools.callTool(
            QStringLiteral("list_contacts"),
            JSONValue(JSONValue::Object{ { QStringLiteral("event_id"), JSONValue(eventID) },
                                         { QStringLiteral("limit"), JSONValue(2000) } }));
        EXPECT_FALSE(unread.text.contains(QLatin1String("damaged"))) << unread.text.left(300).toStdString();
        qmtest::pump(200);
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_FALSE(health()->isDamaged()) << health()->damage().toStdString();
        EXPECT_FALSE(QFileInfo::exists(StoreRecovery::damageNotePath(store())));

        // The pages read again: the walk passes on its own, and an
        // assistant's read and write are answered, the write stored.
        vfs.readsAgain();
        ASSERT_TRUE(qmtest::waitUntil([&] { return health()->walk() == StoreHealth::Walk::Passed; }, 30'000));
        const MCPToolCallResult read = tools.callTool(
            QStringLiteral("list_contacts"),
            JSONValue(JSONValue::Object{ { QStringLiteral("event_id"), JSONValue(eventID) },
                                         { QStringLiteral("limit"), JSONValue(2000) } }));
        EXPECT_FALSE(read.isError) << read.text.left(300).toStdString();
        EXPECT_GT(read.count, 0);
        const QString note = QStringLiteral("Call back (%1)").arg(systemError);
        const MCPToolCallResult written = tools.callTool(
            QStringLiteral("create_note"), JSONValue(JSONValue::Object{ { QStringLiteral("contact_id"), JSONValue(contactID) },
                                                                        { QStringLiteral("text"), JSONValue(note) } }));
        EXPECT_FALSE(written.isError) << written.text.left(300).toStdString();
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_FALSE(health()->isDamaged());
        app.reset();
        EXPECT_TRUE(keptFiles().isEmpty());
        // Stored: read back from the file by a connection of its own.
        EXPECT_EQ(firstTextIn(store(), QStringLiteral("SELECT count(*) FROM \"ContactNote\" WHERE textContent = '%1'")
                                           .arg(note)
                                           .toUtf8()
                                           .constData()),
                  QStringLiteral("1"));
    }
    EXPECT_NE(test::fileHash(store()), bytes); // the notes went into it
}

// The store is found damaged while the application runs, and the user
// starts with an empty store: before it is moved, every page is read again.
// Pages that cannot be read now (ESTALE, EIO) confirm nothing: nothing is
// moved and the question comes again saying why; once they read, the
// damage is confirmed and the store kept aside. A store that now reads
// whole is not kept aside at all.
TEST_F(UnreadableWhileRunning, StartingEmptyMovesTheStoreOnlyOnceItsDamageIsReadAgain)
{
    const struct {
        const char* name;
        bool damaged;     // the page really overwritten
        int systemError;  // the page cannot be read as the damage is checked again (0: it reads)
    } cases[] = {
        { "damaged, and the page stale as it is checked again (ESTALE)", true, ESTALE },
        { "damaged, and the disk failing as it is checked again (EIO)", true, EIO },
        { "marked damaged, but every page reads sound", false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startOver(20));
        QString error;
        start(makeContainer(store(), &error));
        ASSERT_TRUE(qmtest::waitUntil([&] { return health()->walk() == StoreHealth::Walk::Passed; }, 30'000));
        // Damage that came after the walk: a page nothing reads until the
        // store is checked again, overwritten.
        const test::StorePage page = test::middleLeafPage(store(), test::DamagedTree::Index,
                                                          Contact::entity().name + QStringLiteral("_unique_id"));
        ASSERT_TRUE(page.found());
        if (c.damaged) {
            ASSERT_TRUE(test::overwritePage(store(), page));
        }
        if (c.systemError) vfs.makeUnreadable("/QuillmereMac.store", page.offset(), page.size, c.systemError);
        QByteArray bytesAsked;
        answer = [&](const StoreRecovery::Problem&) {
            if (asked.size() == 1) bytesAsked = test::fileHash(store());
            // Asked again: the page reads by now.
            if (asked.size() == 2) vfs.readsAgain();
            return StoreRecovery::Choice::StartEmpty;
        };
        const QString found = QStringLiteral("database disk image is malformed");
        health()->markDamaged(found);
        ASSERT_TRUE(qmtest::waitUntil([&] { return ended || relaunches > 0; }, 30'000));
        ASSERT_EQ(asked.size(), 2);
        const QString again = asked[1].reason;
        EXPECT_TRUE(again.contains(found)) << again.toStdString();
        EXPECT_TRUE(again.contains(QLatin1String("It was not kept aside"))) << again.toStdString();
        if (c.systemError) {
            EXPECT_TRUE(again.contains(QLatin1String("could not read it"))) << again.toStdString();
            EXPECT_TRUE(again.contains(systemWords(c.systemError))) << again.toStdString();
            EXPECT_TRUE(asked[1].canStartEmpty);
            // Then read, and found damaged: kept aside as before.
            EXPECT_EQ(relaunches, 1);
            EXPECT_FALSE(QFileInfo::exists(store()));
            EXPECT_EQ(test::fileHash(asked[1].keptPath), bytesAsked);
        } else {
            EXPECT_TRUE(again.contains(QLatin1String("found nothing wrong"))) << again.toStdString();
            EXPECT_FALSE(asked[1].canStartEmpty);
            EXPECT_TRUE(ended);
            EXPECT_EQ(relaunches, 0);
            EXPECT_EQ(test::fileHash(store()), bytesAsked);
            EXPECT_TRUE(keptFiles().isEmpty());
        }
    }
}

// At start, a store noted damaged is walked before it opens: a walk that
// cannot read a page (EIO, which SQLite reports as damage) is no verdict,
// the store is neither opened nor offered to be kept aside, and the note
// stays; and before a store found damaged is kept aside it is walked again,
// which moves nothing when that walk cannot read it.
TEST_F(UnreadableWhileRunning, AtStartANotedStoreThatCannotBeReadIsNeitherOpenedNorKeptAside)
{
    ASSERT_EQ(test::writeStoreWithContacts(store(), 2000), QString());
    const test::StorePage page =
        test::middleLeafPage(store(), test::DamagedTree::Index, Contact::entity().name + QStringLiteral("_unique_id"));
    ASSERT_TRUE(page.found());
    ASSERT_TRUE(test::overwritePage(store(), page));
    const QString noted = QStringLiteral("database disk image is malformed");
    ASSERT_EQ(StoreRecovery::rememberDamage(store(), noted, &settings->store()), StoreRecovery::Noted::BesideStore);
    const QByteArray bytes = test::fileHash(store());
    const auto unreadable = [&] { vfs.makeUnreadable("/QuillmereMac.store", page.offset(), page.size, EIO); };

    unreadable();
    int walks = 0;
    std::unique_ptr<ModelContainer> container = StoreRecovery::open(
        store(),
        [&](const StoreRecovery::Problem& p) {
            asked.append(p);
            EXPECT_EQ(test::fileHash(store()), bytes);
            switch (asked.size()) {
            case 1: // the walk could not read it: the page reads again, and the user tries again
                vfs.readsAgain();
                return StoreRecovery::Choice::TryAgain;
            case 2: // found damaged; as it is walked again before it is kept aside, it cannot be read
                unreadable();
                return StoreRecovery::Choice::StartEmpty;
            default:
                return StoreRecovery::Choice::Quit;
            }
        },
        [&](const QString& path) {
            ++walks;
            return StoreRecovery::walkHere(path);
        },
        &settings->store());
    EXPECT_EQ(container, nullptr);
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(walks, 4); // before opening, again, before keeping it aside, and before opening once more

    EXPECT_EQ(asked[0].verdict, StoreCheck::Verdict::Unavailable) << asked[0].reason.toStdString();
    EXPECT_FALSE(asked[0].canStartEmpty);
    EXPECT_TRUE(asked[0].canTryAgain);
    EXPECT_FALSE(asked[0].triesAgainBySelf); // the walk over every page is made again only when asked
    EXPECT_TRUE(asked[0].reason.contains(QLatin1String("could not read it"))) << asked[0].reason.toStdString();
    EXPECT_TRUE(asked[0].reason.contains(systemWords(EIO))) << asked[0].reason.toStdString();

    EXPECT_EQ(asked[1].verdict, StoreCheck::Verdict::Damaged) << asked[1].reason.toStdString();
    EXPECT_TRUE(asked[1].canStartEmpty);

    EXPECT_EQ(asked[2].verdict, StoreCheck::Verdict::Unavailable) << asked[2].reason.toStdString();
    EXPECT_FALSE(asked[2].canStartEmpty);
    EXPECT_FALSE(asked[2].triesAgainBySelf);
    EXPECT_TRUE(asked[2].reason.contains(QLatin1String("It was not kept aside"))) << asked[2].reason.toStdString();
    EXPECT_TRUE(asked[2].reason.contains(QLatin1String("could not read it"))) << asked[2].reason.toStdString();

    // Nothing moved, nothing written, and the note stays for the next start.
    EXPECT_EQ(test::fileHash(store()), bytes);
    EXPECT_TRUE(keptFiles().isEmpty());
    EXPECT_TRUE(StoreRecovery::rememberedDamage(store(), &settings->store()));
}

// A store with a leaf of the contacts' id index overwritten, and a leaf of
// the contacts, which the walk reaches first, that cannot be read: the
// damage read is damage all the same. While the application runs, the
// walk finds it and the user is asked about damage; starting with an empty
// store reads it again, finds the damage again, and keeps the store aside.
TEST_F(UnreadableWhileRunning, DamageFoundBesideAPageThatCannotBeReadIsAskedAboutAndKeptAside)
{
    for (const int systemError : { EIO, ESTALE }) {
        SCOPED_TRACE(systemWords(systemError).toStdString());
        ASSERT_NO_FATAL_FAILURE(startOver(2000));
        const test::StorePage overwritten =
            test::middleLeafPage(store(), test::DamagedTree::Index, Contact::entity().name + QStringLiteral("_unique_id"));
        const test::StorePage unread = test::middleLeafPage(store(), test::DamagedTree::Table, Contact::entity().name);
        ASSERT_TRUE(overwritten.found() && unread.found());
        ASSERT_TRUE(test::overwritePage(store(), overwritten));
        vfs.makeUnreadable("/QuillmereMac.store", unread.offset(), unread.size, systemError);
        answer = [](const StoreRecovery::Problem&) { return StoreRecovery::Choice::StartEmpty; };
        QString error;
        start(makeContainer(store(), &error));

        ASSERT_TRUE(qmtest::waitUntil([&] { return ended || relaunches > 0; }, 30'000));
        ASSERT_EQ(asked.size(), 1);
        const QString reason = asked[0].reason.toLower();
        EXPECT_TRUE(reason.contains(QStringLiteral("page %1:").arg(overwritten.number))) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QLatin1String("1 page could not be read"))) << reason.toStdString();
        EXPECT_GT(vfs.unreadableReads(), 0);
        // Read again before it was kept aside, and kept.
        EXPECT_EQ(relaunches, 1);
        EXPECT_FALSE(QFileInfo::exists(store()));
        EXPECT_FALSE(keptFiles().isEmpty());
    }
}

// At start, a store noted damaged whose walk finds the damage again beside a
// page that cannot be read is put to the user as damaged (not unavailable),
// and starting with an empty store keeps it aside.
TEST_F(UnreadableWhileRunning, AtStartANotedStoreDamagedBesideAPageThatCannotBeReadIsAskedAboutAsDamaged)
{
    for (const int systemError : { EIO, ESTALE }) {
        SCOPED_TRACE(systemWords(systemError).toStdString());
        vfs.readsAgain();
        asked.clear();
        for (const QString& name : QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac*") }, QDir::Files))
            QFile::remove(dir.filePath(name));
        ASSERT_EQ(test::writeStoreWithContacts(store(), 2000), QString());
        const test::StorePage overwritten =
            test::middleLeafPage(store(), test::DamagedTree::Index, Contact::entity().name + QStringLiteral("_unique_id"));
        const test::StorePage unread = test::middleLeafPage(store(), test::DamagedTree::Table, Contact::entity().name);
        ASSERT_TRUE(overwritten.found() && unread.found());
        ASSERT_TRUE(test::overwritePage(store(), overwritten));
        const QString noted = QStringLiteral("database disk image is malformed");
        ASSERT_NE(StoreRecovery::rememberDamage(store(), noted, &settings->store()), StoreRecovery::Noted::Nowhere);
        vfs.makeUnreadable("/QuillmereMac.store", unread.offset(), unread.size, systemError);

        std::unique_ptr<ModelContainer> container = StoreRecovery::open(
            store(), [&](const StoreRecovery::Problem& p) {
                asked.append(p);
                return StoreRecovery::Choice::StartEmpty;
            }, {}, &settings->store());
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].verdict, StoreCheck::Verdict::Damaged) << asked[0].reason.toStdString();
        EXPECT_TRUE(asked[0].canStartEmpty);
        EXPECT_TRUE(asked[0].reason.contains(QStringLiteral("Page %1:").arg(overwritten.number)))
            << asked[0].reason.toStdString();
        EXPECT_TRUE(asked[0].reason.contains(QLatin1String("1 page could not be read"))) << asked[0].reason.toStdString();
        // Kept aside, and a new store opened in its place.
        EXPECT_TRUE(container);
        EXPECT_FALSE(keptFiles().isEmpty());
        container.reset();
    }
}

} // namespace
