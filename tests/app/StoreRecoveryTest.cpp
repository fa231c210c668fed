// A store that cannot be opened at start: judged without writing to it, put
// to the user (through an injected chooser here, and the dialog that asks),
// and never deleted. Damage and another format are told apart from a store
// that may be sound but cannot be used now (held by another program, not
// readable or writable): only the first may be set aside for an empty
// store; the second is offered a new try. Quitting leaves every store as it
// was, and starting with an empty store keeps the bytes under the dated
// name the user was shown.
#include "app/StoreProblemDialog.h"
#include "app/StoreRecovery.h"
#include "model/Contact.h"
#include "platform/store/StoreCheck.h"
#include "platform/store/StoreFile.h"
#include "support/DamagedStore.h"
#include "support/StorePlaces.h"
#include "support/StoreStates.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace qm;

namespace {

struct RecoveryFixture : ::testing::Test {
    QTemporaryDir dir;
    test::StoreHolder holder;
    QString store() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }
    QStringList keptFiles() const
    {
        return QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac.damaged-*"), QStringLiteral("QuillmereMac.other-format-*") },
                                          QDir::AllEntries | QDir::System, QDir::Name);
    }
    void clear()
    {
        holder.release();
        test::setImmutable(store(), false);
        QFile::setPermissions(store(), QFile::ReadOwner | QFile::WriteOwner);
        QDir(store()).removeRecursively();
        for (const char* beside : { "-wal", "-shm" }) {
            QFile::setPermissions(store() + QLatin1String(beside), QFile::ReadOwner | QFile::WriteOwner);
            QDir(store() + QLatin1String(beside)).removeRecursively();
        }
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::System)) QFile::remove(dir.filePath(name));
    }
    void TearDown() override { clear(); }
};

// What the store at path is, as far as this process can see: its kind,
// mode, size, times and, when it can be read, its bytes.
QByteArray fingerprint(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return "missing";
    QByteArray print = QByteArray::number(info.st_mode) + ' ' + QByteArray::number(qint64(info.st_size)) + ' '
                       + QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.'
                       + QByteArray::number(qint64(info.st_mtim.tv_nsec)) + ' ' + QByteArray::number(qint64(info.st_ino));
    if (S_ISREG(info.st_mode)) print += ' ' + test::fileHash(path).toHex();
    return print;
}

void writeStore(const QString& path) { ASSERT_EQ(test::writeStoreWithContacts(path, 500), QString()); }

void writeNotADatabase(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'x'));
}

void writeForeignDatabase(const QString& path)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE ZEVENT (Z_PK INTEGER PRIMARY KEY, ZNAME TEXT)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

void writeEarlierFormat(const QString& path)
{
    writeStore(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE Z_METADATA SET value = '0.9.0' WHERE key = 'format'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

struct StoreState {
    const char* name;
    // Makes the store at path in this state; false when this machine cannot.
    bool (*make)(RecoveryFixture& f);
    bool withoutRootOverride; // judged as a user without root's override of file permissions
    StoreCheck::Verdict verdict;
    const char* reason; // a part of what the user is told
    bool canStartEmpty, canTryAgain;
};

bool wrote(void (*write)(const QString&), RecoveryFixture& f)
{
    write(f.store());
    return !::testing::Test::HasFatalFailure();
}

const StoreState storeStates[] = {
    { "healthy", [](RecoveryFixture& f) { return wrote(&writeStore, f); }, false, StoreCheck::Verdict::Readable,
      nullptr, false, false },
    { "an empty file", [](RecoveryFixture& f) { return QFile(f.store()).open(QIODevice::WriteOnly); }, false,
      StoreCheck::Verdict::Readable, nullptr, false, false },
    { "locked by another process",
      [](RecoveryFixture& f) { return test::StoreHolder::available() && wrote(&writeStore, f) && f.holder.hold(f.store()); },
      false, StoreCheck::Verdict::Unavailable, "in use by another program (database is locked)", false, true },
    { "read-only (mode 0444)",
      [](RecoveryFixture& f) {
          return wrote(&writeStore, f) && QFile::setPermissions(f.store(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
      },
      true, StoreCheck::Verdict::Unavailable, "the file cannot be written (Permission denied)", false, true },
    { "immutable", [](RecoveryFixture& f) { return wrote(&writeStore, f) && test::setImmutable(f.store(), true); },
      false, StoreCheck::Verdict::Unavailable, "the file cannot be written (Operation not permitted)", false, true },
    { "unreadable for this user (mode 0000)",
      [](RecoveryFixture& f) { return wrote(&writeStore, f) && QFile::setPermissions(f.store(), {}); }, true,
      StoreCheck::Verdict::Unavailable, "the file cannot be read (Permission denied)", false, true },
    { "a folder in the store's place", [](RecoveryFixture& f) { return QDir().mkpath(f.store()); }, false,
      StoreCheck::Verdict::Unavailable, "leads to a folder", false, true },
    { "a pipe in the store's place",
      [](RecoveryFixture& f) { return ::mkfifo(QFile::encodeName(f.store()).constData(), 0600) == 0; }, false,
      StoreCheck::Verdict::Unavailable, "something other than a file", false, true },
    // Its log or the log's index, beside it, that SQLite cannot open: named.
    { "its log a folder",
      [](RecoveryFixture& f) { return wrote(&writeStore, f) && QDir().mkpath(f.store() + QStringLiteral("-wal")); },
      false, StoreCheck::Verdict::Unavailable, "its file %1-wal is a folder, not a file", false, true },
    // Left beside no store: they stop SQLite from making one, and are named
    // rather than a disk I/O error or a read-only store.
    { "no store, its log a folder", [](RecoveryFixture& f) { return QDir().mkpath(f.store() + QStringLiteral("-wal")); },
      false, StoreCheck::Verdict::Unavailable, "its file %1-wal is a folder, not a file", false, true },
    { "no store, its log's index a folder",
      [](RecoveryFixture& f) { return QDir().mkpath(f.store() + QStringLiteral("-shm")); }, false,
      StoreCheck::Verdict::Unavailable, "its file %1-shm is a folder, not a file", false, true },
    { "its log's index a link to a device",
      [](RecoveryFixture& f) {
          return wrote(&writeStore, f) && QFile::link(QStringLiteral("/dev/null"), f.store() + QStringLiteral("-shm"));
      },
      false, StoreCheck::Verdict::Unavailable, "its file %1-shm is something other than a file", false, true },
    { "its log unreadable for this user (mode 0000)",
      [](RecoveryFixture& f) {
          const QString log = f.store() + QStringLiteral("-wal");
          return wrote(&writeStore, f) && QFile(log).open(QIODevice::WriteOnly) && QFile::setPermissions(log, {});
      },
      true, StoreCheck::Verdict::Unavailable, "its file %1-wal cannot be read and written (Permission denied)", false,
      true },
    { "cut to half its size",
      [](RecoveryFixture& f) { return wrote(&writeStore, f) && test::truncateToHalf(f.store()); }, false,
      StoreCheck::Verdict::Damaged, "malformed", true, false },
    { "schema page overwritten",
      [](RecoveryFixture& f) { return wrote(&writeStore, f) && test::overwriteSchemaPage(f.store()); }, false,
      StoreCheck::Verdict::Damaged, "malformed", true, false },
    { "not SQLite", [](RecoveryFixture& f) { return wrote(&writeNotADatabase, f); }, false,
      StoreCheck::Verdict::Damaged, "not a database", true, false },
    { "a database of another application", [](RecoveryFixture& f) { return wrote(&writeForeignDatabase, f); }, false,
      StoreCheck::Verdict::OtherFormat, "not a store of this application", true, false },
    { "a store of an earlier format", [](RecoveryFixture& f) { return wrote(&writeEarlierFormat, f); }, false,
      StoreCheck::Verdict::OtherFormat, "format \"0.9.0\"", true, false },
};

// For each state: the check's verdict, what the user is told and offered
// (and the dialog's buttons), and that nothing is moved or written before
// the user answers, nor after quitting.
TEST_F(RecoveryFixture, EachStateOfTheStoreIsJudgedAndPutToTheUserWithTheWaysOnItAllows)
{
    for (const StoreState& state : storeStates) {
        SCOPED_TRACE(state.name);
        clear();
        ASSERT_FALSE(HasFatalFailure());
        if (!state.make(*this)) {
            // No sqlite3 shell, or a file system without an immutable flag.
            std::printf("[  SKIPPED ] %s: this machine cannot make it\n", state.name);
            continue;
        }
        std::optional<test::WithoutRootOverride> asUser;
        if (state.withoutRootOverride) asUser.emplace();
        const QByteArray before = fingerprint(store());

        const StoreCheck check = StoreCheck::inspect(store());
        EXPECT_EQ(check.verdict, state.verdict) << check.reason.toStdString();
        EXPECT_EQ(fingerprint(store()), before);

        std::optional<StoreRecovery::Problem> asked;
        auto container = StoreRecovery::open(store(), [&](const StoreRecovery::Problem& p) {
            asked = p;
            // Nothing has moved while the user is asked.
            EXPECT_EQ(fingerprint(store()), before);
            EXPECT_TRUE(keptFiles().isEmpty()) << keptFiles().join(' ').toStdString();
            return StoreRecovery::Choice::Quit;
        });
        if (state.verdict == StoreCheck::Verdict::Readable) {
            EXPECT_NE(container, nullptr);
            EXPECT_FALSE(asked);
            continue;
        }
        EXPECT_EQ(container, nullptr);
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->verdict, state.verdict);
        EXPECT_EQ(asked->storePath, store());
        // (%1: the store's own path, for the files beside it.)
        EXPECT_TRUE(asked->reason.contains(QString::fromLatin1(state.reason).replace(QLatin1String("%1"), store())))
            << asked->reason.toStdString();
        EXPECT_EQ(asked->canStartEmpty, state.canStartEmpty);
        EXPECT_EQ(asked->canTryAgain, state.canTryAgain);
        // The kept name says "damaged" for damage alone.
        if (state.canStartEmpty)
            EXPECT_TRUE(QFileInfo(asked->keptPath)
                            .fileName()
                            .startsWith(state.verdict == StoreCheck::Verdict::Damaged
                                            ? QLatin1String("QuillmereMac.damaged-")
                                            : QLatin1String("QuillmereMac.other-format-")))
                << asked->keptPath.toStdString();
        else
            EXPECT_TRUE(asked->keptPath.isEmpty());

        StoreProblemDialog dialog(*asked);
        EXPECT_TRUE(dialog.text().contains(store()));
        EXPECT_TRUE(dialog.text().contains(asked->reason));
        EXPECT_NE(dialog.quitButton(), nullptr);
        EXPECT_EQ(dialog.startEmptyButton() != nullptr, state.canStartEmpty);
        EXPECT_EQ(dialog.tryAgainButton() != nullptr, state.canTryAgain);

        EXPECT_EQ(fingerprint(store()), before);
        EXPECT_TRUE(keptFiles().isEmpty()) << keptFiles().join(' ').toStdString();
    }
}

// A store that cannot be used now is never set aside, whatever the answer;
// trying again once the other program has let go opens it as it was.
TEST_F(RecoveryFixture, AStoreInUseOpensOnTryingAgainOnceReleasedAndIsNeverSetAside)
{
    if (!test::StoreHolder::available()) GTEST_SKIP() << "no sqlite3 shell to hold the store";
    writeStore(store());
    ASSERT_TRUE(holder.hold(store()));
    QList<StoreRecovery::Problem> asked;
    // An empty store is not offered: answering so anyway quits.
    auto container = StoreRecovery::open(store(), [&](const StoreRecovery::Problem& p) {
        asked << p;
        return StoreRecovery::Choice::StartEmpty;
    });
    EXPECT_EQ(container, nullptr);
    EXPECT_TRUE(keptFiles().isEmpty()) << keptFiles().join(' ').toStdString();

    asked.clear();
    container = StoreRecovery::open(store(), [&](const StoreRecovery::Problem& p) {
        asked << p;
        if (asked.size() == 2) holder.release();
        return asked.size() < 3 ? StoreRecovery::Choice::TryAgain : StoreRecovery::Choice::Quit;
    });
    ASSERT_NE(container, nullptr);
    // Asked twice while it was held, then opened on the try after the release.
    ASSERT_EQ(asked.size(), 2);
    for (const StoreRecovery::Problem& p : std::as_const(asked)) {
        EXPECT_EQ(p.verdict, StoreCheck::Verdict::Unavailable);
        EXPECT_TRUE(p.canTryAgain);
        EXPECT_FALSE(p.canStartEmpty);
    }
    EXPECT_EQ(container->mainContext()->fetch<Contact>().size(), 500);
    EXPECT_TRUE(keptFiles().isEmpty());
}

// A sound store whose opening fails on a write it needs (its folder cannot
// be written, so no log can be made beside it) is not called damaged.
TEST_F(RecoveryFixture, AStoreWhoseOpeningCannotWriteIsNotCalledDamaged)
{
    writeStore(store());
    const QByteArray before = fingerprint(store());
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    std::optional<StoreRecovery::Problem> asked;
    {
        test::WithoutRootOverride asUser;
        EXPECT_EQ(StoreCheck::inspect(store()).verdict, StoreCheck::Verdict::Readable);
        auto container = StoreRecovery::open(store(), [&](const StoreRecovery::Problem& p) {
            asked = p;
            return StoreRecovery::Choice::Quit;
        });
        EXPECT_EQ(container, nullptr);
    }
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->verdict, StoreCheck::Verdict::Unavailable) << asked->reason.toStdString();
    EXPECT_TRUE(asked->canTryAgain);
    EXPECT_FALSE(asked->canStartEmpty);
    EXPECT_EQ(fingerprint(store()), before);
}

TEST_F(RecoveryFixture, StartingEmptyKeepsTheBytesUnderTheNameShown)
{
    for (const StoreState& state : storeStates) {
        if (!state.canStartEmpty) continue;
        SCOPED_TRACE(state.name);
        clear();
        ASSERT_TRUE(state.make(*this));
        const QByteArray before = test::fileHash(store());
        QString shown;
        auto container = StoreRecovery::open(store(), [&](const StoreRecovery::Problem& p) {
            shown = p.keptPath;
            return StoreRecovery::Choice::StartEmpty;
        });
        ASSERT_NE(container, nullptr);
        EXPECT_TRUE(container->mainContext()->fetch<Contact>().empty());
        EXPECT_TRUE(shown.endsWith(QLatin1String(".store")));
        EXPECT_EQ(test::fileHash(shown), before);
        container.reset();
        // The next start opens the new store without asking.
        bool askedAgain = false;
        container = StoreRecovery::open(store(), [&](const StoreRecovery::Problem&) {
            askedAgain = true;
            return StoreRecovery::Choice::Quit;
        });
        EXPECT_NE(container, nullptr);
        EXPECT_FALSE(askedAgain);
        container.reset();
        EXPECT_EQ(test::fileHash(shown), before);
    }
}

// The ways a file system answers the rename that replaces nothing: it
// renames, it refuses the flag (NFS and some FUSE file systems), or the
// kernel has no such call. Where it does not rename, the file is linked
// under its new name and unlinked under its old one.
struct NoReplaceRenameWay {
    const char* name;
    StoreRecovery::NoReplaceRename call; // null: the real one
};
int renameRefusingTheFlag(const char*, const char*)
{
    errno = EINVAL;
    return -1;
}
int renameCallMissing(const char*, const char*)
{
    errno = ENOSYS;
    return -1;
}
const NoReplaceRenameWay noReplaceRenameWays[] = {
    { "renamed", nullptr },
    { "the flag refused (EINVAL)", &renameRefusingTheFlag },
    { "no such call (ENOSYS)", &renameCallMissing },
};
struct NoReplaceRenameInUse {
    explicit NoReplaceRenameInUse(const NoReplaceRenameWay& way) { StoreRecovery::setNoReplaceRename(way.call); }
    ~NoReplaceRenameInUse() { StoreRecovery::setNoReplaceRename(nullptr); }
};

// The file's inode and its number of names (0 0 when there is none).
std::pair<quint64, quint64> inodeAndLinks(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return { 0, 0 };
    return { quint64(info.st_ino), quint64(info.st_nlink) };
}

TEST_F(RecoveryFixture, TheDatedNameSkipsNamesTakenAndMovesTheLogWithTheStore)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString first = dir.filePath(QStringLiteral("QuillmereMac.damaged-2026-03-04-050607.store"));
    EXPECT_EQ(StoreRecovery::keptPath(store(), when), first);
    // Taken, by the file or by its log alone.
    for (const QString& taken : { first, first + QStringLiteral("-wal") }) {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        EXPECT_EQ(StoreRecovery::keptPath(store(), when),
                  dir.filePath(QStringLiteral("QuillmereMac.damaged-2026-03-04-050607-2.store")));
        QFile::remove(taken);
    }

    const QString suffixes[] = { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") };
    for (const NoReplaceRenameWay& way : noReplaceRenameWays) {
        SCOPED_TRACE(way.name);
        clear();
        const NoReplaceRenameInUse inUse(way);
        std::map<QString, quint64> inodes;
        for (const QString& suffix : suffixes) {
            QFile f(store() + suffix);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(suffix.toUtf8() + "bytes");
            f.close();
            inodes[suffix] = inodeAndLinks(store() + suffix).first;
        }
        QString error;
        ASSERT_TRUE(StoreRecovery::moveAside(store(), first, &error)) << error.toStdString();
        for (const QString& suffix : suffixes) {
            EXPECT_FALSE(QFileInfo::exists(store() + suffix));
            // The same file under its one new name: not a copy, no name left behind.
            EXPECT_EQ(inodeAndLinks(first + suffix), std::make_pair(inodes[suffix], quint64(1)));
            QFile f(first + suffix);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), suffix.toUtf8() + "bytes");
        }

        // A name taken after it was chosen (here the -shm's) is not replaced:
        // nothing is moved, and what was moved comes back.
        for (const QString& suffix : suffixes) ASSERT_TRUE(QFile::rename(first + suffix, store() + suffix));
        const QString second = dir.filePath(QStringLiteral("QuillmereMac.damaged-2026-03-04-050607-2.store"));
        {
            QFile f(second + QStringLiteral("-shm"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("someone else's");
        }
        EXPECT_FALSE(StoreRecovery::moveAside(store(), second, &error));
        EXPECT_TRUE(error.contains(QLatin1String("-shm could not be renamed: File exists"))) << error.toStdString();
        for (const QString& suffix : suffixes) {
            EXPECT_EQ(inodeAndLinks(store() + suffix), std::make_pair(inodes[suffix], quint64(1)));
            if (suffix != QLatin1String("-shm")) {
                EXPECT_FALSE(QFileInfo::exists(second + suffix));
            }
            QFile f(store() + suffix);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), suffix.toUtf8() + "bytes");
        }
        QFile taken(second + QStringLiteral("-shm"));
        ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
        EXPECT_EQ(taken.readAll(), QByteArray("someone else's"));
    }
}

// A store reached through a link, to the file or to a folder on its way:
// starting empty keeps the real file, with its -wal and -shm, under the
// dated name beside it, which is the name the user was shown; the link
// stays, and the new store is made where it leads.
TEST(StoreThroughALink, StartingEmptyKeepsTheRealFileBesideItAndTheNewStoreIsMadeWhereTheLinkLeads)
{
    for (const NoReplaceRenameWay& way : noReplaceRenameWays)
    for (const test::LinkedStorePlace& place : test::linkedStorePlaces) {
        SCOPED_TRACE(place.name);
        SCOPED_TRACE(way.name);
        const NoReplaceRenameInUse inUse(way);
        QTemporaryDir tmp;
        const QDir root(tmp.path());
        const test::LinkedStorePaths paths = test::makeLinkedStorePlace(root, place);
        ASSERT_TRUE(paths.made);
        const QString& link = paths.link;
        const QString& target = paths.target;
        const QString& store = paths.store;
        const QString& real = paths.real;
        writeNotADatabase(real);
        for (const char* suffix : { "-wal", "-shm" }) {
            QFile f(real + QLatin1String(suffix));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(suffix) + " bytes");
        }
        // The file and its log are kept as they were; the log's index (-shm)
        // is SQLite's to rewrite as any connection opens.
        const QByteArray before = test::fileHash(real) + test::fileHash(real + QStringLiteral("-wal"));
        const quint64 realInode = inodeAndLinks(real).first;

        std::optional<StoreRecovery::Problem> asked;
        int times = 0; // asked again only when keeping it aside failed: then the user quits
        std::unique_ptr<ModelContainer> container = StoreRecovery::open(store, [&](const StoreRecovery::Problem& p) {
            asked = p;
            return ++times == 1 ? StoreRecovery::Choice::StartEmpty : StoreRecovery::Choice::Quit;
        });
        ASSERT_TRUE(asked);
        EXPECT_EQ(times, 1) << asked->reason.toStdString();
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(asked->verdict, StoreCheck::Verdict::Damaged) << asked->reason.toStdString();
        // Kept beside the real file, under the name the question gave.
        EXPECT_EQ(QFileInfo(asked->keptPath).absolutePath(), root.filePath(QStringLiteral("disk/Stores")));
        EXPECT_TRUE(QFileInfo(asked->keptPath).fileName().startsWith(QLatin1String("QuillmereMac.damaged-")));
        EXPECT_EQ(test::fileHash(asked->keptPath) + test::fileHash(asked->keptPath + QStringLiteral("-wal")), before);
        EXPECT_TRUE(QFileInfo::exists(asked->keptPath + QStringLiteral("-shm")));
        EXPECT_EQ(inodeAndLinks(asked->keptPath), std::make_pair(realInode, quint64(1))); // moved, not copied
        // The link stays where it was and leads where it led, to the new store.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
        const QFileInfo made(real);
        EXPECT_TRUE(made.isFile() && !made.isSymLink());
        EXPECT_TRUE(container->mainContext()->fetch<Contact>().empty());
        EXPECT_TRUE(QDir(root.filePath(QStringLiteral("data")))
                        .entryList({ QStringLiteral("*damaged*") }, QDir::AllEntries | QDir::System)
                        .isEmpty());
        container.reset();
        bool askedAgain = false;
        container = StoreRecovery::open(store, [&](const StoreRecovery::Problem&) {
            askedAgain = true;
            return StoreRecovery::Choice::Quit;
        });
        EXPECT_NE(container, nullptr);
        EXPECT_FALSE(askedAgain);
    }
}

TEST_F(RecoveryFixture, TheDialogSaysWhyAndWhereAndReturnsTheChoice)
{
    StoreRecovery::Problem problem;
    problem.storePath = dir.filePath(QStringLiteral("QuillmereMac.store"));
    problem.reason = QStringLiteral("The file is damaged (database disk image is <b>malformed</b>).");
    problem.keptPath = dir.filePath(QStringLiteral("QuillmereMac.damaged-2026-03-04-050607.store"));

    for (const bool startEmpty : { false, true }) {
        StoreProblemDialog dialog(problem);
        EXPECT_EQ(dialog.textFormat(), Qt::PlainText);
        EXPECT_TRUE(dialog.text().contains(problem.reason));
        EXPECT_TRUE(dialog.text().contains(problem.storePath));
        EXPECT_TRUE(dialog.text().contains(problem.keptPath));
        ASSERT_TRUE(dialog.quitButton());
        ASSERT_TRUE(dialog.startEmptyButton());
        EXPECT_EQ(dialog.startEmptyButton()->text(), QStringLiteral("Start with an Empty Store"));
        dialog.open();
        ASSERT_TRUE(dialog.isVisible());
        (startEmpty ? dialog.startEmptyButton() : dialog.quitButton())->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.choice(), startEmpty ? StoreRecovery::Choice::StartEmpty : StoreRecovery::Choice::Quit);
    }

    // A store in use: Try Again (the default) or Quit, and no empty store.
    problem.reason = QStringLiteral("The store is in use by another program (database is locked).");
    problem.keptPath.clear();
    problem.canStartEmpty = false;
    problem.canTryAgain = true;
    for (const bool again : { false, true }) {
        StoreProblemDialog dialog(problem);
        EXPECT_EQ(dialog.startEmptyButton(), nullptr);
        ASSERT_TRUE(dialog.tryAgainButton());
        EXPECT_EQ(dialog.defaultButton(), dialog.tryAgainButton());
        EXPECT_FALSE(dialog.text().contains(QLatin1String("empty store")));
        dialog.open();
        (again ? dialog.tryAgainButton() : dialog.quitButton())->click();
        EXPECT_EQ(dialog.choice(), again ? StoreRecovery::Choice::TryAgain : StoreRecovery::Choice::Quit);
    }

    // Without a data folder there is nothing to start afresh: Quit alone.
    problem.canTryAgain = false;
    StoreProblemDialog dialog(problem);
    EXPECT_EQ(dialog.startEmptyButton(), nullptr);
    EXPECT_EQ(dialog.tryAgainButton(), nullptr);
    EXPECT_EQ(dialog.choice(), StoreRecovery::Choice::Quit);
}

} // namespace
