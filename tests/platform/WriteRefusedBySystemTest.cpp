// A write of the store that the system refuses, by its error number: no room
// (ENOSPC) and a quota used up (EDQUOT, a disk shared by many users, a
// network home) are a full disk, told in the same words and waited out as
// one, whichever way SQLite reported them (SQLITE_FULL, or an I/O error whose
// system error says so), as a transaction commits or as the index of the
// store's log grows; any other error (EIO) is an I/O error. The writes are
// refused below SQLite, as its unix VFS tells a write that failed.
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreReads.h"
#include "platform/store/StoredChange.h"
#include "support/FaultyVfs.h"
#include "support/LoopWait.h"

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace qm;
using namespace qm::test;

namespace {

struct RefusedWrite {
    const char* name;
    int systemError;
    int code;                  // SQLite's primary code the save is told with
    StoreCondition waitsFor;   // the condition the change met
    const char* words;         // in the sentence that tells it
};

void PrintTo(const RefusedWrite& c, std::ostream* out) { *out << c.name; }

class WriteRefusedBySystem : public ::testing::TestWithParam<RefusedWrite> {
protected:
    void SetUp() override
    {
        QString error;
        container = makeContainer(dir.filePath(QStringLiteral("QuillmereMac.store")), &error);
        ASSERT_TRUE(container) << error.toStdString();
        context = container->mainContext();
        context->setAutosaveInterval(0);
        context->setRetryIntervals(5, 20);
        fair = new Event(QUuid::createUuid(), QStringLiteral("Spring Fair"), {}, {}, {}, {},
                         QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
        context->insert(fair);
        ASSERT_TRUE(context->save(&error)) << error.toStdString();
    }
    void TearDown() override { vfs.writesAgain(); }

    ChangeOutcome rename(const QString& name)
    {
        return storeChangeNow(*context, [&](QString*) {
            fair->setName(name);
            return true;
        });
    }

    QTemporaryDir dir;
    FaultyVfs vfs; // before the store opens: its connections go through it
    std::unique_ptr<ModelContainer> container;
    ModelContext* context = nullptr;
    Event* fair = nullptr;
};

TEST_P(WriteRefusedBySystem, AChangeAndTheAutomaticSaveAreToldByWhatTheSystemSaidAndWaitForIt)
{
    const RefusedWrite& c = GetParam();
    vfs.refuseWritesWithSystemError(c.systemError);

    const ChangeOutcome refused = rename(QStringLiteral("Harbour Expo"));
    EXPECT_FALSE(refused.stored());
    EXPECT_TRUE(refused.passing());
    EXPECT_EQ(refused.condition(), c.waitsFor);
    EXPECT_EQ(refused.code & 0xff, c.code);
    EXPECT_TRUE(refused.error.contains(QLatin1String(c.words))) << refused.error.toStdString();
    EXPECT_TRUE(refused.error.endsWith(QLatin1String("nothing was saved"))) << refused.error.toStdString();
    EXPECT_EQ(fair->name(), QStringLiteral("Spring Fair"));

    // An edit typed: the automatic save fails in the same words.
    QStringList failures;
    QObject::connect(context, &ModelContext::autosaveFailed, context, [&](const QString& why) { failures << why; });
    context->setAutosaveInterval(1);
    fair->setName(QStringLiteral("Autumn Fair"));
    ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }));
    EXPECT_TRUE(failures.first().contains(QLatin1String(c.words))) << failures.first().toStdString();
    EXPECT_EQ(context->lastSaveErrorCode() & 0xff, c.code);

    // Writes work again: the edit is stored by the automatic save's retries.
    vfs.writesAgain();
    ASSERT_TRUE(waitUntil([&] { return !context->hasChanges(); }, 20'000));
    container.reset();
    QString error;
    container = makeContainer(dir.filePath(QStringLiteral("QuillmereMac.store")), &error);
    ASSERT_TRUE(container) << error.toStdString();
    const QList<Event*> events = container->mainContext()->fetch<Event>();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0]->name(), QStringLiteral("Autumn Fair"));
}

// The index of the store's log is made anew as the store opens after its
// last connection closed; when it cannot grow, the opening is refused in
// the same words, with the code that says why.
TEST_P(WriteRefusedBySystem, AnOpeningWhoseLogIndexCannotGrowIsToldByWhatTheSystemSaid)
{
    const RefusedWrite& c = GetParam();
    container.reset();
    const QString path = dir.filePath(QStringLiteral("QuillmereMac.store"));
    ASSERT_FALSE(QFile::exists(path + QStringLiteral("-shm")));
    vfs.refuseIndexGrowth(c.systemError);
    QString error;
    int code = 0;
    EXPECT_EQ(openStoreFile(path, &error, &code), nullptr);
    EXPECT_EQ(code & 0xff, c.code);
    EXPECT_TRUE(error.contains(QLatin1String(c.words))) << error.toStdString();

    vfs.writesAgain();
    container = makeContainer(path, &error);
    ASSERT_TRUE(container) << error.toStdString();
    EXPECT_EQ(container->mainContext()->fetch<Event>().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    SystemErrors, WriteRefusedBySystem,
    ::testing::Values(RefusedWrite{ "no room", ENOSPC, SQLITE_FULL, StoreCondition::diskFull, "the disk is full" },
                      RefusedWrite{ "quota used up", EDQUOT, SQLITE_FULL, StoreCondition::diskFull, "the disk is full" },
                      RefusedWrite{ "I/O error", EIO, SQLITE_IOERR, StoreCondition::unreadable, "disk I/O error" }));

} // namespace
