// A page of the store that cannot be read for a while (a stale network
// handle: ESTALE, told by SQLite as SQLITE_IOERR_READ; a failing disk: EIO,
// told as SQLITE_CORRUPT, the code of damage) is no damage: neither the walk
// over every page, nor the store's own reads, nor the look before opening
// call the store damaged for it. The walk gives no verdict and passes once
// the page reads again; the store reads and writes again. A page overwritten
// is still found damaged (StoreDamageTest).
#include "FailedReadStores.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreCheck.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreHealth.h"
#include "platform/store/StorePageWalk.h"
#include "support/DamagedPage.h"
#include "support/FaultyVfs.h"
#include "support/LoopWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace qm;

namespace {

struct UnreadableCase {
    const char* name;
    int systemError;
    test::DamagedTree kind;
    QString (*tree)(); // the tree whose middle leaf cannot be read
};

QString contactTable() { return Contact::entity().name; }

const UnreadableCase unreadableCases[] = {
    { "a page of the contacts, stale (ESTALE)", ESTALE, test::DamagedTree::Table, &contactTable },
    { "a page of the contacts, the disk failing (EIO)", EIO, test::DamagedTree::Table, &contactTable },
    { "a page of the contacts' id index, stale (ESTALE)", ESTALE, test::DamagedTree::Index, &test::contactIdIndex },
    { "a page of the contacts' id index, the disk failing (EIO)", EIO, test::DamagedTree::Index, &test::contactIdIndex },
};

// A folder of the test's own for copies of a store written once for its
// suite, and reads of them that fail as the test says.
struct StoreCopies : ::testing::Test {
    QTemporaryDir dir;
    test::FaultyVfs vfs;
    QString store() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }

    // A fresh copy of pristine, every page of it reading.
    void copyAfresh(const QString& pristine)
    {
        vfs.readsAgain();
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
        ASSERT_TRUE(QFile::copy(pristine, store()));
    }
    static QString systemWords(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

    // Another connection to the copy, closed by the test, which makes a
    // change and keeps it in the store's log (nothing copied into the file).
    sqlite3* changeKeptInTheLog(const QByteArray& change)
    {
        sqlite3* writer = nullptr;
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(store()).constData(), &writer, SQLITE_OPEN_READWRITE,
                                  vfs.wrappedName()),
                  SQLITE_OK);
        const QByteArray sql = "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; " + change;
        EXPECT_EQ(sqlite3_exec(writer, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(writer);
        return writer;
    }
    // The walk, which meets a page that cannot be read, gives no verdict,
    // and passes once every page reads again.
    void expectNoVerdictUntilThePagesRead()
    {
        const StorePageWalk::Result unread = StorePageWalk::run(store());
        EXPECT_GT(vfs.unreadableReads(), 0);
        EXPECT_EQ(unread.outcome, StorePageWalk::Outcome::Unreadable) << unread.finding.toStdString();

        vfs.readsAgain();
        const StorePageWalk::Result read = StorePageWalk::run(store());
        EXPECT_EQ(read.outcome, StorePageWalk::Outcome::Passed) << read.finding.toStdString();
    }
};

// One store written for the whole suite, copied for each case.
struct UnreadablePage : StoreCopies {
    static constexpr int contactCount = 2000;
    static inline QTemporaryDir* pristineDir = nullptr;
    static QString pristine() { return pristineDir->filePath(QStringLiteral("QuillmereMac.store")); }
    static void SetUpTestSuite()
    {
        pristineDir = new QTemporaryDir;
        ASSERT_EQ(test::writeStoreWithContacts(pristine(), contactCount), QString());
    }
    static void TearDownTestSuite()
    {
        delete pristineDir;
        pristineDir = nullptr;
    }

    // A fresh copy of the store whose page named by c cannot be read from now on.
    void copyWithUnreadablePage(const UnreadableCase& c)
    {
        copyAfresh(pristine());
        const test::StorePage page = test::middleLeafPage(store(), c.kind, c.tree());
        ASSERT_TRUE(page.found());
        vfs.makeUnreadable("/QuillmereMac.store", page.offset(), page.size, c.systemError);
    }
};

TEST_F(UnreadablePage, TheWalkGivesNoVerdictAndPassesOnceThePageReads)
{
    for (const UnreadableCase& c : unreadableCases) {
        SCOPED_TRACE(c.name);
        copyWithUnreadablePage(c);
        const StorePageWalk::Result unread = StorePageWalk::run(store());
        EXPECT_GT(vfs.unreadableReads(), 0);
        EXPECT_EQ(unread.outcome, StorePageWalk::Outcome::Unreadable) << unread.finding.toStdString();
        EXPECT_TRUE(unread.finding.contains(systemWords(c.systemError))) << unread.finding.toStdString();
        EXPECT_FALSE(unread.finding.contains(QLatin1String("malformed"))) << unread.finding.toStdString();

        vfs.readsAgain();
        const StorePageWalk::Result read = StorePageWalk::run(store());
        EXPECT_EQ(read.outcome, StorePageWalk::Outcome::Passed) << read.finding.toStdString();
    }
}

// Damage in the pages the walk read is found whatever else it could not
// read: a leaf of the contacts' id index overwritten is found, and named,
// though a leaf of the contacts, which the walk reaches first, cannot be
// read (a failing disk gives both at once); the finding says both. A page
// that cannot be read alone is no verdict, and the damage alone is found
// as ever. The walk on the store's worker marks the store damaged for it.
TEST_F(UnreadablePage, DamageInThePagesReadIsFoundWhateverElseCannotBeRead)
{
    using Outcome = StorePageWalk::Outcome;
    const struct {
        const char* name;
        bool overwritten; // a leaf of the contacts' id index
        int systemError;  // a leaf of the contacts cannot be read (0: it reads)
        Outcome outcome;
    } cases[] = {
        { "the index leaf overwritten, the contacts' leaf unreadable (EIO)", true, EIO, Outcome::Damaged },
        { "the index leaf overwritten, the contacts' leaf unreadable (ESTALE)", true, ESTALE, Outcome::Damaged },
        { "the index leaf overwritten alone", true, 0, Outcome::Damaged },
        { "the contacts' leaf unreadable alone (EIO)", false, EIO, Outcome::Unreadable },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        copyAfresh(pristine());
        const test::StorePage overwritten = test::middleLeafPage(store(), test::DamagedTree::Index, test::contactIdIndex());
        const test::StorePage unread = test::middleLeafPage(store(), test::DamagedTree::Table, contactTable());
        ASSERT_TRUE(overwritten.found() && unread.found());
        if (c.overwritten) {
            ASSERT_TRUE(test::overwritePage(store(), overwritten));
        }
        if (c.systemError) vfs.makeUnreadable("/QuillmereMac.store", unread.offset(), unread.size, c.systemError);
        const QString overwrittenNamed = QStringLiteral("Page %1:").arg(overwritten.number);

        const StorePageWalk::Result walked = StorePageWalk::run(store());
        const std::string finding = walked.finding.toStdString();
        EXPECT_EQ(walked.outcome, c.outcome) << finding;
        EXPECT_EQ(walked.finding.contains(QLatin1String("malformed")), c.overwritten) << finding;
        EXPECT_EQ(walked.finding.contains(overwrittenNamed), c.overwritten) << finding;
        if (c.systemError) {
            EXPECT_GT(vfs.unreadableReads(), 0); // the walk met the page
            EXPECT_TRUE(walked.finding.contains(systemWords(c.systemError))) << finding;
            if (c.overwritten) {
                EXPECT_TRUE(walked.finding.contains(QLatin1String("; also, 1 page could not be read"))) << finding;
            }
        } else {
            EXPECT_FALSE(walked.finding.contains(QLatin1String("could not be read"))) << finding;
        }
        if (c.outcome != Outcome::Damaged) continue;

        // The walk on the store's worker marks the store damaged, and says so.
        QString error;
        std::unique_ptr<ModelContainer> container = makeContainer(store(), &error);
        ASSERT_TRUE(container) << error.toStdString(); // opening reads neither page
        const std::shared_ptr<StoreHealth> health = container->mainContext()->storeHealth();
        container->mainContext()->startPageWalk();
        ASSERT_TRUE(test::waitUntil([&] { return health->walk() == StoreHealth::Walk::Damaged; }, 20'000))
            << int(health->walk());
        EXPECT_TRUE(health->isDamaged());
        EXPECT_TRUE(health->damage().contains(overwrittenNamed)) << health->damage().toStdString();
    }
}

// The store's own connection, a reader of its own, and the walk on the
// store's worker meet the page: none marks the store damaged, the walk
// runs again by itself, and once the page reads the store reads and saves.
TEST_F(UnreadablePage, TheStoresReadsMarkNothingAndItWorksOnceThePageReads)
{
    for (const UnreadableCase& c : unreadableCases) {
        SCOPED_TRACE(c.name);
        copyWithUnreadablePage(c);
        QString error;
        std::unique_ptr<ModelContainer> container = makeContainer(store(), &error);
        ASSERT_TRUE(container) << error.toStdString(); // opening reads none of the page
        ModelContext* context = container->mainContext();
        context->setAutosaveInterval(0);
        const std::shared_ptr<StoreHealth> health = context->storeHealth();

        // Every row of the contacts, through the tree the page is in.
        const QString everyRow = QStringLiteral("SELECT count(%1), sum(length(%2)) FROM %3 INDEXED BY %4")
                                     .arg(StoreFile::quoted(QStringLiteral("id")),
                                          StoreFile::quoted(QStringLiteral("aiSummary")), StoreFile::quoted(contactTable()),
                                          StoreFile::quoted(test::contactIdIndex()));
        const QString everyRowOfTheTable =
            QStringLiteral("SELECT count(*), sum(length(%1)) FROM %2 NOT INDEXED")
                .arg(StoreFile::quoted(QStringLiteral("aiSummary")), StoreFile::quoted(contactTable()));
        std::unique_ptr<StoreFile> reader = StoreFile::openReader(store(), modelTypes(), &error);
        ASSERT_TRUE(reader) << error.toStdString();
        error.clear();
        EXPECT_FALSE(reader->query(c.kind == test::DamagedTree::Index ? everyRow : everyRowOfTheTable, {}, {}, &error));
        EXPECT_TRUE(error.contains(systemWords(c.systemError)) || error.contains(QLatin1String("disk I/O error")))
            << error.toStdString();
        EXPECT_EQ(reader->lastErrorCode() & 0xff, SQLITE_IOERR);
        // Within a transaction of the reader's own, SQLite answers what follows
        // the failed read with that read's error, reading nothing, until the
        // transaction ends: no damage either.
        EXPECT_TRUE(reader->query(QStringLiteral("BEGIN"), {}, {}, &error)) << error.toStdString();
        EXPECT_FALSE(reader->query(c.kind == test::DamagedTree::Index ? everyRow : everyRowOfTheTable, {}, {}, &error));
        reader->query(QStringLiteral("COMMIT"), {}, {}, nullptr);
        reader->query(QStringLiteral("ROLLBACK"), {}, {}, nullptr);
        EXPECT_FALSE(health->isDamaged()) << health->damage().toStdString();
        if (c.kind == test::DamagedTree::Table) {
            error.clear();
            const QList<Contact*> contacts = context->fetch<Contact>({}, &error);
            for (Contact* contact : contacts) contact->aiSummary();
            EXPECT_FALSE(error.isEmpty() && context->lastReadError().isEmpty());
        }
        EXPECT_FALSE(health->isDamaged()) << health->damage().toStdString();

        context->startPageWalk();
        ASSERT_TRUE(test::waitUntil([&] { return health->walk() == StoreHealth::Walk::Unreadable; }, 20'000));
        EXPECT_FALSE(context->isStoreDamaged()) << health->damage().toStdString();

        // The page reads again: the walk, run again by itself, passes, and
        // the store reads and saves.
        vfs.readsAgain();
        ASSERT_TRUE(test::waitUntil([&] { return health->walk() == StoreHealth::Walk::Passed; }, 20'000));
        error.clear();
        EXPECT_TRUE(reader->query(everyRow, {}, {}, &error)) << error.toStdString();
        EXPECT_TRUE(reader->query(everyRowOfTheTable, {}, {}, &error)) << error.toStdString();
        reader.reset();
        context->insert(new Event(QUuid::createUuid(), QStringLiteral("After the page reads"), std::nullopt, std::nullopt,
                                  std::nullopt, QStringLiteral("Porto"), QDateTime::currentDateTimeUtc(),
                                  QDateTime::currentDateTimeUtc()));
        EXPECT_TRUE(context->save(&error)) << error.toStdString();
        EXPECT_FALSE(context->isStoreDamaged());
    }
}

// The look before opening reads the first and last rows of each table: a
// page among them that cannot be read makes the store unavailable for now,
// never damaged, and so does the opening itself.
TEST_F(UnreadablePage, TheLookBeforeOpeningAndTheOpeningCallNoUnreadablePageDamaged)
{
    for (const int systemError : { ESTALE, EIO }) {
        SCOPED_TRACE(systemWords(systemError).toStdString());
        copyAfresh(pristine());
        // The contacts' last leaf, which the look reads for the largest key.
        const test::StorePage last{ test::firstNumberIn(store(), "SELECT pageno FROM dbstat WHERE name = 'Contact' AND "
                                                                 "pagetype = 'leaf' ORDER BY path DESC LIMIT 1"),
                                    test::firstNumberIn(store(), "PRAGMA page_size") };
        ASSERT_TRUE(last.found());
        vfs.makeUnreadable("/QuillmereMac.store", last.offset(), last.size, systemError);

        const StoreCheck check = StoreCheck::inspect(store());
        EXPECT_GT(vfs.unreadableReads(), 0);
        EXPECT_EQ(check.verdict, StoreCheck::Verdict::Unavailable) << check.reason.toStdString();
        EXPECT_EQ(check.code & 0xff, SQLITE_IOERR) << check.code;
        EXPECT_FALSE(check.reason.contains(QLatin1String("malformed"))) << check.reason.toStdString();

        vfs.readsAgain();
        EXPECT_EQ(StoreCheck::inspect(store()).verdict, StoreCheck::Verdict::Readable);
    }
}

// A page read from the store's log rather than its file is no damage when
// its read fails either. Another connection holds the log's pages (changed
// contacts, not yet copied into the file) while the walk runs; once the log
// reads again, the walk passes.
TEST_F(UnreadablePage, APageOfTheLogThatCannotBeReadIsNoDamage)
{
    for (const int systemError : { EIO, ESTALE }) {
        SCOPED_TRACE(systemWords(systemError).toStdString());
        copyAfresh(pristine());
        sqlite3* writer =
            changeKeptInTheLog("UPDATE \"" + Contact::entity().name.toUtf8() + "\" SET firstName = firstName || 'x'");
        const qint64 logSize = QFileInfo(store() + QStringLiteral("-wal")).size();
        ASSERT_GT(logSize, 32);
        // Every frame of the log; its header, read when a connection opens, reads.
        vfs.makeUnreadable("/QuillmereMac.store-wal", 32, logSize - 32, systemError);
        expectNoVerdictUntilThePagesRead();
        sqlite3_close(writer);
    }
}

// A page one level up, neither the root nor a leaf, of the contacts' tree of
// three levels, cannot be read: the check then also finds, on the page that
// points to it, that a child's depth differs, and never reaches the pages
// below it. Those findings follow from the read that failed alone, and are
// no damage; nor, in a store that keeps pointer maps, is a pointer map page
// that cannot be read. Damage elsewhere, in pages that were read, still is.
struct UnreadableInteriorPage : StoreCopies {
    // Pages of 1 KB: one contact's row fills a leaf, and a few hundred of
    // them make the tree three levels deep, with some pages one level up.
    static constexpr int contactCount = 600;
    static constexpr qint64 pageSize = 1024;
    static inline QTemporaryDir* pristineDir = nullptr;
    // With pointer maps (auto_vacuum), or without.
    static QString pristine(bool pointerMaps)
    {
        return pristineDir->filePath(pointerMaps ? QStringLiteral("PointerMaps.store") : QStringLiteral("Plain.store"));
    }
    static void SetUpTestSuite()
    {
        pristineDir = new QTemporaryDir;
        const QByteArray pages = "PRAGMA page_size = " + QByteArray::number(pageSize);
        ASSERT_EQ(test::writeStoreWithContacts(pristine(false), contactCount, pages), QString());
        ASSERT_EQ(test::writeStoreWithContacts(pristine(true), contactCount, pages + "; PRAGMA auto_vacuum = FULL"),
                  QString());
    }
    static void TearDownTestSuite()
    {
        delete pristineDir;
        pristineDir = nullptr;
    }
};

TEST_F(UnreadableInteriorPage, IsNoDamageAndDamageElsewhereIsFoundAlone)
{
    using Outcome = StorePageWalk::Outcome;
    enum class Unread { Interior, PointerMap };
    const struct {
        const char* name;
        bool pointerMaps;
        Unread unread;    // which page's read fails
        int systemError;  // and how
        bool overwritten; // a leaf of the contacts' id index too
        Outcome outcome;
    } cases[] = {
        { "an interior page, stale (ESTALE)", false, Unread::Interior, ESTALE, false, Outcome::Unreadable },
        { "an interior page, the disk failing (EIO)", false, Unread::Interior, EIO, false, Outcome::Unreadable },
        { "an interior page (ESTALE), and a leaf of the id index overwritten", false, Unread::Interior, ESTALE, true,
          Outcome::Damaged },
        { "an interior page (EIO), and a leaf of the id index overwritten", false, Unread::Interior, EIO, true,
          Outcome::Damaged },
        { "with pointer maps, an interior page (EIO)", true, Unread::Interior, EIO, false, Outcome::Unreadable },
        { "with pointer maps, the first pointer map page (ESTALE)", true, Unread::PointerMap, ESTALE, false,
          Outcome::Unreadable },
        { "with pointer maps, the first pointer map page (EIO), and a leaf of the id index overwritten", true,
          Unread::PointerMap, EIO, true, Outcome::Damaged },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        copyAfresh(pristine(c.pointerMaps));
        // Page 2 is the first pointer map page of a store that keeps them.
        const test::StorePage unread = c.unread == Unread::Interior ? test::interiorPage(store(), contactTable())
                                                                    : test::StorePage{ 2, pageSize };
        const test::StorePage overwritten = test::middleLeafPage(store(), test::DamagedTree::Index, test::contactIdIndex());
        ASSERT_GT(unread.number, 1);
        ASSERT_TRUE(overwritten.found());
        if (c.overwritten) {
            ASSERT_TRUE(test::overwritePage(store(), overwritten));
        }
        vfs.makeUnreadable("/QuillmereMac.store", unread.offset(), unread.size, c.systemError);

        const StorePageWalk::Result walked = StorePageWalk::run(store());
        const std::string finding = walked.finding.toStdString();
        EXPECT_GT(vfs.unreadableReads(), 0);
        EXPECT_EQ(walked.outcome, c.outcome) << finding;
        EXPECT_TRUE(walked.finding.contains(systemWords(c.systemError))) << finding;
        if (c.overwritten) {
            // The overwritten page alone is damage, and named; the page that
            // could not be read is only said.
            EXPECT_TRUE(walked.finding.contains(QStringLiteral("Page %1:").arg(overwritten.number))) << finding;
            EXPECT_FALSE(walked.finding.contains(QLatin1String("more)"))) << finding;
            EXPECT_TRUE(walked.finding.contains(QLatin1String("; also, 1 page could not be read"))) << finding;
            continue;
        }
        // The page reads again: the walk passes.
        vfs.readsAgain();
        const StorePageWalk::Result read = StorePageWalk::run(store());
        EXPECT_EQ(read.outcome, Outcome::Passed) << read.finding.toStdString();
    }
}

// The page that points to the one that cannot be read may lie in the log,
// which another connection holds: what it points to is read there. Contacts
// added past the last one split the pages at the right of the tree, so that
// its root, which points to the first page one level up, changes, while that
// page stays as it was in the file.
TEST_F(UnreadableInteriorPage, IsNoDamageWhenThePageThatPointsToItLiesInTheLog)
{
    for (const int systemError : { EIO, ESTALE }) {
        SCOPED_TRACE(systemWords(systemError).toStdString());
        copyAfresh(pristine(false));
        const test::StorePage interior = test::interiorPage(store(), contactTable(), 0);
        ASSERT_TRUE(interior.found());
        sqlite3* writer = changeKeptInTheLog("INSERT INTO \"Contact\" (id, syncID, aiSummary) SELECT "
                                             "lower(hex(randomblob(16))), lower(hex(randomblob(16))), aiSummary "
                                             "FROM \"Contact\"");
        vfs.makeUnreadable("/QuillmereMac.store", interior.offset(), interior.size, systemError);
        expectNoVerdictUntilThePagesRead();
        sqlite3_close(writer);
    }
}

// The walk on the store's worker marks nothing for it, and passes once the
// page reads.
TEST_F(UnreadableInteriorPage, TheWalkOnTheStoresWorkerMarksNothingAndPassesOnceThePageReads)
{
    ASSERT_TRUE(QFile::copy(pristine(false), store()));
    const test::StorePage interior = test::interiorPage(store(), contactTable());
    ASSERT_TRUE(interior.found());
    vfs.makeUnreadable("/QuillmereMac.store", interior.offset(), interior.size, EIO);
    QString error;
    std::unique_ptr<ModelContainer> container = makeContainer(store(), &error);
    ASSERT_TRUE(container) << error.toStdString(); // opening reads none of it
    const std::shared_ptr<StoreHealth> health = container->mainContext()->storeHealth();
    container->mainContext()->startPageWalk();
    ASSERT_TRUE(test::waitUntil([&] { return health->walk() == StoreHealth::Walk::Unreadable; }, 20'000))
        << int(health->walk());
    EXPECT_FALSE(health->isDamaged()) << health->damage().toStdString();

    vfs.readsAgain();
    ASSERT_TRUE(test::waitUntil([&] { return health->walk() == StoreHealth::Walk::Passed; }, 20'000))
        << int(health->walk());
    EXPECT_FALSE(health->isDamaged()) << health->damage().toStdString();
}

// A tree at least four levels deep (an index of long keys, on pages of 512
// bytes), in a file of its own. A page two levels below the root that cannot
// be read makes the check find, on the page that points to it and on the
// root above that, that a child's depth differs: both follow from the read
// that failed, and are no damage. What a page that was read shows still is:
// beside a page that cannot be read (a leaf of the table), a page one level
// below the root that holds what one of its leaves holds, whose subtree's
// depth differs at the root; and, with every page reading, a page that
// nothing uses.
struct DeepTree : StoreCopies {
    static inline QTemporaryDir* pristineDir = nullptr;
    static QString pristine() { return pristineDir->filePath(QStringLiteral("Deep.store")); }
    static void SetUpTestSuite()
    {
        pristineDir = new QTemporaryDir;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(pristine()).constData(), &db), SQLITE_OK);
        const char* sql = "PRAGMA page_size = 512; CREATE TABLE t(x TEXT); CREATE INDEX tx ON t(x); "
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                          "INSERT INTO t SELECT hex(randomblob(40)) FROM n;";
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
        ASSERT_GE(test::firstNumberIn(pristine(), "SELECT max(length(path)) FROM dbstat WHERE name = 'tx'"), 13)
            << "the index is at least four levels deep";
    }
    static void TearDownTestSuite()
    {
        delete pristineDir;
        pristineDir = nullptr;
    }
    // The first page (in key order) of the index's pages of the given type,
    // levels below its root (at any depth when levels is negative).
    test::StorePage indexPage(const char* type, int levels = -1)
    {
        const QByteArray depth = levels < 0 ? QByteArray() : " AND length(path) = " + QByteArray::number(1 + 4 * levels);
        return { test::firstNumberIn(store(), "SELECT pageno FROM dbstat WHERE name = 'tx' AND pagetype = '"
                                                  + QByteArray(type) + "'" + depth + " ORDER BY path LIMIT 1"),
                 512 };
    }
    // The last page (in key order) of the index's pages levels below its
    // root: the right-most child, in the header of the page above it, of
    // the right-most child of... the root.
    test::StorePage lastIndexPage(int levels)
    {
        return { test::firstNumberIn(store(), "SELECT pageno FROM dbstat WHERE name = 'tx' AND length(path) = "
                                                  + QByteArray::number(1 + 4 * levels) + " ORDER BY path DESC LIMIT 1"),
                 512 };
    }
};

TEST_F(DeepTree, AnUnreadablePageDeepInATreeIsNoDamageOnAnyPageAboveIt)
{
    for (const int systemError : { EIO, ESTALE }) {
        SCOPED_TRACE(systemWords(systemError).toStdString());
        copyAfresh(pristine());
        const test::StorePage deep = indexPage("internal", 2);
        ASSERT_TRUE(deep.found());
        vfs.makeUnreadable("/QuillmereMac.store", deep.offset(), deep.size, systemError);
        expectNoVerdictUntilThePagesRead();
    }
}

// The right-most child of an interior page, which the page's header points
// to rather than a cell, cannot be read: the depth that differs on the page
// above it follows from the read that failed as well, at every level.
TEST_F(DeepTree, AnUnreadableRightMostChildIsNoDamageOnThePageAboveIt)
{
    for (const int levels : { 1, 2, 3 }) {
        SCOPED_TRACE(levels);
        copyAfresh(pristine());
        const test::StorePage last = lastIndexPage(levels);
        ASSERT_TRUE(last.found());
        vfs.makeUnreadable("/QuillmereMac.store", last.offset(), last.size, EIO);
        expectNoVerdictUntilThePagesRead();
    }
}

// A page of a long value kept in the store's log, whose frame cannot be read
// at all (the frame's header, which holds the page's number, with the page):
// the check cannot get the page, and no read that failed says which page it
// was. That follows from the read that failed too, and is no damage.
TEST_F(DeepTree, AnUnreadablePageOfALongValueInTheLogIsNoDamage)
{
    for (const int systemError : { EIO, ESTALE }) {
        SCOPED_TRACE(systemWords(systemError).toStdString());
        copyAfresh(pristine());
        sqlite3* writer = changeKeptInTheLog("INSERT INTO t VALUES (hex(randomblob(2000)))");
        // The long value's first page beyond its row, as the log holds it.
        sqlite3_stmt* st = nullptr;
        qint64 overflow = 0;
        if (sqlite3_prepare_v2(writer, "SELECT pageno FROM dbstat WHERE name = 't' AND pagetype = 'overflow' ORDER BY path",
                               -1, &st, nullptr)
                == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            overflow = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        ASSERT_GT(overflow, 1);
        // Its frame: after the log's header (32 bytes), frames of a 24-byte
        // header, which begins with the page's number, and the page.
        QFile log(store() + QStringLiteral("-wal"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray frames = log.readAll();
        constexpr qint64 frameSize = 24 + 512;
        qint64 frame = -1;
        for (qint64 at = 32; at + frameSize <= frames.size(); at += frameSize)
            if (qFromBigEndian<quint32>(frames.constData() + at) == quint32(overflow)) frame = at;
        ASSERT_GT(frame, 0);
        vfs.makeUnreadable("/QuillmereMac.store-wal", frame, frameSize, systemError);
        expectNoVerdictUntilThePagesRead();
        sqlite3_close(writer);
    }
}

// A tree that points past the file's last page is damage beside a page that
// cannot be read: SQLite finds the page number no page's, and the depth of
// the subtree that holds it differs, on pages that point to no page that
// could not be read.
TEST_F(DeepTree, ATreeThatPointsPastTheLastPageIsDamageBesideAnUnreadablePage)
{
    copyAfresh(pristine());
    const test::StorePage above = lastIndexPage(2);
    const test::StorePage unread{ test::firstNumberIn(store(), "SELECT pageno FROM dbstat WHERE name = 't' AND "
                                                               "pagetype = 'leaf' ORDER BY path LIMIT 1"),
                                  512 };
    ASSERT_TRUE(above.found() && unread.found());
    const qint64 pages = QFileInfo(store()).size() / 512;
    {
        QFile file(store());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(above.offset() + 8)); // its right-most child
        const quint32 past = qToBigEndian(quint32(pages + 5));
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(&past), 4), 4);
    }
    vfs.makeUnreadable("/QuillmereMac.store", unread.offset(), unread.size, EIO);
    const StorePageWalk::Result walked = StorePageWalk::run(store());
    EXPECT_GT(vfs.unreadableReads(), 0);
    EXPECT_EQ(walked.outcome, StorePageWalk::Outcome::Damaged) << walked.finding.toStdString();
    EXPECT_TRUE(walked.finding.contains(QStringLiteral("%1").arg(pages + 5))) << walked.finding.toStdString();
    EXPECT_TRUE(walked.finding.contains(QLatin1String("; also, 1 page could not be read"))) << walked.finding.toStdString();
}

TEST_F(DeepTree, DamageInThePagesReadIsFoundBesideAnUnreadablePageAndAlone)
{
    // The first page one level below the root written over with its first
    // leaf: its subtree is less deep than its siblings'.
    copyAfresh(pristine());
    const test::StorePage below = indexPage("internal", 1);
    const test::StorePage leaf = indexPage("leaf");
    const test::StorePage unread{ test::firstNumberIn(store(), "SELECT pageno FROM dbstat WHERE name = 't' AND "
                                                               "pagetype = 'leaf' ORDER BY path LIMIT 1"),
                                  512 };
    ASSERT_TRUE(below.found() && leaf.found() && unread.found());
    {
        QFile file(store());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(leaf.offset()));
        const QByteArray leafBytes = file.read(leaf.size);
        ASSERT_TRUE(file.seek(below.offset()));
        ASSERT_EQ(file.write(leafBytes), below.size);
    }
    vfs.makeUnreadable("/QuillmereMac.store", unread.offset(), unread.size, EIO);
    const StorePageWalk::Result walked = StorePageWalk::run(store());
    EXPECT_GT(vfs.unreadableReads(), 0);
    EXPECT_EQ(walked.outcome, StorePageWalk::Outcome::Damaged) << walked.finding.toStdString();
    EXPECT_TRUE(walked.finding.contains(QLatin1String("Child page depth differs"))) << walked.finding.toStdString();
    EXPECT_TRUE(walked.finding.contains(QLatin1String("; also, 1 page could not be read"))) << walked.finding.toStdString();

    // A page past the last, which the file's header counts and nothing uses.
    copyAfresh(pristine());
    {
        QFile file(store());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 pages = file.size() / 512;
        ASSERT_TRUE(file.seek(28)); // the header's count of pages
        const quint32 count = qToBigEndian(quint32(pages + 1));
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(&count), 4), 4);
        ASSERT_TRUE(file.seek(pages * 512));
        ASSERT_EQ(file.write(QByteArray(512, '\0')), 512);
    }
    const StorePageWalk::Result unused = StorePageWalk::run(store());
    EXPECT_EQ(unused.outcome, StorePageWalk::Outcome::Damaged) << unused.finding.toStdString();
    EXPECT_TRUE(unused.finding.contains(QLatin1String("never used"))) << unused.finding.toStdString();
}

} // namespace
