// A user's road through the real main window on a real store file while
// another program has taken a table away: a stage move and a tone chosen
// are refused whole and the window says so; the opportunity and the draft
// details say they could not be read, offer no edit, and show the stored
// values again by themselves once the store reads; the same commands given
// then are stored, and the reopened file holds them and nothing refused.
#include "views/drafts/DraftDetailView.h"
#include "views/kit/AutoSizingTextEditor.h"
#include "views/main/DetailPane.h"
#include "views/main/StoreNotice.h"
#include "views/opportunities/OpportunityDetailView.h"
#include "model/PipelineManager.h"
#include "platform/FailedReadStores.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace qm;
using namespace qmtest;

namespace {

// The window over the store as the file holds it, reads retried soon.
struct DetailsRoad : WindowFixture {
    QString path;
    QString awayTable;
    QUuid summitID, dealID, draftID;

    void SetUp() override
    {
        WindowFixture::SetUp();
        PipelineManager::shared().setStages(PipelineManager::defaultStages());
        store.bigDeal->setStage(QStringLiteral("Exploring"));
        QString error;
        ASSERT_TRUE(store.ctx->save(&error)) << qPrintable(error);
        path = store.storePath();
        summitID = store.summit->id();
        dealID = store.bigDeal->id();
        draftID = store.annDraft->id();
        store.container.reset();
        store.container = makeContainer(path, &error);
        ASSERT_TRUE(store.container) << qPrintable(error);
        store.ctx = store.container->mainContext();
        store.ctx->setRetryIntervals(5, 20);
        open();
    }
    void TearDown() override
    {
        putBack();
        WindowFixture::TearDown();
    }

    // The record's values are not at hand (as with any record not looked
    // at for a while), then the table goes away.
    void takeAway(const QString& table)
    {
        store.ctx->dropUnusedValues();
        store.ctx->dropUnusedValues();
        const QByteArray away = QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1Away\"").arg(table).toUtf8();
        ASSERT_TRUE(test::execOnAnotherConnection(path, away));
        awayTable = table;
    }
    void putBack()
    {
        if (awayTable.isEmpty()) return;
        const QByteArray back = QStringLiteral("ALTER TABLE \"%1Away\" RENAME TO \"%1\"").arg(awayTable).toUtf8();
        EXPECT_TRUE(test::execOnAnotherConnection(path, back));
        awayTable.clear();
    }
    StoreNotice* notice() const { return window->storeNotice(); }
    template <class V> V* detail() const { return qobject_cast<V*>(root->detailPane()->detailView()); }
};

QPushButton* stageChip(OpportunityDetailView* view, const QString& name)
{
    for (QPushButton* c : view->stageChips())
        if (c->text() == name) return c;
    return nullptr;
}

} // namespace

TEST_F(DetailsRoad, RefusedCommandsAndUnreadDetailsThenTheStoredValuesByThemselves)
{
    // The opportunity: Edit opens the stages; the table goes; Closed-Won is refused.
    root->selection().setSelectedEvent(summitID);
    root->selection().setListMode(ListMode::Opportunities);
    root->selection().setSelectedOpportunity(dealID);
    pump();
    auto* deal = detail<OpportunityDetailView>();
    ASSERT_TRUE(deal);
    EXPECT_EQ(deal->titleLabel()->text(), QStringLiteral("Fleet rollout"));
    // Edit while the value cannot be read fills no field with a blank: the
    // header is not edited, and the detail says why.
    takeAway(Opportunity::entity().name);
    deal->headerEditButton()->click();
    EXPECT_FALSE(deal->isEditingHeader());
    EXPECT_TRUE(deal->showsUnread());
    putBack();
    ASSERT_TRUE(waitUntil([&] { return !deal->showsUnread(); }, 10'000));
    deal->headerEditButton()->click();
    ASSERT_TRUE(deal->isEditingHeader());
    EXPECT_EQ(deal->valueEditor()->text(), QStringLiteral("120000"));
    takeAway(Opportunity::entity().name);
    QPushButton* won = stageChip(deal, QStringLiteral("Closed-Won"));
    ASSERT_TRUE(won);
    won->click();
    ASSERT_TRUE(waitUntil([&] { return notice()->text().contains(QStringLiteral("\u201CMove to Closed-Won\u201D was not done")); }))
        << notice()->text().toStdString();
    EXPECT_FALSE(store.ctx->hasChanges());
    // The detail says it could not be read, keeps the title it showed and offers no edit.
    ASSERT_TRUE(waitUntil([&] { return deal->showsUnread() && deal->readFailureLine()->isVisible(); }));
    EXPECT_TRUE(deal->readFailureLine()->text().contains(QLatin1String("could not be read")))
        << deal->readFailureLine()->text().toStdString();
    EXPECT_TRUE(deal->readFailureLine()->text().contains(QLatin1String("no such table")));
    EXPECT_EQ(deal->titleLabel()->text(), QStringLiteral("Fleet rollout"));
    EXPECT_FALSE(deal->headerEditButton()->isEnabled());
    EXPECT_FALSE(deal->notesEditor()->isEnabled());
    EXPECT_FALSE(deal->valueEditor()->isEnabled());
    // The chip chosen springs back to the stage as last read.
    EXPECT_FALSE(won->isChecked());
    EXPECT_TRUE(stageChip(deal, QStringLiteral("Exploring"))->isChecked());

    // Back: the stored stage shows by itself, and nothing refused was stored.
    putBack();
    ASSERT_TRUE(waitUntil([&] { return !deal->showsUnread(); }, 10'000));
    EXPECT_FALSE(deal->readFailureLine()->isVisible());
    EXPECT_EQ(deal->stageBadge()->text(), QStringLiteral("Exploring"));
    EXPECT_TRUE(deal->headerEditButton()->isEnabled());
    EXPECT_TRUE(deal->isEditingHeader());
    EXPECT_TRUE(deal->valueEditor()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !store.ctx->hasChanges() && !store.ctx->isRetrying(); }, 10'000));
    QStringList stage;
    EXPECT_TRUE(
        test::readOnAnotherConnection(path, "SELECT stage FROM \"Opportunity\" WHERE title = 'Fleet rollout'", stage));
    EXPECT_EQ(stage, QStringList{ QStringLiteral("Exploring") });

    // The draft: a tone chosen while its table is away is refused; the
    // detail says so and springs back.
    root->selection().setListMode(ListMode::Drafts);
    root->selection().setSelectedDraft(draftID);
    pump();
    auto* draft = detail<DraftDetailView>();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->subjectEdit()->text(), QStringLiteral("Great to meet you, Ann"));
    takeAway(FollowUpDraft::entity().name);
    draft->toneChip(FollowUpDraft::Tone::formal)->click();
    ASSERT_TRUE(waitUntil([&] { return notice()->text().contains(QStringLiteral("was not done")); }))
        << notice()->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return draft->showsUnread() && draft->readFailureLine()->isVisible(); }));
    EXPECT_TRUE(draft->readFailureLine()->text().contains(QLatin1String("could not be read")));
    EXPECT_FALSE(draft->subjectEdit()->isEnabled());
    EXPECT_EQ(draft->subjectEdit()->text(), QStringLiteral("Great to meet you, Ann"));
    EXPECT_FALSE(draft->toneChip(FollowUpDraft::Tone::formal)->isChecked());
    putBack();
    ASSERT_TRUE(waitUntil([&] { return !draft->showsUnread(); }, 10'000));
    EXPECT_TRUE(draft->subjectEdit()->isEnabled());
    EXPECT_TRUE(draft->toneChip(FollowUpDraft::Tone::warm)->isChecked());
    EXPECT_FALSE(draft->toneChip(FollowUpDraft::Tone::formal)->isChecked());
    ASSERT_TRUE(waitUntil([&] { return !store.ctx->hasChanges() && !store.ctx->isRetrying(); }, 10'000));
    QStringList tone;
    EXPECT_TRUE(test::readOnAnotherConnection(path, "SELECT tone FROM \"FollowUpDraft\"", tone));
    EXPECT_EQ(tone, QStringList{ QStringLiteral("warm") });

    // Given again while the store reads, each command is stored at once and the notice goes.
    draft->toneChip(FollowUpDraft::Tone::formal)->click();
    ASSERT_TRUE(waitUntil([&] { return notice()->isHidden(); })) << notice()->text().toStdString();
    root->selection().setListMode(ListMode::Opportunities);
    root->selection().setSelectedOpportunity(dealID);
    pump();
    deal = detail<OpportunityDetailView>();
    ASSERT_TRUE(deal);
    if (!deal->isEditingHeader()) deal->headerEditButton()->click();
    stageChip(deal, QStringLiteral("Closed-Won"))->click();
    EXPECT_FALSE(store.ctx->hasChanges());
    EXPECT_EQ(deal->stageBadge()->text(), QStringLiteral("Closed-Won"));

    // Reopened, the file holds what was stored, once.
    app.reset();
    QString error;
    auto reopened = makeContainer(path, &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    ModelContext* ctx = reopened->mainContext();
    EXPECT_EQ(ctx->find<Opportunity>(dealID)->stage(), QStringLiteral("Closed-Won"));
    EXPECT_EQ(ctx->find<FollowUpDraft>(draftID)->toneValue(), FollowUpDraft::Tone::formal);
}
