#include "views/handles/CheckForUpdatesViewModel.h"

#include "TestWait.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(CheckForUpdatesViewModel, StartsFalseThenMirrorsTheUpdater)
{
    auto model = std::make_unique<CheckForUpdatesViewModel>();
    EXPECT_FALSE(model->canCheckForUpdates()); // the first value arrives through the run loop
    QList<bool> seen;
    QObject::connect(model.get(), &CheckForUpdatesViewModel::canCheckForUpdatesChanged, [&](bool v) { seen << v; });
    ASSERT_TRUE(qmtest::waitUntil([&] { return model->canCheckForUpdates(); }));
    EXPECT_EQ(seen, QList<bool>{ true });

    // A check flips the flag off and on again, in order, each once.
    QString message;
    QObject::connect(&model->updaterController().updater(), &Updater::checkFinished,
                     [&](const QString& m) { message = m; });
    model->updaterController().updater().checkForUpdates();
    ASSERT_TRUE(qmtest::waitUntil([&] { return !message.isEmpty() && model->canCheckForUpdates(); }));
    EXPECT_EQ(seen, (QList<bool>{ true, false, true }));
    EXPECT_TRUE(message.contains(QStringLiteral("/appcast.xml")));
}

TEST(CheckForUpdatesViewModel, ValuesArrivingAfterTheModelIsGoneAreDropped)
{
    auto model = std::make_unique<CheckForUpdatesViewModel>();
    model.reset(); // the initial value is still queued
    qmtest::pump(50); // must not touch the freed model
    SUCCEED();
}

TEST(UpdaterDelegate, FeedAddressIsStable)
{
    UpdaterDelegate d;
    Updater u(&d);
    const QString first = d.feedURLString(u);
    EXPECT_TRUE(first.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(first.endsWith(QStringLiteral("/appcast.xml")));
    EXPECT_EQ(d.feedURLString(u), first);
    EXPECT_EQ(u.feedURLString(), first);
    EXPECT_FALSE(u.canCheckForUpdates()); // not started
    u.checkForUpdates();                  // ignored
    u.start();
    EXPECT_TRUE(u.canCheckForUpdates());
}

} // namespace
