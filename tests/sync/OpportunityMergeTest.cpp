// Opportunities from their wire form: creation, update by the later edit,
// and the single opportunity delta.
#include "SyncFixture.h"

#include "sync/SyncMergeEngine.h"

using namespace qm;
using namespace qm::test;

namespace {

using O = std::optional<QString>;

// Each test builds a wire opportunity, hands it straight to the static SyncMergeEngine functions
// and checks both the return value and the stored object. Times are small offsets given to at(),
// so which edit is later can be read from the numbers.
class OpportunityMergeTest : public SyncFixture {};

TEST_F(OpportunityMergeTest, CreationTakesEveryWireFieldAndParsesTheEnumerationsExactly)
{
    struct Case {
        const char* name;
        O timeline;
        O confidence;
        std::optional<OpportunityTimeline> expectedTimeline;
        std::optional<OpportunityConfidence> expectedConfidence;
    };
    // Only the exact text maps to a value: "this month" and "high" differ from a known text by
    // letter case alone and must end as nullopt, the same as an absent or unknown text. An
    // unreadable text does not stop the opportunity from being created.
    const Case cases[] = {
        { "known texts", O("This quarter"), O("High"), OpportunityTimeline::thisQuarter, OpportunityConfidence::high },
        { "other letter case", O("this month"), O("high"), std::nullopt, std::nullopt },
        { "absent", std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "unknown", O("Someday"), O(""), std::nullopt, std::nullopt },
    };
    Event* event = makeEvent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = wireOpportunity(QStringLiteral("Acme"), 30);
        w.timeline = c.timeline;
        w.confidence = c.confidence;
        w.value = 1200.5;
        // Present but empty, which differs from absent: the check against O("") below fails if
        // creation turns it into nullopt.
        w.notes = QString("");
        w.hubspotDealId = QStringLiteral("deal-9");
        w.exportedAt = at(40);
        w.suggestedByAI = true;
        w.sourceNoteID = QUuid::createUuid();
        Opportunity* o = SyncMergeEngine::createOpportunity(w, event);
        // createOpportunity has already tied the result to the event; the caller puts it in the
        // context.
        ctx->insert(o);
        EXPECT_EQ(o->id(), w.id);
        EXPECT_EQ(o->event(), event);
        EXPECT_EQ(o->createdAt(), at(0));
        EXPECT_EQ(o->updatedAt(), at(30));
        EXPECT_EQ(o->title(), QStringLiteral("Pilot"));
        EXPECT_EQ(o->companyName(), QStringLiteral("Acme"));
        EXPECT_EQ(o->value(), 1200.5);
        EXPECT_EQ(o->currency(), QStringLiteral("EUR"));
        EXPECT_EQ(o->stage(), QStringLiteral("Interested"));
        EXPECT_EQ(o->nextStep(), QStringLiteral("Call"));
        EXPECT_EQ(o->timelineValue(), c.expectedTimeline);
        EXPECT_EQ(o->confidenceValue(), c.expectedConfidence);
        EXPECT_EQ(o->notes(), O(""));
        EXPECT_EQ(o->hubspotDealId(), O("deal-9"));
        EXPECT_EQ(o->exportedAt(), at(40));
        EXPECT_TRUE(o->suggestedByAI());
        EXPECT_EQ(o->sourceNoteID(), w.sourceNoteID);
    }
    save();
}

TEST_F(OpportunityMergeTest, UpdateOverwritesListedFieldsOnlyWhenTheWireIsLater)
{
    Event* event = makeEvent();
    Opportunity* stored = makeOpportunity(event, QStringLiteral("Acme"), 10);
    // These fields are filled because the wire below leaves them without a value, so the later
    // merge has something to clear.
    stored->setValue(500.0);
    stored->setTimelineValue(OpportunityTimeline::nextYear);
    stored->setConfidenceValue(OpportunityConfidence::low);
    stored->setSuggestedByAI(true);
    const QUuid sourceNote = QUuid::createUuid();
    stored->setSourceNoteID(sourceNote);
    save();

    // Same time as the stored one, 10 against 10, to test the tie. The id set next is what makes
    // this an update and not a creation.
    auto w = wireOpportunity(QStringLiteral("Acme Corp"), 10);
    w.id = stored->id();
    w.title = QString();
    w.suggestedByAI = false;
    w.sourceNoteID.reset();

    // Equal time: untouched.
    EXPECT_EQ(SyncMergeEngine::mergeOpportunities({ w }, event, ctx), 0);
    EXPECT_EQ(stored->title(), QStringLiteral("Deal"));
    EXPECT_FALSE(SyncMergeEngine::mergeDeltaOpportunity(w, event->id(), ctx));

    // One second later: every listed field is overwritten, absent values clear.
    w.updatedAt = at(11);
    EXPECT_EQ(SyncMergeEngine::mergeOpportunities({ w }, event, ctx), 1);
    EXPECT_EQ(stored->title(), QString());
    EXPECT_EQ(stored->companyName(), QStringLiteral("Acme Corp"));
    EXPECT_EQ(stored->value(), std::nullopt);
    EXPECT_EQ(stored->timelineValue(), std::nullopt);
    EXPECT_EQ(stored->confidenceValue(), std::nullopt);
    EXPECT_EQ(stored->updatedAt(), at(11));
    // The creation time stays the stored one; an update moves only updatedAt, here from 10 to 11.
    EXPECT_EQ(stored->createdAt(), at(10));
    // Where the suggestion came from is outside the overwritten fields: the wire said false and
    // carried no source note, yet both stored values survive a later edit.
    EXPECT_TRUE(stored->suggestedByAI());
    EXPECT_EQ(stored->sourceNoteID(), sourceNote);

    // An earlier one is ignored, by the delta too.
    w.updatedAt = at(5);
    w.stage = QStringLiteral("Committed");
    EXPECT_FALSE(SyncMergeEngine::mergeDeltaOpportunity(w, event->id(), ctx));
    EXPECT_EQ(stored->stage(), QStringLiteral("Interested"));
    // Compared with the 11 left by the previous merge, so 12 wins where 5 lost.
    w.updatedAt = at(12);
    EXPECT_TRUE(SyncMergeEngine::mergeDeltaOpportunity(w, event->id(), ctx));
    EXPECT_EQ(stored->stage(), QStringLiteral("Committed"));
    save();
    EXPECT_EQ(event->opportunities().size(), 1);
}

TEST_F(OpportunityMergeTest, MergeCreatesUnknownOnesAndReadsTheEventListOnce)
{
    Event* event = makeEvent();
    EXPECT_EQ(SyncMergeEngine::mergeOpportunities({}, event, ctx), 0);

    // The same id twice in one list: both are created (the store keeps one).
    auto w = wireOpportunity();
    // The event's opportunities are read once, before the list is walked, so the second copy does
    // not find the first and the count is 2.
    EXPECT_EQ(SyncMergeEngine::mergeOpportunities({ w, w }, event, ctx), 2);
    // A later call sees what the earlier one created.
    EXPECT_EQ(SyncMergeEngine::mergeOpportunities({ w }, event, ctx), 0);
    save();
    EXPECT_EQ(ctx->fetch<Opportunity>().size(), 1);
}

TEST_F(OpportunityMergeTest, DeltaNeedsAStoredEvent)
{
    Event* event = makeEvent();
    save();
    auto w = wireOpportunity();
    // An event id that is not stored gives false, and no opportunity without an event is left
    // behind.
    EXPECT_FALSE(SyncMergeEngine::mergeDeltaOpportunity(w, QUuid::createUuid(), ctx));
    EXPECT_TRUE(ctx->fetch<Opportunity>().isEmpty());

    // Copied now so that the checks after openStore() do not go through the earlier event pointer.
    const QUuid eventID = event->id();
    EXPECT_TRUE(SyncMergeEngine::mergeDeltaOpportunity(w, eventID, ctx));
    save();
    // Reopening makes the checks read what was saved, including the link to the event.
    openStore();
    const auto stored = ctx->fetch<Opportunity>();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first()->id(), w.id);
    ASSERT_TRUE(stored.first()->event());
    EXPECT_EQ(stored.first()->event()->id(), eventID);
}

} // namespace
