// The tables that follow the link state: the status pill, the pairing
// footer and the menu enabling.
#include "views/kit/BrandColor.h"
#include "views/main/ConnectionStatusAppearance.h"
#include "app/MenuEnabling.h"
#include "views/main/PairingFooterModel.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(ConnectionStatusAppearance, EveryState)
{
    // Six states share three colours: Connecting and Reconnecting are pending, Paired has the
    // accent, and the rest are inactive. Error has the same dot and tooltip as Unpaired, so the
    // pill does not tell them apart.
    struct Case { LinkState state; QColor dot; QString tooltip; };
    const Case cases[] = {
        { LinkState::Unpaired, BrandColor::inactive(), QStringLiteral("iPhone: offline") },
        { LinkState::Advertising, BrandColor::inactive(), QStringLiteral("iPhone: waiting\u2026") },
        { LinkState::Connecting, BrandColor::pending(), QStringLiteral("iPhone: connecting\u2026") },
        { LinkState::Paired, BrandColor::accent(), QStringLiteral("iPhone: connected") },
        { LinkState::Reconnecting, BrandColor::pending(), QStringLiteral("iPhone: reconnecting\u2026") },
        { LinkState::Error, BrandColor::inactive(), QStringLiteral("iPhone: offline") },
    };
    for (const Case& c : cases) {
        const auto a = ConnectionStatusAppearance::forState(c.state);
        // The state's name is streamed because this loop sets no trace; without it a failure would
        // not say which row it came from.
        EXPECT_EQ(a.dotColor, c.dot) << qPrintable(toRaw(c.state));
        EXPECT_EQ(a.tooltip, c.tooltip);
    }
}

// The bond chooses between Pair and Reconnect until the link is Paired, when the action is Import
// Events either way. The action is disabled while a link is under way (Advertising, Connecting,
// Reconnecting). Unpair shows with a bond, and when Paired even without one: Paired without a bond
// gives true, Error without a bond gives false.
TEST(PairingFooterModel, TableOfStatesAndBond)
{
    using A = PairingFooterModel::Action;
    struct Case { LinkState state; bool bond; A action; const char* title; bool enabled; QColor dot; bool unpair; };
    const Case cases[] = {
        { LinkState::Unpaired, false, A::Pair, "Pair iPhone", true, BrandColor::inactive(), false },
        { LinkState::Unpaired, true, A::Reconnect, "Reconnect iPhone", true, BrandColor::inactive(), true },
        { LinkState::Advertising, false, A::Pair, "Pair iPhone", false, BrandColor::inactive(), false },
        { LinkState::Advertising, true, A::Reconnect, "Reconnect iPhone", false, BrandColor::inactive(), true },
        { LinkState::Connecting, false, A::Pair, "Pair iPhone", false, BrandColor::pending(), false },
        { LinkState::Connecting, true, A::Reconnect, "Reconnect iPhone", false, BrandColor::pending(), true },
        { LinkState::Paired, false, A::ImportEvents, "Import Events", true, BrandColor::accent(), true },
        { LinkState::Paired, true, A::ImportEvents, "Import Events", true, BrandColor::accent(), true },
        { LinkState::Reconnecting, false, A::Pair, "Pair iPhone", false, BrandColor::pending(), false },
        { LinkState::Reconnecting, true, A::Reconnect, "Reconnect iPhone", false, BrandColor::pending(), true },
        { LinkState::Error, false, A::Pair, "Pair iPhone", true, BrandColor::inactive(), false },
        { LinkState::Error, true, A::Reconnect, "Reconnect iPhone", true, BrandColor::inactive(), true },
    };
    for (const Case& c : cases) {
        // The trace is the state's name followed by + with a bond or - without, since each state
        // has two rows.
        SCOPED_TRACE(qPrintable(toRaw(c.state) + (c.bond ? u'+' : u'-')));
        const auto m = PairingFooterModel::make(c.state, c.bond);
        EXPECT_EQ(m.action, c.action);
        EXPECT_EQ(m.actionTitle, QString::fromLatin1(c.title));
        EXPECT_EQ(m.actionEnabled, c.enabled);
        EXPECT_EQ(m.dotColor, c.dot);
        EXPECT_EQ(m.showsUnpair, c.unpair);
    }
    // The action has a colour of its own: for this state and bond the dot is inactive while the
    // action is pending.
    EXPECT_EQ(PairingFooterModel::make(LinkState::Unpaired, true).actionColor, BrandColor::pending());
}

TEST(PairingFooterModel, Texts)
{
    // The first name wins when it is not empty, then the second, and "Mac" stands in when there is
    // neither.
    EXPECT_EQ(PairingFooterModel::machineName(QStringLiteral("Ann Lee"), QStringLiteral("studio")), QStringLiteral("Ann Lee"));
    EXPECT_EQ(PairingFooterModel::machineName(QString(), QStringLiteral("studio")), QStringLiteral("studio"));
    EXPECT_EQ(PairingFooterModel::machineName(QString(), std::nullopt), QStringLiteral("Mac"));
    EXPECT_EQ(PairingFooterModel::unpairTooltip(std::nullopt), QStringLiteral("Forget pairing with iPhone"));
    EXPECT_EQ(PairingFooterModel::forgetTitle(QStringLiteral("Ann's iPhone")),
              QStringLiteral("Forget pairing with Ann's iPhone?"));
}

// Sync needs Paired, and Pair is offered in the other states, even while Advertising, where the
// footer's button is disabled. Reconnect needs a bond and a link at rest, Unpaired or Error.
// Forget follows the bond alone, so Paired without a bond gives false here although the footer
// shows its unpair control then.
TEST(MenuEnabling, TableOfStatesAndBond)
{
    // The four flags after the bond stand in the order of the columns below, so Unpaired with a
    // bond reads: no sync, pair, reconnect, forget.
    struct Case { LinkState state; bool bond; bool sync, pair, reconnect, forget; };
    const Case cases[] = {
        { LinkState::Unpaired, false, false, true, false, false },
        { LinkState::Unpaired, true, false, true, true, true },
        { LinkState::Error, true, false, true, true, true },
        { LinkState::Advertising, true, false, true, false, true },
        { LinkState::Connecting, true, false, true, false, true },
        { LinkState::Reconnecting, true, false, true, false, true },
        { LinkState::Paired, false, true, false, false, false },
        { LinkState::Paired, true, true, false, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(toRaw(c.state) + (c.bond ? u'+' : u'-')));
        const auto e = MenuEnabling::make(c.state, c.bond, false);
        EXPECT_EQ(e.syncNow, c.sync);
        EXPECT_EQ(e.pairIPhone, c.pair);
        EXPECT_EQ(e.reconnect, c.reconnect);
        EXPECT_EQ(e.forgetPairing, c.forget);
        // Follows the third argument, which is false for each row; the last check passes true with
        // neither link nor bond, and the item is enabled.
        EXPECT_FALSE(e.checkForUpdates);
    }
    EXPECT_TRUE(MenuEnabling::make(LinkState::Unpaired, false, true).checkForUpdates);
}

} // namespace
