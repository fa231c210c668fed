// The sidebar's contact counts, read for all events together: an event
// without contacts, with one and with many; contacts deleted, added, moved
// to another event and made with a new event, saved or not yet; and the
// counts of a store opened anew, read from the file alone.
#include "views/main/StoreWindowData.h"
#include "../WindowFixture.h"

#include <QMap>

using namespace qm;
using namespace qmtest;

namespace {

// One row of the table: the change is made to a fresh store, then the counts are read and compared
// with the expected ones. Events with no contacts are listed with 0, not left out.
struct SummaryCase {
    const char* name;
    std::function<void(StoreFixture&)> change;
    QMap<QString, int> expected; // contacts by event name
};

// Looks the contact up at the time of the call and needs the event to have one, since first() may
// not be called on an empty list. Call it before that contact is deleted or moved.
Contact* carlOf(StoreFixture& s) { return s.ces->contacts().first(); }

} // namespace

TEST(SidebarSummaries, CountEachEventsContactsAsTheContextHasThem)
{
    const QString summit = QStringLiteral("Web Summit 2026"), ces = QStringLiteral("CES Las Vegas"),
                  expo = QStringLiteral("Old Expo"), meetup = QStringLiteral("Founders Meetup"),
                  fresh = QStringLiteral("New Fair");
    // ASSERT_TRUE returns from the lambda alone, which therefore has to return void; a failed save
    // is recorded, and the case goes on to its counts.
    const auto save = [](StoreFixture& s) {
        QString error;
        ASSERT_TRUE(s.ctx->save(&error)) << qPrintable(error);
    };
    const std::vector<SummaryCase> cases{
        { "as stored", [](StoreFixture&) {}, { { summit, 3 }, { ces, 1 }, { expo, 0 }, { meetup, 0 } } },
        { "read from the file opened anew",
          [](StoreFixture& s) {
              QString error;
              ASSERT_TRUE(s.reopenFromFile(&error)) << qPrintable(error);
          },
          { { summit, 3 }, { ces, 1 }, { expo, 0 }, { meetup, 0 } } },
        { "a contact deleted, not yet saved",
          [](StoreFixture& s) { ASSERT_TRUE(s.ctx->remove(s.zoe)); },
          { { summit, 2 }, { ces, 1 }, { expo, 0 }, { meetup, 0 } } },
        { "contacts deleted and saved",
          [save](StoreFixture& s) {
              // Takes one contact from each of two events: 3 becomes 2, and 1 becomes 0 with the
              // event still counted.
              ASSERT_TRUE(s.ctx->remove(s.zoe));
              ASSERT_TRUE(s.ctx->remove(carlOf(s)));
              save(s);
          },
          { { summit, 2 }, { ces, 0 }, { expo, 0 }, { meetup, 0 } } },
        { "a contact added, not yet saved",
          [](StoreFixture& s) { s.addContact(s.meetup, QStringLiteral("Ida"), QStringLiteral("Moss"), QStringLiteral("Delta")); },
          { { summit, 3 }, { ces, 1 }, { expo, 0 }, { meetup, 1 } } },
        { "a contact moved to another event, not yet saved",
          [](StoreFixture& s) { carlOf(s)->setEvent(s.oldExpo); },
          { { summit, 3 }, { ces, 0 }, { expo, 1 }, { meetup, 0 } } },
        { "a contact moved and saved, the store opened anew",
          [save](StoreFixture& s) {
              // The total stays at 4, one contact passing from one event to the other. Saving and
              // reopening then shows that the new link itself was stored.
              carlOf(s)->setEvent(s.oldExpo);
              save(s);
              QString error;
              ASSERT_TRUE(s.reopenFromFile(&error)) << qPrintable(error);
          },
          { { summit, 3 }, { ces, 0 }, { expo, 1 }, { meetup, 0 } } },
        { "a new event with contacts, not yet saved",
          [fresh](StoreFixture& s) {
              // Neither the event nor its two contacts are in the file yet, so this count can come
              // only from the context.
              Event* e = s.addEvent(fresh, StoreFixture::day(2026, 6, 1));
              s.addContact(e, QStringLiteral("Ida"), QStringLiteral("Moss"), QStringLiteral("Delta"));
              s.addContact(e, QStringLiteral("Jon"), QStringLiteral("Park"), QStringLiteral("Delta"));
          },
          { { summit, 3 }, { ces, 1 }, { expo, 0 }, { meetup, 0 }, { fresh, 2 } } },
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case keeps the changes from adding up.
        StoreFixture store;
        c.change(store);
        // Made after the change, so that it works on the context the case ends with, also where
        // the store was opened anew.
        StoreWindowData data(store.ctx);
        const StoreRead<QList<Event*>> events = data.eventsByStartDate();
        ASSERT_TRUE(events.ok()) << qPrintable(events.error());
        QMap<QString, int> counted;
        for (const StoreRead<SidebarEvent>& summary : StoreWindowData::summaries(events.value())) {
            ASSERT_TRUE(summary.ok()) << qPrintable(summary.error());
            // A summary can be read and still carry no count, so this is checked before the count
            // is dereferenced below.
            ASSERT_TRUE(summary.value().contactCount) << qPrintable(summary.value().name);
            counted.insert(summary.value().name, *summary.value().contactCount);
        }
        // Comparing whole maps also catches an event that is missing or one too many; the order of
        // the events is not checked, as the map sorts by name.
        EXPECT_EQ(counted, c.expected);
    }
}
