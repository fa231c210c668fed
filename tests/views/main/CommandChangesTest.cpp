// The window's commands over opportunities, drafts and events, each a change
// of its own: a read of the store that fails while one is made (once, or
// from then on) refuses it whole, the stored value is kept and no later save
// stores it; given again once the store reads, it is stored once.
#include "views/drafts/DraftActions.h"
#include "views/main/SidebarRules.h"
#include "views/main/StoreWindowData.h"
#include "views/opportunities/OpportunityDetailLogic.h"
#include "platform/store/StoredChange.h"
#include "platform/FailedReadStores.h"
#include "support/FaultyVfs.h"
#include "../WindowFixture.h"

using namespace qm;
using namespace qmtest;

namespace {

struct Ids {
    QUuid event;
    QUuid opportunity;
    QUuid draft;
};

struct CommandCase {
    const char* name;
    // The command on the records of a context (the data stands for the window's).
    std::function<Change(ModelContext*, StoreWindowData&, const Ids&)> make;
    // The value the command changes, as the store file holds it.
    std::function<QString(ModelContext*, const Ids&)> stored;
    QString before;
    QString after;
};

const QDateTime commandTime(QDate(2026, 12, 1), QTime(10, 0), QTimeZone::utc());

const CommandCase commandCases[] = {
    { "MoveToAStage",
      [](ModelContext* ctx, StoreWindowData&, const Ids& ids) {
          return OpportunityDetailLogic::stageChange(ctx->find<Opportunity>(ids.opportunity), QStringLiteral("Won"),
                                                     commandTime);
      },
      [](ModelContext* ctx, const Ids& ids) { return ctx->find<Opportunity>(ids.opportunity)->stage(); },
      QStringLiteral("Qualified"), QStringLiteral("Won") },
    // Decided from a read: a note already stored is never replaced by the
    // empty note.
    { "AddNoteKeepsTheStoredNote",
      [](ModelContext* ctx, StoreWindowData&, const Ids& ids) {
          return OpportunityDetailLogic::addNoteChange(ctx->find<Opportunity>(ids.opportunity));
      },
      [](ModelContext* ctx, const Ids& ids) {
          const auto notes = ctx->find<Opportunity>(ids.opportunity)->notes();
          return notes ? QStringLiteral("note: ") + *notes : QStringLiteral("no note");
      },
      QStringLiteral("note: Call back in May"), QStringLiteral("note: Call back in May") },
    { "ApproveADraft",
      [](ModelContext* ctx, StoreWindowData&, const Ids& ids) {
          return DraftActions::statusChange(ctx->find<FollowUpDraft>(ids.draft), FollowUpDraft::Status::approved,
                                            commandTime);
      },
      [](ModelContext* ctx, const Ids& ids) { return toRaw(ctx->find<FollowUpDraft>(ids.draft)->statusValue()); },
      QStringLiteral("draft"), QStringLiteral("approved") },
    { "ChooseATone",
      [](ModelContext* ctx, StoreWindowData&, const Ids& ids) {
          return DraftActions::toneChange(ctx->find<FollowUpDraft>(ids.draft), FollowUpDraft::Tone::formal, commandTime);
      },
      [](ModelContext* ctx, const Ids& ids) { return toRaw(ctx->find<FollowUpDraft>(ids.draft)->toneValue()); },
      QStringLiteral("warm"), QStringLiteral("formal") },
    // Decided from a look-up made within the command.
    { "ArchiveAnEvent",
      [](ModelContext*, StoreWindowData& data, const Ids& ids) {
          return SidebarRules::archiveChange(data, ids.event, true);
      },
      [](ModelContext* ctx, const Ids& ids) {
          return ctx->find<Event>(ids.event)->isArchived() ? QStringLiteral("archived") : QStringLiteral("active");
      },
      QStringLiteral("active"), QStringLiteral("archived") },
};

struct CommandChanges : ::testing::TestWithParam<std::tuple<int, test::FaultyVfs::Mode>> {};

} // namespace

TEST_P(CommandChanges, AFailedReadRefusesTheCommandWholeAndNothingOfItIsStoredLater)
{
    const CommandCase& c = commandCases[std::get<0>(GetParam())];
    const test::FaultyVfs::Mode mode = std::get<1>(GetParam());
    test::FaultyVfs vfs;
    StoreFixture store;
    store.bigDeal->setStage(QStringLiteral("Qualified"));
    store.bigDeal->setNotes(QStringLiteral("Call back in May"));
    ASSERT_TRUE(store.ctx->save());
    const Ids ids{ store.summit->id(), store.bigDeal->id(), store.annDraft->id() };
    const QString path = store.storePath();
    store.container.reset();

    QString error;
    auto container = makeContainer(path, &error);
    ASSERT_TRUE(container) << error.toStdString();
    ModelContext* ctx = container->mainContext();
    StoreWindowData data(ctx);
    const Change change = c.make(ctx, data, ids);
    // Nothing of the records is at hand: the command reads the file.
    ctx->dropUnusedValues();
    ctx->dropUnusedValues();
    // A write by another program: the next read starts from the file, not
    // from the pages this connection holds.
    ASSERT_TRUE(test::execOnAnotherConnection(path, "CREATE TABLE Beside(x); DROP TABLE Beside;"));

    vfs.arm(test::FaultyVfs::Kind::Read, 1, path.toStdString(), mode);
    const ChangeOutcome refused = storeChangeNow(*ctx, change);
    vfs.disarm();
    ASSERT_TRUE(vfs.reached()) << c.name;
    EXPECT_FALSE(refused.stored()) << c.name;
    EXPECT_FALSE(refused.error.isEmpty()) << c.name;
    EXPECT_FALSE(ctx->hasChanges()) << c.name;
    // A later save (the automatic one) stores nothing of it.
    ASSERT_TRUE(ctx->save(&error)) << error.toStdString();
    container.reset();

    container = makeContainer(path, &error);
    ASSERT_TRUE(container) << error.toStdString();
    ctx = container->mainContext();
    EXPECT_EQ(c.stored(ctx, ids), c.before) << c.name;

    // Given again while the store reads, it is stored.
    StoreWindowData again(ctx);
    const ChangeOutcome stored = storeChangeNow(*ctx, c.make(ctx, again, ids));
    EXPECT_TRUE(stored.stored()) << stored.error.toStdString();
    container.reset();
    container = makeContainer(path, &error);
    ASSERT_TRUE(container) << error.toStdString();
    EXPECT_EQ(c.stored(container->mainContext(), ids), c.after) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandChanges,
    ::testing::Combine(::testing::Range(0, int(std::size(commandCases))),
                       ::testing::Values(test::FaultyVfs::Mode::Once, test::FaultyVfs::Mode::Lasting)),
    [](const ::testing::TestParamInfo<std::tuple<int, test::FaultyVfs::Mode>>& info) {
        return std::string(commandCases[std::get<0>(info.param)].name) + "_"
            + test::FaultyVfs::name(std::get<1>(info.param));
    });
