// Views that tell the user a change is stored, while an import's rows are
// being written apart (the store's write lock is the writer's): an event
// deletion removes the media folder only once the deletion is stored, and a
// draft written by hand is made, and told, once the import's rows are written.
#include "platform/store/BackgroundInsert.h"
#include "views/contacts/DraftWriter.h"
#include "support/EventMadeApart.h"
#include "views/main/EventDeletion.h"
#include "../WindowFixture.h"

#include <optional>

using namespace qm;
using namespace qmtest;
using qm::test::eventMadeApart;

namespace {

// What another connection finds in the store file.
bool storeHoldsEvent(const QString& path, const QUuid& id)
{
    QString error;
    auto other = makeContainer(path, &error);
    EXPECT_TRUE(other) << error.toStdString();
    return other && other->mainContext()->find<Event>(id);
}

TEST(SaveBehindImport, AnEventDeletedWhileRowsAreWrittenApartLosesItsMediaOnlyOnceTheDeletionIsStored)
{
    enum class WriterEnd { finishedByItsOwner, droppedUnfinished };
    for (const WriterEnd end : { WriterEnd::finishedByItsOwner, WriterEnd::droppedUnfinished }) {
        SCOPED_TRACE(end == WriterEnd::finishedByItsOwner ? "finished by its owner" : "dropped unfinished");
        StoreFixture store;
        ModelContext* ctx = store.context();
        const QUuid cesID = store.ces->id();
        auto writer = std::make_unique<BackgroundInsert>(ctx, eventMadeApart(30), BackgroundInsert::Start::Held);
        QList<QUuid> mediaRemoved;
        std::optional<bool> told;
        QObject receiver;
        EventDeletion::run(store.ces, [&](const QUuid& id) { mediaRemoved << id; }, &receiver,
                           [&](bool deleted, const QString&) { told = deleted; });
        EXPECT_FALSE(told.has_value());
        EXPECT_TRUE(mediaRemoved.isEmpty());
        EXPECT_TRUE(storeHoldsEvent(store.storePath(), cesID));

        if (end == WriterEnd::finishedByItsOwner) {
            QObject::connect(writer.get(), &BackgroundInsert::written, writer.get(), [&] { writer->finish(); });
            writer->release();
        } else {
            writer.reset();
        }
        ASSERT_TRUE(waitUntil([&] { return told.has_value(); }, 20000));
        EXPECT_TRUE(*told);
        EXPECT_EQ(mediaRemoved, QList<QUuid>{ cesID });
        EXPECT_FALSE(storeHoldsEvent(store.storePath(), cesID));
        EXPECT_TRUE(store.ces->isDeleted());
    }
}

TEST(SaveBehindImport, ADraftWrittenWhileRowsAreWrittenApartIsMadeAndToldOnceTheyAreWritten)
{
    StoreFixture store;
    ModelContext* ctx = store.context();
    BackgroundInsert writer(ctx, eventMadeApart(30), BackgroundInsert::Start::Held);
    std::optional<WrittenDraft> told;
    QObject receiver;
    DraftWriter::write(*ctx, *store.bob, &receiver, [&](const WrittenDraft& written) { told = written; });
    EXPECT_FALSE(told.has_value());
    EXPECT_FALSE(ctx->hasChanges());

    QObject::connect(&writer, &BackgroundInsert::written, &writer, [&] { writer.finish(); });
    writer.release();
    ASSERT_TRUE(waitUntil([&] { return told.has_value(); }, 20000));
    ASSERT_TRUE(told->draft) << told->failure.value_or(QString()).toStdString();
    EXPECT_FALSE(told->failure.has_value());
    QString error;
    auto other = makeContainer(store.storePath(), &error);
    ASSERT_TRUE(other) << error.toStdString();
    EXPECT_TRUE(other->mainContext()->find<FollowUpDraft>(told->draft->id()));
}

TEST(SaveBehindImport, AnEventDeletionAskedAtOnceWhileRowsAreWrittenApartFailsWithoutWaitingForThem)
{
    // run() waits for the writer on the event loop; asked at once, the
    // deletion does not stop the thread until the import is written: it is
    // refused, nothing deleted, no media removed, nothing lost.
    StoreFixture store;
    ModelContext* ctx = store.context();
    const QUuid cesID = store.ces->id();
    BackgroundInsert writer(ctx, eventMadeApart(30), BackgroundInsert::Start::Held);
    QList<QUuid> mediaRemoved;
    QString error;
    EXPECT_FALSE(EventDeletion::runNow(store.ces, [&](const QUuid& id) { mediaRemoved << id; }, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(writer.outcome(), BackgroundInsert::Outcome::Pending);
    EXPECT_TRUE(mediaRemoved.isEmpty());
    EXPECT_FALSE(store.ces->isDeleted());
    EXPECT_TRUE(storeHoldsEvent(store.storePath(), cesID));
}

} // namespace
