// While the store is open, the locks SQLite holds on it stay held: nothing in
// the process opens and closes the store's files outside SQLite, since on
// Linux closing any descriptor of a file drops every lock the process holds
// on it, SQLite's too. Without them, another program that opens the store,
// reads and closes it takes itself for the last one: it copies the log into
// the file and deletes it, and every later save goes into the deleted log.
//
// Whether the locks are held is asked from another process: a read lock on
// the file's shared range (which every connection of a process in WAL mode
// keeps), and one on the byte of the log's index that tells a program it is
// not alone (the index's first byte after its eight lock bytes, 120 + 8).
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/store/BackgroundInsert.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreHealth.h"
#include "services/SearchIndex.h"
#include "services/StoreSnapshot.h"
#include "support/DamagedStore.h"
#include "support/LoopWait.h"
#include "support/StorePlaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <span>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace qm;

namespace {

// A plain file, and a link to the file.
const std::span<const test::StorePlace> lockedStorePlaces = std::span(test::storePlaces).first(2);

// SQLite's lock bytes on Unix: the shared range of the database file, and
// the log index's byte held by every process that has the index open.
constexpr off_t sharedRangeStart = 0x40000000 + 2;
constexpr off_t sharedRangeLength = 510;
constexpr off_t indexInUseByte = 120 + 8;

// Which of the two locks this process does not hold on the store whose real
// file is real, as another process finds them; empty when it holds both.
QString locksNotHeldOn(const QString& real)
{
    const QByteArray file = QFile::encodeName(real);
    const QByteArray index = file + "-shm";
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after fork() in a process with threads.
        // A lock on a range asked as a write lock meets the holder's read
        // lock; the child holds none, so its descriptors drop nothing.
        auto heldByParent = [](const char* name, off_t start, off_t length) {
            const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
            if (fd < 0) return false;
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = start;
            lock.l_len = length;
            return ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK && lock.l_pid == ::getppid();
        };
        int missing = 0;
        if (!heldByParent(file.constData(), sharedRangeStart, sharedRangeLength)) missing |= 1;
        if (!heldByParent(index.constData(), indexInUseByte, 1)) missing |= 2;
        ::_exit(missing);
    }
    if (child < 0) return QStringLiteral("no process could be started to look");
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return QStringLiteral("the looking process failed");
    QStringList missing;
    if (WEXITSTATUS(status) & 1) missing << QStringLiteral("the store file's shared lock");
    if (WEXITSTATUS(status) & 2) missing << QStringLiteral("the log index's lock");
    return missing.join(QStringLiteral(", "));
}

Event* eventWithContacts(const QString& name, int contactCount)
{
    auto* event = new Event(QUuid::createUuid(), name, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Porto"),
                            QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
    for (int i = 0; i < contactCount; ++i) {
        Contact::Fields f;
        f.id = QUuid::createUuid();
        f.syncID = QUuid::createUuid();
        f.event = event;
        f.firstName = QStringLiteral("Written apart %1").arg(i);
        f.aiSummary = QStringLiteral("Imported while the store was open. ").repeated(30);
        new Contact(f);
    }
    return event;
}

TEST(StoreLocks, EveryJobThatReadsTheOpenStoreLeavesItsLocksHeld)
{
    struct Job {
        const char* name;
        std::function<void(ModelContext* context, const QString& real)> run;
    };
    const Job jobs[] = {
        { "the store opens", [](ModelContext*, const QString&) {} },
        { "the walk over every page ends",
          [](ModelContext* context, const QString&) {
              const std::shared_ptr<StoreHealth> health = context->storeHealth();
              context->startPageWalk();
              ASSERT_TRUE(test::waitUntil([&] { return health->walk() != StoreHealth::Walk::Running; }, 60'000));
              EXPECT_EQ(health->walk(), StoreHealth::Walk::Passed);
          } },
        { "the search texts' reader ends",
          [](ModelContext* context, const QString&) {
              SearchIndex::buildInBackground(context);
              ASSERT_TRUE(SearchIndex::isBuilding(context)) << "the texts are read on the worker";
              ASSERT_TRUE(test::waitUntil([&] { return !SearchIndex::isBuilding(context); }, 60'000));
          } },
        { "an export's snapshot ends",
          [](ModelContext* context, const QString&) {
              QString error;
              std::unique_ptr<StoreSnapshot> snapshot = StoreSnapshot::open(context->storePath(), &error);
              ASSERT_TRUE(snapshot) << error.toStdString();
              int contacts = 0;
              ASSERT_TRUE(snapshot->file().query(QStringLiteral("SELECT count(*) FROM Contact"), {},
                                                 [&](sqlite3_stmt* st) { contacts = sqlite3_column_int(st, 0); }, &error))
                  << error.toStdString();
              EXPECT_GT(contacts, 0);
          } },
        { "a writer apart ends, and the checkpoint after it copies its rows into the file",
          [](ModelContext* context, const QString& real) {
              const qint64 sizeBefore = QFileInfo(real).size();
              BackgroundInsert writer(context, eventWithContacts(QStringLiteral("Written apart"), 200));
              QString error;
              ASSERT_EQ(writer.finish(&error), BackgroundInsert::Outcome::Stored) << error.toStdString();
              // The file grows as the checkpointer copies the new pages into it.
              ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(real).size() > sizeBefore; }, 60'000));
          } },
    };
    // Each job on a store of its own, so that the one that drops the locks shows.
    for (const test::StorePlace& place : lockedStorePlaces) {
        for (const Job& job : jobs) {
            SCOPED_TRACE(place.name);
            SCOPED_TRACE(job.name);
            QTemporaryDir dir;
            QString real;
            const QString path = place.make(QDir(dir.path()), &real);
            ASSERT_FALSE(path.isEmpty());
            ASSERT_EQ(test::writeStoreWithContacts(path, 300), QString());
            QString error;
            std::unique_ptr<ModelContainer> container = makeContainer(path, &error);
            ASSERT_TRUE(container) << error.toStdString();
            ModelContext* context = container->mainContext();
            context->setAutosaveInterval(0);
            job.run(context, real);
            if (testing::Test::HasFatalFailure()) return;
            EXPECT_EQ(locksNotHeldOn(real), QString());
        }
    }
}

// The program with the store open: the store's walk runs to its end, then
// each note is saved on its own, forty at a time, each batch told on
// standard output as "saved N"; a line on standard input asks for the next
// batch. It runs until it is killed.
TEST(StoreLocks, DISABLED_SaveNotesUntilKilled)
{
    const QString path = qEnvironmentVariable("QM_LOCK_TEST_STORE");
    if (path.isEmpty()) GTEST_SKIP() << "only run by SavesAfterTheWalkOutliveAnotherProgramsReadAndAKill";
    QString error;
    std::unique_ptr<ModelContainer> container = makeContainer(path, &error);
    ASSERT_TRUE(container) << error.toStdString();
    ModelContext* context = container->mainContext();
    context->setAutosaveInterval(0);
    const std::shared_ptr<StoreHealth> health = context->storeHealth();
    context->startPageWalk();
    ASSERT_TRUE(test::waitUntil([&] { return health->walk() != StoreHealth::Walk::Running; }, 60'000));
    ASSERT_EQ(health->walk(), StoreHealth::Walk::Passed);
    const QList<Contact*> contacts = context->fetch<Contact>({}, &error);
    ASSERT_FALSE(contacts.isEmpty()) << error.toStdString();
    int saved = 0;
    for (std::string line;;) {
        for (int i = 0; i < 40; ++i) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            context->insert(new ContactNote(QUuid::createUuid(), QUuid::createUuid(), contacts[saved % contacts.size()], now,
                                            now, ContactNote::NoteType::text,
                                            QStringLiteral("Note %1 from the assistant").arg(saved)));
            ASSERT_TRUE(context->save(&error)) << error.toStdString();
            ++saved;
        }
        std::printf("saved %d\n", saved);
        std::fflush(stdout);
        if (!std::getline(std::cin, line)) break;
    }
    QThread::sleep(600); // killed before then
}

// The notes in the store at path, read as another program reads it (the
// sqlite3 shell, a backup script): a plain connection, closed at the end.
int notesReadByAnotherProgram(const QString& path)
{
    sqlite3* db = nullptr;
    int notes = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10'000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM ContactNote", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            notes = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return notes;
}

TEST(StoreLocks, SavesAfterTheWalkOutliveAnotherProgramsReadAndAKill)
{
    for (const test::StorePlace& place : lockedStorePlaces) {
        SCOPED_TRACE(place.name);
        QTemporaryDir dir;
        QString real;
        const QString path = place.make(QDir(dir.path()), &real);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_EQ(test::writeStoreWithContacts(path, 300), QString());
        const QString log = real + QStringLiteral("-wal");

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QM_LOCK_TEST_STORE"), path);
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(),
                      { QStringLiteral("--gtest_filter=StoreLocks.DISABLED_SaveNotesUntilKilled"),
                        QStringLiteral("--gtest_also_run_disabled_tests") });
        ASSERT_TRUE(program.waitForStarted());
        const auto killProgram = qScopeGuard([&] {
            program.kill(); // SIGKILL
            program.waitForFinished();
        });
        QByteArray said;
        auto waitForSaved = [&](int notes) {
            const QByteArray awaited = "saved " + QByteArray::number(notes) + "\n";
            // A bound for a run that fails.
            for (int i = 0; i < 6000 && !said.contains(awaited) && program.state() == QProcess::Running; ++i) {
                program.waitForReadyRead(10);
                said += program.readAllStandardOutput();
            }
            return said.contains(awaited);
        };

        ASSERT_TRUE(waitForSaved(40)) << said.toStdString();
        ASSERT_TRUE(QFileInfo::exists(log));
        EXPECT_EQ(notesReadByAnotherProgram(path), 40);
        EXPECT_TRUE(QFileInfo::exists(log)) << "the other program's close deleted the log of the open store";
        program.write("more\n");
        ASSERT_TRUE(waitForSaved(80)) << said.toStdString();
        EXPECT_TRUE(QFileInfo::exists(log));
        EXPECT_EQ(notesReadByAnotherProgram(path), 80);

        program.kill();
        program.waitForFinished();
        EXPECT_EQ(notesReadByAnotherProgram(path), 80) << "notes answered as saved were lost with the program";
    }
}

} // namespace
