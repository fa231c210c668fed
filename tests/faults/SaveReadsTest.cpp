// The reads a save makes itself, each failing in turn: the stored holders of
// its new records' unique values (to merge a new record into the stored one
// that holds its value), and the stored values of a changed record that were
// not read before (an update writes every column). A save whose read fails
// fails with the read's words, never as a value stored twice, which would
// blame whoever sent the record; it writes nothing; and its changes stay
// pending, stored whole by the next save once the store reads again, the
// values that could not be read kept as stored.
#include "faults/PageCaches.h"
#include "faults/StoreDump.h"
#include "support/FaultyVfs.h"

#include "model/Event.h"
#include "model/Schema.h"
#include "platform/store/ModelContainer.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

QDateTime savedBase() { return QDateTime::fromSecsSinceEpoch(1741944600, Qt::UTC); }

// A store at path holding one event, the Expo (id), saved and closed.
void storeExpo(const QString& path, const QUuid& id)
{
    QString error;
    std::unique_ptr<ModelContainer> container = makeContainer(path, &error);
    ASSERT_TRUE(container) << error.toStdString();
    container->mainContext()->setAutosaveInterval(0);
    container->mainContext()->insert(new Event(id, QStringLiteral("Expo"), std::nullopt, savedBase(), std::nullopt,
                                               QStringLiteral("Hall 1"), savedBase(), savedBase()));
    ASSERT_TRUE(container->mainContext()->save(&error)) << error.toStdString();
}

struct SaveRead {
    const char* name;
    // Makes the change in a context over the stored Expo (id), before the
    // save; faults: the wrapper, armed here where the change meets a fault.
    void (*change)(ModelContext& ctx, const QUuid& id, FaultyVfs& faults, const std::string& file);
};

const SaveRead saveReads[] = {
    { "a new record whose unique value is stored",
      [](ModelContext& ctx, const QUuid& id, FaultyVfs&, const std::string&) {
          // The same event again (as a peer sends it), its stored record not read.
          ctx.insert(new Event(id, QStringLiteral("Expo, renamed"), std::nullopt, savedBase(), std::nullopt,
                               QStringLiteral("Hall 2"), savedBase(), savedBase()));
      } },
    { "a change to a record whose stored values could not be read",
      [](ModelContext& ctx, const QUuid& id, FaultyVfs& faults, const std::string& file) {
          Event* expo = ctx.find<Event>(id);
          ASSERT_TRUE(expo);
          // Its values are read before the write, and that read fails.
          faults.arm(FaultyVfs::Kind::Read, 1, file);
          expo->setName(QStringLiteral("Expo, renamed"));
          ASSERT_TRUE(faults.reached());
          faults.disarm();
      } },
};

class SaveReadsTest : public ::testing::TestWithParam<SaveRead> {};

TEST_P(SaveReadsTest, ASaveWhoseReadFailsWritesNothingAndSaysWhyThenStoresTheChangeWhole)
{
    const SaveRead& c = GetParam();
    QTemporaryDir dir;
    const QString stored = dir.filePath(QStringLiteral("Stored.store"));
    const QUuid id = QUuid::createUuid();
    ASSERT_NO_FATAL_FAILURE(storeExpo(stored, id));
    FaultyVfs faults;
    PageCaches caches;
    const QStringList before = dumpStore(stored, modelTypes(), LLONG_MAX).rows;
    int failedSaves = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        const QString path = dir.filePath(QStringLiteral("Copy%1.store").arg(n));
        ASSERT_TRUE(QFile::copy(stored, path));
        const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
        QString error;
        std::unique_ptr<ModelContainer> container = makeContainer(path, &error);
        ASSERT_TRUE(container) << error.toStdString();
        ModelContext* ctx = container->mainContext();
        ctx->setAutosaveInterval(0);
        ASSERT_GT(caches.empty(QFileInfo(path).canonicalFilePath().toStdString()), 0);
        c.change(*ctx, id, faults, file);
        ASSERT_GT(caches.empty(QFileInfo(path).canonicalFilePath().toStdString()), 0);
        faults.arm(FaultyVfs::Kind::Read, n, file);
        const bool saved = ctx->save(&error);
        const bool reached = faults.reached();
        faults.disarm();
        if (!saved) {
            ++failedSaves;
            EXPECT_TRUE(reached) << error.toStdString();
            // SQLite's words for the read, or the save's own that it could not read.
            EXPECT_TRUE(error.contains(QRegularExpression(QStringLiteral("disk I/O error|could not be read"))))
                << error.toStdString();
            EXPECT_EQ(dumpStore(path, modelTypes(), LLONG_MAX, faults.wrappedName()).rows, before)
                << "a save that failed wrote part of its change";
            EXPECT_TRUE(ctx->hasChanges());
            ASSERT_TRUE(ctx->save(&error)) << error.toStdString();
        }
        container.reset();
        const StoreDump d = dumpStore(path, modelTypes(), LLONG_MAX, faults.wrappedName());
        ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
        const QStringList events = d.rows.filter(QRegularExpression(QStringLiteral("^Event\t")));
        ASSERT_EQ(events.size(), 1) << events.join('\n').toStdString();
        EXPECT_TRUE(events.first().contains(QLatin1String("name=\"Expo, renamed\""))) << events.first().toStdString();
        EXPECT_TRUE(events.first().contains(QLatin1String("location=\"Hall"))) << events.first().toStdString();
        if (!reached) break;
    }
    // The save read the store, and some of its reads failed.
    EXPECT_GT(failedSaves, 0);
}

INSTANTIATE_TEST_SUITE_P(Reads, SaveReadsTest, ::testing::ValuesIn(saveReads),
                         [](const ::testing::TestParamInfo<SaveRead>& info) {
                             return info.index == 0 ? std::string("UniqueHolders") : std::string("UnreadValues");
                         });

// The values of a changed record that the save could not read are never
// written as none: the row's page fails from the edit on (its stored values
// are not read as it changes, nor by the save's own read of them) and reads
// again just before the write. SQLite takes a write transaction back when a
// read in it fails, so a write made then would be stored on its own: the
// save must not make it. The stored location survives every such save, and
// the change is stored whole once the page reads.
TEST(UnreadAtTheWrite, ValuesTheSaveCouldNotReadAreNotWrittenAsNoneWhenThePageReadsAgainAtTheWrite)
{
    QTemporaryDir dir;
    const QString stored = dir.filePath(QStringLiteral("Stored.store"));
    const QUuid id = QUuid::createUuid();
    ASSERT_NO_FATAL_FAILURE(storeExpo(stored, id));
    FaultyVfs faults;
    PageCaches caches;
    int guarded = 0; // saves that met their own read failing and wrote nothing
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        const QString path = dir.filePath(QStringLiteral("Page%1.store").arg(n));
        ASSERT_TRUE(QFile::copy(stored, path));
        const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
        QString error;
        std::unique_ptr<ModelContainer> container = makeContainer(path, &error);
        ASSERT_TRUE(container) << error.toStdString();
        ModelContext* ctx = container->mainContext();
        ctx->setAutosaveInterval(0);
        Event* expo = ctx->find<Event>(id);
        ASSERT_TRUE(expo);
        ASSERT_GT(caches.empty(QFileInfo(path).canonicalFilePath().toStdString()), 0);
        // The edit's n-th read fails, and every later read of its place.
        faults.arm(FaultyVfs::Kind::Read, n, file, FaultyVfs::Mode::Place);
        expo->setName(QStringLiteral("Expo, renamed"));
        if (!faults.reached()) {
            faults.disarm();
            break;
        }
        // The place reads again as soon as a read of the save has failed.
        const quint64 failedBefore = ctx->failedReads();
        const QMetaObject::Connection healed =
            QObject::connect(ctx, &ModelContext::readFailed, [&faults] { faults.disarm(); });
        const bool saved = ctx->save(&error);
        QObject::disconnect(healed);
        faults.disarm();
        if (!saved && ctx->failedReads() != failedBefore) ++guarded;
        if (!saved) {
            StoreDump d = dumpStore(path, modelTypes(), LLONG_MAX, faults.wrappedName());
            ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
            EXPECT_TRUE(d.rows.join('\n').contains(QLatin1String("location=\"Hall 1\""))) << d.rows.join('\n').toStdString();
            EXPECT_TRUE(d.rows.join('\n').contains(QLatin1String("name=\"Expo\""))) << d.rows.join('\n').toStdString();
            ASSERT_TRUE(ctx->save(&error)) << error.toStdString();
        }
        container.reset();
        const StoreDump d = dumpStore(path, modelTypes(), LLONG_MAX, faults.wrappedName());
        ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
        const QStringList events = d.rows.filter(QRegularExpression(QStringLiteral("^Event\t")));
        ASSERT_EQ(events.size(), 1) << events.join('\n').toStdString();
        EXPECT_TRUE(events.first().contains(QLatin1String("name=\"Expo, renamed\""))) << events.first().toStdString();
        EXPECT_TRUE(events.first().contains(QLatin1String("location=\"Hall 1\""))) << events.first().toStdString();
    }
    // Some save read the row's values itself and met the failing page.
    EXPECT_GT(guarded, 0);
}

} // namespace
