// Damage found while the program runs: a damaged page met by any connection
// to the store, or found by the walk over every page, marks the store
// damaged; from then on nothing more is written to the file. The walk runs to
// its end or passes nothing.
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/store/BackgroundInsert.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreHealth.h"
#include "platform/store/StorePageWalk.h"
#include "support/DamagedPage.h"
#include "support/DamagedStore.h"
#include "support/FaultyVfs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

using namespace qm;

namespace {

bool waitForCondition(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(20'000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

Event* newEvent(const QString& name)
{
    return new Event(QUuid::createUuid(), name, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Porto"),
                     QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
}

// A closed store of 2,000 contacts; damaged: one leaf page in the middle of
// the contacts' table overwritten (far from the pages opening reads).
struct DamagedStoreFiles : ::testing::Test {
    static constexpr int contactCount = 2000;
    QTemporaryDir dir;
    QString store() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }

    void writeStore(bool damaged)
    {
        ASSERT_EQ(test::writeStoreWithContacts(store(), contactCount), QString());
        if (damaged) {
            ASSERT_GT(test::damageMiddleLeafPage(store()), 2);
        }
    }
    // The store file and its log, byte for byte.
    QByteArray filesHash() const
    {
        return test::fileHash(store()) + test::fileHash(store() + QStringLiteral("-wal"));
    }
};

struct DamageReader {
    const char* name;
    // Reads every contact on some connection to the store open in context.
    bool (*read)(ModelContext* context, QString* error);
};

const DamageReader damageReaders[] = {
    { "the store's own connection",
      [](ModelContext* context, QString* error) {
          const QList<Contact*> contacts = context->fetch<Contact>({}, error);
          for (Contact* c : contacts) c->aiSummary(); // every row's values
          return error->isEmpty();
      } },
    { "a read-only connection of its own (as the search texts are read)",
      [](ModelContext* context, QString* error) {
          std::unique_ptr<StoreFile> reader = StoreFile::openReader(context->storePath(), modelTypes(), error);
          if (!reader) return false;
          return reader->query(QStringLiteral("SELECT count(*), sum(length(%1)) FROM %2")
                                   .arg(StoreFile::quoted(QStringLiteral("aiSummary")),
                                        StoreFile::quoted(Contact::entity().name)),
                               {}, {}, error);
      } },
};

TEST_F(DamagedStoreFiles, ADamagedPageMetByAnyQueryMarksTheStoreAndNothingIsWrittenAfter)
{
    for (const DamageReader& reader : damageReaders) {
        SCOPED_TRACE(reader.name);
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
        writeStore(true);
        QString error;
        std::unique_ptr<ModelContainer> container = makeContainer(store(), &error);
        ASSERT_TRUE(container) << error.toStdString(); // opening reads none of the damaged page
        ModelContext* context = container->mainContext();
        context->setAutosaveInterval(0);
        EXPECT_FALSE(context->isStoreDamaged());

        // A change saved before the damage is met sits in the log; another
        // waits to be saved.
        context->insert(newEvent(QStringLiteral("Before the damage is met")));
        ASSERT_TRUE(context->save(&error)) << error.toStdString();
        context->insert(newEvent(QStringLiteral("After the damage")));
        EXPECT_FALSE(reader.read(context, &error));
        EXPECT_TRUE(error.contains(QLatin1String("malformed"))) << error.toStdString();
        ASSERT_TRUE(context->isStoreDamaged());
        EXPECT_TRUE(context->storeHealth()->damage().contains(QLatin1String("malformed")));
        const QByteArray before = filesHash();

        // Saves refuse and say why; the change stays pending.
        error.clear();
        EXPECT_FALSE(context->save(&error));
        EXPECT_TRUE(error.contains(QLatin1String("damaged"))) << error.toStdString();
        EXPECT_TRUE(context->hasChanges());
        EXPECT_FALSE(context->saveWaitingForWriters(&error));
        // A writer apart stops: nothing of it is stored.
        Event* apart = newEvent(QStringLiteral("Written apart"));
        for (int i = 0; i < 3; ++i) {
            Contact::Fields f;
            f.id = QUuid::createUuid();
            f.syncID = QUuid::createUuid();
            f.event = apart;
            f.firstName = QStringLiteral("Late %1").arg(i);
            new Contact(f);
        }
        BackgroundInsert writer(context, apart);
        error.clear();
        EXPECT_EQ(writer.finish(&error), BackgroundInsert::Outcome::Failed);
        EXPECT_TRUE(error.contains(QLatin1String("damaged"))) << error.toStdString();
        EXPECT_EQ(filesHash(), before);

        // Closing copies nothing of the log into the file: it stays beside it.
        container.reset();
        EXPECT_EQ(filesHash(), before);
        EXPECT_GT(QFileInfo(store() + QStringLiteral("-wal")).size(), 0);
    }
}

TEST_F(DamagedStoreFiles, TheWalkFindsAPageDamagedInTheMiddleAndPassesASoundStore)
{
    struct Case {
        const char* name;
        void (*write)(DamagedStoreFiles& f);
        StorePageWalk::Outcome outcome;
        const char* finding;
    };
    const Case cases[] = {
        { "a sound store", [](DamagedStoreFiles& f) { f.writeStore(false); }, StorePageWalk::Outcome::Passed, "" },
        { "a leaf in the middle of the contacts overwritten", [](DamagedStoreFiles& f) { f.writeStore(true); },
          StorePageWalk::Outcome::Damaged, "malformed" },
        { "not a database",
          [](DamagedStoreFiles& f) {
              QFile file(f.store());
              ASSERT_TRUE(file.open(QIODevice::WriteOnly));
              file.write(QByteArray(8192, 'x'));
          },
          StorePageWalk::Outcome::Damaged, "not a database" },
        // No verdict on what cannot be read at all.
        { "no file", [](DamagedStoreFiles&) {}, StorePageWalk::Outcome::NotDone, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
        c.write(*this);
        const QByteArray before = filesHash();
        const StorePageWalk::Result result = StorePageWalk::run(store());
        EXPECT_EQ(result.outcome, c.outcome) << result.finding.toStdString();
        EXPECT_TRUE(result.finding.contains(QLatin1String(c.finding))) << result.finding.toStdString();
        EXPECT_EQ(filesHash(), before);
        EXPECT_FALSE(QFileInfo::exists(store() + QStringLiteral("-wal")));
    }
}

TEST_F(DamagedStoreFiles, AWalkStoppedAnywhereNeverPasses)
{
    // Stopped at its first, second, ... look at the stop, or never.
    for (const bool damaged : { false, true }) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
        writeStore(damaged);
        for (const int stopAt : { 1, 2, 3, 5, 10, 100, 1'000'000 }) {
            SCOPED_TRACE(stopAt);
            int looks = 0;
            const StorePageWalk::Result result = StorePageWalk::run(store(), [&] { return ++looks >= stopAt; });
            if (looks >= stopAt)
                EXPECT_EQ(result.outcome, StorePageWalk::Outcome::NotDone) << result.finding.toStdString();
            else
                EXPECT_EQ(result.outcome, damaged ? StorePageWalk::Outcome::Damaged : StorePageWalk::Outcome::Passed);
        }
    }
}

// How far the walk has read rises page by page against the file's size in
// pages; the whole file is reported only by a walk that passed.
TEST_F(DamagedStoreFiles, TheWalkTellsHowFarItHasReadUpToTheWholeFileWhenItPasses)
{
    for (const bool damaged : { false, true }) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
        writeStore(damaged);
        qint64 pageSize = 0;
        {
            sqlite3* db = nullptr;
            const QByteArray name = QUrl::fromLocalFile(store()).toEncoded() + "?immutable=1";
            ASSERT_EQ(sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr), SQLITE_OK);
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                pageSize = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        ASSERT_GT(pageSize, 0);
        const qint64 pages = QFileInfo(store()).size() / pageSize;
        ASSERT_GT(pages, 100);

        QList<std::pair<qint64, qint64>> told;
        const StorePageWalk::Result result =
            StorePageWalk::run(store(), {}, [&](qint64 read, qint64 count) { told.append({ read, count }); });
        EXPECT_EQ(result.outcome, damaged ? StorePageWalk::Outcome::Damaged : StorePageWalk::Outcome::Passed);
        ASSERT_GT(told.size(), 2);
        for (qsizetype i = 0; i < told.size(); ++i) {
            EXPECT_EQ(told[i].second, pages);
            EXPECT_GT(told[i].first, i == 0 ? 0 : told[i - 1].first);
        }
        if (damaged) {
            EXPECT_LT(told.last().first, pages);
        } else {
            EXPECT_EQ(told.last().first, pages);
            // Told as it went, not at the end alone: before its last report,
            // the walk had read well into the file.
            EXPECT_GT(told.size(), 10);
            EXPECT_GT(told[told.size() - 2].first, pages / 2);
        }
    }
}

// A stop asked while the pages are read ends the walk at the next page,
// not once every tree has been checked.
TEST_F(DamagedStoreFiles, AStopAskedWhileThePagesAreReadIsTakenUpAtTheNextPage)
{
    writeStore(false);
    constexpr qint64 stopAfter = 20;
    bool stopAsked = false;
    qint64 lastRead = 0, pages = 0;
    const StorePageWalk::Result result = StorePageWalk::run(store(), [&] { return stopAsked; }, [&](qint64 read, qint64 count) {
        lastRead = read;
        pages = count;
        if (read == stopAfter) stopAsked = true;
    });
    EXPECT_EQ(result.outcome, StorePageWalk::Outcome::NotDone) << result.finding.toStdString();
    ASSERT_TRUE(stopAsked);
    EXPECT_GT(pages, 10 * stopAfter);
    // The page being read as the stop was seen, and no further.
    EXPECT_LE(lastRead, stopAfter + 1);
}

TEST_F(DamagedStoreFiles, TheWalkOnItsWorkerMarksTheStoreDamagedAndSavesRefuse)
{
    writeStore(true);
    QString error;
    std::unique_ptr<ModelContainer> container = makeContainer(store(), &error);
    ASSERT_TRUE(container) << error.toStdString();
    ModelContext* context = container->mainContext();
    context->setAutosaveInterval(0);
    const std::shared_ptr<StoreHealth> health = context->storeHealth();
    // Told on the thread that found it.
    std::atomic<int> told{ 0 };
    const int listener = health->subscribe([&](const QString&) { ++told; });
    EXPECT_EQ(health->walk(), StoreHealth::Walk::NotRun);
    context->startPageWalk();
    ASSERT_TRUE(waitForCondition([&] { return health->walk() == StoreHealth::Walk::Damaged; }));
    EXPECT_TRUE(context->isStoreDamaged());
    EXPECT_TRUE(health->damage().contains(QLatin1String("malformed"))) << health->damage().toStdString();
    EXPECT_EQ(told.load(), 1);
    health->unsubscribe(listener);

    const QByteArray before = filesHash();
    context->insert(newEvent(QStringLiteral("After the walk")));
    EXPECT_FALSE(context->save(&error));
    EXPECT_TRUE(error.contains(QLatin1String("damaged"))) << error.toStdString();
    container.reset();
    EXPECT_EQ(filesHash(), before);
}

TEST_F(DamagedStoreFiles, ClosingTheStoreStopsTheWalkBeforeItsOwnConnectionCloses)
{
    writeStore(false);
    for (const int pause : { 0, 1, 5 }) {
        SCOPED_TRACE(pause);
        QString error;
        std::unique_ptr<ModelContainer> container = makeContainer(store(), &error);
        ASSERT_TRUE(container) << error.toStdString();
        const std::shared_ptr<StoreHealth> health = container->mainContext()->storeHealth();
        container->mainContext()->startPageWalk();
        QThread::msleep(pause);
        container.reset();
        // Ended (to its end, or stopped and not done), and its connection
        // closed before the store's own: that one, the last, removed the log.
        EXPECT_TRUE(health->walk() == StoreHealth::Walk::Passed || health->walk() == StoreHealth::Walk::NotDone);
        EXPECT_FALSE(health->isDamaged());
        EXPECT_FALSE(QFileInfo::exists(store() + QStringLiteral("-wal")));
        EXPECT_FALSE(QFileInfo::exists(store() + QStringLiteral("-shm")));
    }
}

// A record of the contacts in the closed store at path whose bytes are no
// record: its header says it is longer than the record. The page it lies on
// reads and is sound as a page: only reading the record's values finds the
// damage. Returns its key (0 when it could not).
qint64 damageOneRecord(const QString& path)
{
    const test::StorePage page = test::middleLeafPage(path, test::DamagedTree::Table, Contact::entity().name);
    QFile file(path);
    if (!page.found() || !file.open(QIODevice::ReadWrite) || !file.seek(page.offset())) return 0;
    QByteArray bytes = file.read(page.size);
    const auto byte = [&](qint64 at) { return quint8(bytes.at(at)); };
    // A leaf of a table's tree: its first cell, its payload's length and its key.
    if (bytes.size() != page.size || byte(0) != 0x0d) return 0;
    qint64 at = (byte(8) << 8) | byte(9);
    const auto varint = [&] {
        qint64 v = 0;
        for (int i = 0; i < 9; ++i) {
            const quint8 b = byte(at++);
            if (i == 8) return (v << 8) | b;
            v = (v << 7) | (b & 0x7f);
            if (!(b & 0x80)) break;
        }
        return v;
    };
    varint(); // the payload's length
    const qint64 key = varint();
    // The record's header length, 16,383 bytes: longer than the record.
    bytes[at] = char(0xff);
    bytes[at + 1] = char(0x7f);
    return file.seek(page.offset()) && file.write(bytes) == page.size ? key : 0;
}

// A damaged record met with no read of the store (its page is in SQLite's
// cache) is damage, though a read failed before it, in another call: on
// another connection, or on the same one in a transaction that has ended,
// on this thread or another; and on the same one when the read failed in a
// transaction of its own and the damage is met within a later transaction.
// Only a read that failed during the very call, or earlier in the
// transaction it runs in, makes a damage code a read that failed.
TEST_F(DamagedStoreFiles, DamageMetInCachedPagesAfterAnUnrelatedFailedReadIsNoted)
{
    enum class FailedOn { AnotherStore, AnotherConnection, TheSameConnection, TheSameConnectionOnAnotherThread };
    const struct {
        const char* name;
        FailedOn failedOn;
        // The read fails within a transaction begun for it, and the damage is
        // met within a later one, after a read in it (no call made outside a
        // transaction between the two but those that begin them).
        bool withinTransactions = false;
    } cases[] = {
        { "a read of another store failed before", FailedOn::AnotherStore },
        { "a read of the same store on another connection failed before", FailedOn::AnotherConnection },
        { "a read on the same connection failed before, in a transaction of its own", FailedOn::TheSameConnection },
        { "a read on the same connection failed before, on another thread", FailedOn::TheSameConnectionOnAnotherThread },
        { "a read on the same connection failed in a transaction before, the damage met within a later one",
          FailedOn::TheSameConnection, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
        writeStore(false);
        const QString other = dir.filePath(QStringLiteral("Other.store"));
        ASSERT_EQ(test::writeStoreWithContacts(other, 1), QString());
        const qint64 key = damageOneRecord(store());
        ASSERT_GT(key, 0);
        test::FaultyVfs vfs;

        // The record's page is read into the cache, within one read of the
        // store, without its values.
        QString error;
        std::unique_ptr<StoreFile> reader = StoreFile::openReader(store(), modelTypes(), &error);
        ASSERT_TRUE(reader) << error.toStdString();
        ASSERT_TRUE(reader->query(QStringLiteral("BEGIN"), {}, {}, &error)) << error.toStdString();
        const QString keyOnly = QStringLiteral("SELECT Z_PK FROM \"Contact\" NOT INDEXED WHERE Z_PK = %1").arg(key);
        ASSERT_TRUE(reader->query(keyOnly, {}, {}, &error)) << error.toStdString();
        // On the same connection, that read ends first: the read that fails
        // is one of a transaction of its own.
        const bool sameConnection = c.failedOn == FailedOn::TheSameConnection
                                    || c.failedOn == FailedOn::TheSameConnectionOnAnotherThread;
        if (sameConnection) {
            ASSERT_TRUE(reader->query(QStringLiteral("COMMIT"), {}, {}, &error)) << error.toStdString();
        }

        // A read fails, in a call of its own.
        const QString failing = c.failedOn == FailedOn::AnotherStore ? other : store();
        std::unique_ptr<StoreFile> elsewhere;
        if (!sameConnection) {
            elsewhere = StoreFile::openReader(failing, modelTypes(), &error);
            ASSERT_TRUE(elsewhere) << error.toStdString();
        }
        StoreFile* failingOn = sameConnection ? reader.get() : elsewhere.get();
        const auto failOnce = [&] {
            vfs.arm(test::FaultyVfs::Kind::Read, 1, failing.toStdString());
            QString failure;
            if (c.withinTransactions) {
                EXPECT_TRUE(failingOn->query(QStringLiteral("BEGIN"), {}, {}, &failure)) << failure.toStdString();
            }
            const bool failed = !failingOn->query(QStringLiteral("SELECT count(*) FROM \"Event\""), {}, {}, &failure);
            if (c.withinTransactions) failingOn->query(QStringLiteral("ROLLBACK"), {}, {}, nullptr);
            return failed;
        };
        if (c.failedOn == FailedOn::TheSameConnectionOnAnotherThread) {
            bool failed = false;
            std::thread([&] { failed = failOnce(); }).join();
            EXPECT_TRUE(failed);
        } else {
            EXPECT_TRUE(failOnce());
        }
        ASSERT_TRUE(vfs.reached());
        EXPECT_FALSE(reader->health()->isDamaged());

        // The record's values: the damage, met with no read at all.
        vfs.disarm();
        if (c.withinTransactions) {
            ASSERT_TRUE(reader->query(QStringLiteral("BEGIN"), {}, {}, &error)) << error.toStdString();
            ASSERT_TRUE(reader->query(keyOnly, {}, {}, &error)) << error.toStdString();
        }
        vfs.arm(test::FaultyVfs::Kind::Read, 1'000'000, store().toStdString());
        error.clear();
        EXPECT_FALSE(reader->query(QStringLiteral("SELECT * FROM \"Contact\" WHERE Z_PK = %1").arg(key), {}, {}, &error));
        ASSERT_EQ(vfs.count(test::FaultyVfs::Kind::Read), 0); // all of it in the cache
        if (c.withinTransactions) reader->query(QStringLiteral("ROLLBACK"), {}, {}, nullptr);
        EXPECT_TRUE(error.contains(QLatin1String("malformed"))) << error.toStdString();
        EXPECT_EQ(reader->lastErrorCode() & 0xff, SQLITE_CORRUPT) << reader->lastErrorCode();
        EXPECT_TRUE(reader->health()->isDamaged());
        vfs.disarm();
        elsewhere.reset();
        reader.reset();
    }
}

} // namespace
