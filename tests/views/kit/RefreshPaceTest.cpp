#include "views/kit/RefreshPace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qm;

namespace {

constexpr qint64 msec = 1'000'000; // in nanoseconds

TEST(RefreshPace, ThePauseGrowsWithWhatARefreshCostsBetweenTheFloorAndTheCap)
{
    RefreshPace pace(50);
    EXPECT_EQ(pace.waitMsec(), 0); // nothing shown yet: the first change shows at once
    EXPECT_EQ(pace.pauseMsec(), 50);

    pace.began();
    pace.spent(10 * msec);
    EXPECT_EQ(pace.pauseMsec(), 50); // three times 10 ms is under the floor
    pace.spent(30 * msec);           // its deferred layout
    EXPECT_EQ(pace.pauseMsec(), 3 * 40);
    EXPECT_GT(pace.waitMsec(), 0);
    EXPECT_LE(pace.waitMsec(), 3 * 40);

    // The next refresh is cheaper: until it is whole, the dearer one stands.
    pace.began();
    pace.spent(5 * msec);
    EXPECT_EQ(pace.pauseMsec(), 3 * 40);
    pace.began();
    EXPECT_EQ(pace.pauseMsec(), 50);

    pace.spent(5000 * msec);
    EXPECT_EQ(pace.pauseMsec(), RefreshPace::maxPauseMsec);
    pace.setFloorMsec(60'000); // a floor above the cap holds (tests hold a burst back with it)
    EXPECT_EQ(pace.pauseMsec(), 60'000);
    pace.setFloorMsec(-1);
    pace.began();
    pace.began();
    EXPECT_EQ(pace.pauseMsec(), 0);
}

// The time until the events queued behind a deferred fit are handled (its
// layout passes, its painting) counts with the refresh; a count that ends
// after the next refresh began belongs to none.
TEST(RefreshPace, WhatFollowsAFitCountsUntilTheQueuedEventsAreHandled)
{
    QObject owner;
    RefreshPace pace(0);
    pace.began();
    pace.spentUntilSettled(&owner);
    bool busyDone = false;
    QMetaObject::invokeMethod(&owner, [&] {
        // Work queued behind the fit: at least 100 ms of it.
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < 100) {}
        busyDone = true;
    }, Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(busyDone);
    EXPECT_GE(pace.pauseMsec(), 3 * 100);

    pace.began();
    pace.began();
    EXPECT_EQ(pace.pauseMsec(), 0);
    pace.spentUntilSettled(&owner);
    pace.began();
    QCoreApplication::sendPostedEvents();
    pace.began();
    EXPECT_EQ(pace.pauseMsec(), 0);
}

} // namespace
