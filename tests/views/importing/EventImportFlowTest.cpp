// The import sheet's phases, fed what the sync service reports, step by step:
// every road through loading, picking, importing, done, failed and empty, and
// the way out of each.
#include "views/importing/EventImportFlow.h"

#include <gtest/gtest.h>

using namespace qm;
using Phase = EventImportFlow::Phase;
using Failure = EventImportFlow::Failure;
using Service = EventImportFlow::Service;

namespace {

EventListItem item(const QString& name, const QUuid& id = QUuid::createUuid())
{
    EventListItem i;
    i.id = id;
    i.name = name;
    return i;
}

struct FlowFixture : ::testing::Test {
    EventImportFlow flow;
    Service s;
    QSet<QUuid> local;
    EventListItem berlin = item("Berlin Expo");
    EventListItem lisbon = item("Lisbon Summit");
    EventListItem stored = item("Stored Fair");

    void SetUp() override { local.insert(stored.id); }
    // The sheet appears: the service starts loading, the flow sets its baseline.
    void appear()
    {
        s.isLoadingEventList = true;
        s.availableEvents.clear();
        flow.listRequested(s);
    }
    void change() { flow.serviceChanged(s, local); }
    void reply(const QList<EventListItem>& items)
    {
        s.availableEvents = items;
        change();
        s.isLoadingEventList = false;
        change();
    }
    // The sync service's import as it reports it.
    void serviceStartsImport(int n)
    {
        s.totalImportCount = n;
        change(); // the total first, the pending count still 0 from before
        s.pendingImportCount = n;
        s.importedEventNames.clear();
        s.failedImportEventNames.clear();
        change();
    }
    void arrives(const QString& name)
    {
        s.importedEventNames.append(name);
        change();
        --s.pendingImportCount;
        change();
    }
    void fails(const QString& name)
    {
        s.failedImportEventNames.append(name);
        change();
        --s.pendingImportCount;
        change();
    }
};

TEST_F(FlowFixture, ListReplyChoosesPickingOrEmpty)
{
    struct Case {
        const char* what;
        QList<EventListItem> reply;
        Phase phase;
        bool allImported;
    };
    const QList<Case> cases = {
        { "new events", { berlin, stored }, Phase::picking, false },
        { "every event already stored", { stored }, Phase::empty, true },
        { "an empty list", {}, Phase::empty, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flow = EventImportFlow();
        s = Service();
        appear();
        EXPECT_EQ(flow.phase(), Phase::loading);
        reply(c.reply);
        EXPECT_EQ(flow.phase(), c.phase);
        EXPECT_EQ(EventImportFlow::allImported(s.availableEvents, local), c.allImported);
    }
}

TEST_F(FlowFixture, ARequestThatCannotGoOutFailsAtOnceAndCanBeRetried)
{
    // Not paired: the service changes nothing, no reply can come.
    s.isLoadingEventList = false;
    flow.listRequested(s);
    EXPECT_EQ(flow.phase(), Phase::failed);
    EXPECT_EQ(flow.failure(), Failure::listNotSent);

    flow.retry();
    EXPECT_EQ(flow.phase(), Phase::loading);
    appear();
    reply({ berlin });
    EXPECT_EQ(flow.phase(), Phase::picking);
}

TEST_F(FlowFixture, AListRequestThatFailsAfterSendingIsAFailureNotAnEmptyList)
{
    appear();
    s.lastSyncError = QStringLiteral("The link went away");
    s.isLoadingEventList = false;
    change();
    EXPECT_EQ(flow.phase(), Phase::failed);
    EXPECT_EQ(flow.failure(), Failure::listFailed);
}

TEST_F(FlowFixture, TicksToggleOnlyNewEventsAndImportNeedsOne)
{
    appear();
    reply({ berlin, lisbon, stored });
    EXPECT_FALSE(flow.canImport());
    EXPECT_TRUE(flow.startImport().isEmpty());
    EXPECT_EQ(flow.phase(), Phase::picking);

    flow.toggle(stored.id, s, local); // already on this Mac: ignored
    flow.toggle(QUuid::createUuid(), s, local); // not offered: ignored
    EXPECT_TRUE(flow.selectedIDs().isEmpty());
    flow.toggle(berlin.id, s, local);
    flow.toggle(lisbon.id, s, local);
    flow.toggle(lisbon.id, s, local);
    EXPECT_EQ(flow.selectedIDs(), QSet<QUuid>{ berlin.id });

    // The event arrives by other means: its tick no longer counts.
    local.insert(berlin.id);
    flow.localEventsChanged(local);
    EXPECT_FALSE(flow.canImport());
    EXPECT_EQ(flow.phase(), Phase::picking);
}

// An event whose snapshot from the iPhone was refused in this run is shown
// with why, never offered as new nor tickable; a list of nothing else is no
// "all imported"; a tick on an event whose snapshot is refused meanwhile goes.
TEST_F(FlowFixture, AnEventWhoseSnapshotWasRefusedIsNeverOfferedAsNew)
{
    const QString why = QStringLiteral("contacts[0].rank: 4294967297 does not fit a 32-bit number");
    appear();
    s.refusedEvents.insert(lisbon.id, why);
    reply({ berlin, lisbon, stored });
    EXPECT_EQ(flow.phase(), Phase::picking);
    QList<QUuid> fresh, unreadable;
    for (const EventListItem& i : EventImportFlow::newEvents(s.availableEvents, local, s.refusedEvents)) fresh << i.id;
    for (const EventListItem& i : EventImportFlow::unreadableEvents(s.availableEvents, local, s.refusedEvents))
        unreadable << i.id;
    EXPECT_EQ(fresh, QList<QUuid>{ berlin.id });
    EXPECT_EQ(unreadable, QList<QUuid>{ lisbon.id });
    flow.toggle(lisbon.id, s, local);
    EXPECT_TRUE(flow.selectedIDs().isEmpty());

    // Berlin is ticked; then its snapshot, sent by the phone on its own, is refused.
    flow.toggle(berlin.id, s, local);
    ASSERT_TRUE(flow.canImport());
    s.refusedEvents.insert(berlin.id, why);
    change();
    EXPECT_TRUE(flow.selectedIDs().isEmpty());
    EXPECT_FALSE(flow.canImport());

    // Nothing new, one event refused: still shown, and no "all imported".
    flow = EventImportFlow();
    s = Service();
    s.refusedEvents.insert(lisbon.id, why);
    appear();
    reply({ lisbon, stored });
    EXPECT_EQ(flow.phase(), Phase::picking);
    EXPECT_FALSE(EventImportFlow::allImported(s.availableEvents, local, s.refusedEvents));
    // Once stored after all, it is on this Mac like any other.
    local.insert(lisbon.id);
    EXPECT_TRUE(EventImportFlow::unreadableEvents(s.availableEvents, local, s.refusedEvents).isEmpty());
    EXPECT_TRUE(EventImportFlow::allImported(s.availableEvents, local, s.refusedEvents));
}

TEST_F(FlowFixture, ImportEndsWhenEveryChosenEventIsImportedOrFailed)
{
    struct Case {
        const char* what;
        QStringList arrive;
        QStringList fail;
        Phase end;
    };
    const QList<Case> cases = {
        { "all arrive", { "Berlin Expo", "Lisbon Summit" }, {}, Phase::done },
        { "one arrives, one is withheld", { "Berlin Expo" }, { "Lisbon Summit" }, Phase::done },
        { "none arrives", {}, { "Berlin Expo", "Lisbon Summit" }, Phase::failed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flow = EventImportFlow();
        s = Service();
        appear();
        reply({ berlin, lisbon });
        flow.toggle(berlin.id, s, local);
        flow.toggle(lisbon.id, s, local);
        const QList<QUuid> ids = flow.startImport();
        EXPECT_EQ(QSet<QUuid>(ids.begin(), ids.end()), (QSet<QUuid>{ berlin.id, lisbon.id }));
        EXPECT_EQ(flow.phase(), Phase::importing);
        serviceStartsImport(2);
        EXPECT_EQ(flow.phase(), Phase::importing); // the pending count of 0 before the import is not an end
        for (const QString& n : c.arrive) arrives(n);
        for (const QString& n : c.fail) {
            EXPECT_EQ(flow.phase(), Phase::importing);
            fails(n);
        }
        EXPECT_EQ(flow.phase(), c.end);
        if (c.end == Phase::failed) { EXPECT_EQ(flow.failure(), Failure::nothingImported); }
        EXPECT_EQ(flow.importedIDs(), ids); // what "Done" reports: the ids sent
    }
}

TEST_F(FlowFixture, AServiceThatSettlesEverythingDuringTheCallStillEndsTheImport)
{
    appear();
    reply({ berlin });
    flow.toggle(berlin.id, s, local);
    ASSERT_FALSE(flow.startImport().isEmpty());
    // The link dropped: every request fails inside importEvents().
    s.totalImportCount = 1;
    s.pendingImportCount = 1;
    change();
    fails("Berlin Expo");
    EXPECT_EQ(flow.phase(), Phase::failed);
}

TEST_F(FlowFixture, ALaterListOfAnotherLengthReevaluatesAnyPhase)
{
    appear();
    reply({ berlin });
    flow.toggle(berlin.id, s, local);
    flow.startImport();
    serviceStartsImport(1);
    arrives("Berlin Expo");
    ASSERT_EQ(flow.phase(), Phase::done);

    s.availableEvents = { berlin }; // same length: nothing
    change();
    EXPECT_EQ(flow.phase(), Phase::done);
    s.availableEvents = { berlin, lisbon };
    change();
    EXPECT_EQ(flow.phase(), Phase::picking);
    s.availableEvents = {}; // emptied: nothing
    change();
    EXPECT_EQ(flow.phase(), Phase::picking);
}

TEST_F(FlowFixture, ValuesPresentWhenTheSheetAppearsDoNotCount)
{
    // A list and a finished import are left over from before.
    s.availableEvents = { berlin };
    s.pendingImportCount = 0;
    s.isLoadingEventList = true;
    flow.listRequested(s);
    change();
    EXPECT_EQ(flow.phase(), Phase::loading);
}

} // namespace

namespace {

struct UnreadLocalCase {
    const char* what;
    bool berlinOffered;
    Phase onceRead;
    qsizetype newOnceRead;
};

} // namespace

// Until the events on this Mac are read, no offered event is new, stored or
// tickable, and the list is no "all imported"; once they are read the
// choice is made from them.
TEST_F(FlowFixture, UnreadLocalEventsOfferNothingUntilTheyAreRead)
{
    const UnreadLocalCase cases[] = { { "a new and a stored event", true, Phase::picking, 1 },
                                      { "only a stored event", false, Phase::empty, 0 } };
    const EventImportFlow::LocalEvents unread;
    for (const UnreadLocalCase& c : cases) {
        SCOPED_TRACE(c.what);
        flow = EventImportFlow();
        s = Service();
        appear();
        s.availableEvents = c.berlinOffered ? QList<EventListItem>{ berlin, stored } : QList<EventListItem>{ stored };
        flow.serviceChanged(s, unread);
        s.isLoadingEventList = false;
        flow.serviceChanged(s, unread);
        EXPECT_EQ(flow.phase(), Phase::picking);
        EXPECT_TRUE(EventImportFlow::newEvents(s.availableEvents, unread).isEmpty());
        EXPECT_TRUE(EventImportFlow::eventsOnThisMac(s.availableEvents, unread).isEmpty());
        EXPECT_FALSE(EventImportFlow::allImported(s.availableEvents, unread));
        flow.toggle(berlin.id, s, unread);
        EXPECT_FALSE(flow.canImport());

        flow.localEventsRead(s, local);
        EXPECT_EQ(flow.phase(), c.onceRead);
        EXPECT_EQ(EventImportFlow::newEvents(s.availableEvents, local).size(), c.newOnceRead);
    }
}
