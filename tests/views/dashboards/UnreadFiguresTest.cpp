// A figure counted while a read of the store failed is no figure: the
// dashboards' caches do not keep it, and the next count reads the store
// again (with no change in between to make the cache stale).
#include "views/dashboards/ContactFigures.h"
#include "views/dashboards/EventStats.h"
#include "views/dashboards/EventStatsCache.h"
#include "views/main/StoreRead.h"

#include "DashboardFixture.h"
#include "support/FaultyVfs.h"

using namespace qm;
using namespace qmtest;

namespace {

std::vector<qint64> portfolioFigureList(const EventContactFigures& f)
{
    return { f.contacts, f.met, f.missingEmail, f.untiered, f.rated, f.drafts };
}

std::vector<qint64> eventFigureList(const EventStats& s)
{
    return { s.contactCount,      s.targetCount,    s.metContactCount,  s.highPriorityCount,
             s.draftsToReviewCount, s.crmReadyCount, s.missingEmailCount, s.dataIssueCount,
             s.unownedMetCount,   s.priorityContactCount };
}

TEST(UnreadFiguresTest, FiguresMetByAFailedReadAreNotKept)
{
    test::FaultyVfs vfs;
    DashboardStore store;
    const std::string path = store.storePath().toStdString();
    const QList<Event*> storedEvents = store.activeEvents();
    const ContactFigures portfolioTruth = ContactFigures::compute(storedEvents, 0, true);
    const EventStats eventTruth = EventStats::compute(store.alpha);
    ASSERT_GT(portfolioTruth.total().contacts, 0);

    struct Case {
        const char* what;
        // Counts with a cache kept between the calls: failed, and the figures.
        std::function<std::function<std::pair<bool, std::vector<qint64>>()>(ModelContext*)> counter;
        std::vector<qint64> truth;
    };
    const Case cases[] = {
        { "portfolio",
          [](ModelContext* ctx) {
              auto cache = std::make_shared<ContactFiguresCache>(ctx);
              const QList<Event*> events = ctx->fetch<Event>(
                  FetchDescriptor<Event>{ [](const Event* e) { return !e->isArchived(); }, {}, std::nullopt, {} });
              return std::function<std::pair<bool, std::vector<qint64>>()>([cache, events] {
                  const ContactFigures f = ContactFigures::compute(events, 0, true, cache.get());
                  return std::make_pair(f.failed(), portfolioFigureList(f.total()));
              });
          },
          portfolioFigureList(portfolioTruth.total()) },
        { "event",
          [&](ModelContext* ctx) {
              Event* alpha = ctx->find<Event>(store.alpha->id());
              auto cache = std::make_shared<EventStatsCache>(alpha);
              return std::function<std::pair<bool, std::vector<qint64>>()>([ctx, alpha, cache] {
                  const StoreRead<EventStats> s = watchedRead(ctx, [&] { return EventStats::compute(alpha, cache.get()); });
                  return std::make_pair(s.failed(), s.failed() ? std::vector<qint64>{} : eventFigureList(s.value()));
              });
          },
          eventFigureList(eventTruth) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A connection of its own, whose page cache is cold: its counts read the file.
        QString error;
        auto container = makeContainer(store.storePath(), &error);
        ASSERT_TRUE(container) << error.toStdString();
        ModelContext* ctx = container->mainContext();
        const auto count = c.counter(ctx);

        vfs.arm(test::FaultyVfs::Kind::Read, 1, path);
        const auto first = count();
        vfs.disarm();
        ASSERT_TRUE(vfs.reached());
        EXPECT_TRUE(first.first);

        const auto again = count();
        EXPECT_FALSE(again.first);
        EXPECT_EQ(again.second, c.truth);
    }
}

} // namespace
