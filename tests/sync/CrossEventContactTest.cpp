// A person the iPhone moved from one event to another: the contact stored
// under the old event is found by its id, keeps what the desktop holds on it,
// moves to the new event and is counted as updated, through a whole snapshot
// and through a contact delta, and the store still holds one record after a
// reopen.
#include "SyncFixture.h"

#include "peer/DeltaContactPayload.h"
#include "peer/EventSnapshotPayload.h"
#include "sync/SnapshotIngester.h"
#include "sync/SyncService.h"

using namespace qm;
using namespace qm::test;

namespace {

enum class Road { snapshot, delta };
enum class Where {
    otherEvent,        // stored under another event
    otherEventEmailTwin, // and the new event holds someone else with the same e-mail
    noEvent,           // stored without an event
};

struct MoveCase {
    const char* name;
    Road road;
    Where where;
};

void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }

class CrossEventContactTest : public PipelineFixture, public ::testing::WithParamInterface<MoveCase> {
protected:

    // Delivers the incoming contact for event `to` by the road under test;
    // returns the counts line.
    QString deliver(Road road, Event* to, const ContactSyncModel& incoming)
    {
        LogCatcher log;
        if (road == Road::snapshot) {
            EventSnapshotPayload p;
            p.event.id = to->id();
            p.event.name = to->name();
            p.event.createdAt = at(0);
            p.event.updatedAt = at(0);
            p.contacts = { incoming };
            SnapshotIngester([] { return QStringLiteral("Pat's iPhone"); }, pipeline.get()).ingest(p, ctx);
            return log.first(QStringLiteral("Snapshot ingested"));
        }
        NoPhoneLink link;
        SyncService service(link, *container, nullptr, dir.filePath(QStringLiteral("journal")));
        service.handleDeltaContact(DeltaContactPayload{ to->id(), incoming, QStringLiteral("Pat's iPhone"),
                                                        QStringLiteral("PHONE-1") });
        return log.first(QStringLiteral("Delta contact merged"));
    }
};

TEST_P(CrossEventContactTest, MovedContactKeepsTheDesktopsDataAndCountsAsUpdated)
{
    const MoveCase& c = GetParam();
    Event* a = makeEvent(QStringLiteral("Spring Fair"));
    Event* b = makeEvent(QStringLiteral("Autumn Fair"));
    Contact* x = makeContact(c.where == Where::noEvent ? nullptr : a, QStringLiteral("Xia"), QStringLiteral("Ng"),
                             QStringLiteral("Acme"));
    x->setEmail(QStringLiteral("xia@acme.test"));
    x->setStatusValue(Contact::MeetingStatus::met);
    x->setMetAt(at(100));
    x->setInteractionRating(5);
    x->setIsFavorite(true);
    x->setAiActionPlan(QStringLiteral("Send the pilot offer"));
    x->setActionPlanEditedByUser(true);
    ctx->insert(new ContactNote(QUuid::createUuid(), QUuid::createUuid(), x, at(10), at(10),
                                ContactNote::NoteType::text, QStringLiteral("Desktop note")));
    Contact* twin = nullptr;
    if (c.where == Where::otherEventEmailTwin) {
        twin = makeContact(b, QStringLiteral("Someone"), QStringLiteral("Else"), QStringLiteral("Acme"));
        twin->setEmail(QStringLiteral("XIA@acme.test"));
    }
    save();
    const QUuid xId = x->id();

    // The iPhone's view: the same person, now under event B, not met, with
    // a title the desktop lacks and an opportunity of event B.
    ContactSyncModel incoming = wireContact(QStringLiteral("Xia"), QStringLiteral("Ng"), QStringLiteral("Acme"));
    incoming.id = xId;
    incoming.syncID = x->syncID();
    incoming.email = QStringLiteral("xia@acme.test");
    incoming.status = QStringLiteral("notMet");
    incoming.title = QStringLiteral("CTO");
    incoming.opportunities = { wireOpportunity() };

    const QString line = deliver(c.road, b, incoming);
    EXPECT_EQ(line, c.road == Road::snapshot ? QStringLiteral("Snapshot ingested for Autumn Fair: 0 new, 1 merged, 0 unchanged")
                                             : QStringLiteral("Delta contact merged: new=0, merged=1"));

    // Saved and read back from the file: one record, under B, with the
    // desktop's values.
    const QUuid aId = a->id(), bId = b->id();
    save();
    openStore();
    QList<Contact*> withId;
    for (Contact* s : ctx->fetch<Contact>())
        if (s->id() == xId) withId.append(s);
    ASSERT_EQ(withId.size(), 1);
    Contact* moved = withId.first();
    ASSERT_TRUE(moved->event());
    EXPECT_EQ(moved->event()->id(), bId);
    EXPECT_EQ(moved->statusValue(), Contact::MeetingStatus::met);
    EXPECT_EQ(moved->metAt(), at(100));
    EXPECT_EQ(moved->interactionRating(), 5);
    EXPECT_TRUE(moved->isFavorite());
    EXPECT_EQ(moved->aiActionPlan(), QStringLiteral("Send the pilot offer"));
    EXPECT_EQ(moved->title(), QStringLiteral("CTO"));
    ASSERT_EQ(moved->notes().size(), 1);
    EXPECT_EQ(moved->notes().first()->textContent(), QStringLiteral("Desktop note"));
    ASSERT_EQ(moved->event()->opportunities().size(), 1) << "the incoming opportunity belongs to the new event";

    for (Event* e : ctx->fetch<Event>()) {
        if (e->id() == aId) { EXPECT_TRUE(e->contacts().isEmpty()); }
        if (e->id() == bId) { EXPECT_EQ(e->contacts().size(), c.where == Where::otherEventEmailTwin ? 2 : 1); }
    }
    if (c.where == Where::otherEventEmailTwin) {
        for (Contact* s : ctx->fetch<Contact>())
            if (s->id() != xId) { EXPECT_FALSE(s->title()) << "the e-mail twin is not the match"; }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, CrossEventContactTest,
    ::testing::Values(MoveCase{ "SnapshotFromOtherEvent", Road::snapshot, Where::otherEvent },
                      MoveCase{ "SnapshotOverEmailTwin", Road::snapshot, Where::otherEventEmailTwin },
                      MoveCase{ "SnapshotFromNoEvent", Road::snapshot, Where::noEvent },
                      MoveCase{ "DeltaFromOtherEvent", Road::delta, Where::otherEvent },
                      MoveCase{ "DeltaOverEmailTwin", Road::delta, Where::otherEventEmailTwin },
                      MoveCase{ "DeltaFromNoEvent", Road::delta, Where::noEvent }),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

class CrossEventSnapshotTest : public PipelineFixture {};

// A contact the same snapshot lists twice is moved once and merged twice.
TEST_F(CrossEventSnapshotTest, ContactListedTwiceCountsTheMoveOnce)
{
    Event* a = makeEvent(QStringLiteral("Spring Fair"));
    Event* b = makeEvent(QStringLiteral("Autumn Fair"));
    Contact* x = makeContact(a, QStringLiteral("Xia"), QStringLiteral("Ng"), QStringLiteral("Acme"));
    save();
    ContactSyncModel incoming = wireContact(QStringLiteral("Xia"), QStringLiteral("Ng"), QStringLiteral("Acme"));
    incoming.id = x->id();
    EventSnapshotPayload p;
    p.event.id = b->id();
    p.event.name = b->name();
    p.event.createdAt = at(0);
    p.event.updatedAt = at(0);
    p.contacts = { incoming, incoming };
    LogCatcher log;
    ASSERT_TRUE(SnapshotIngester([] { return QStringLiteral("iPhone"); }, pipeline.get()).ingest(p, ctx));
    EXPECT_EQ(log.first(QStringLiteral("Snapshot ingested")),
              QStringLiteral("Snapshot ingested for Autumn Fair: 0 new, 1 merged, 1 unchanged"));
    EXPECT_EQ(x->event(), b);
    EXPECT_EQ(ctx->fetchCount<Contact>(), 1);
}

} // namespace
