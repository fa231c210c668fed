// What the pairing window and its indicator show in each of the six states.
#include "views/pairing/PairingWindowRules.h"

#include <gtest/gtest.h>

using namespace qm;
namespace R = PairingWindowRules;

// Each row runs through the same calls with the same peer name and error text, so the table also
// pins down which inputs a state ignores. The error text is handed over for all six states, for
// instance, yet only the Error row expects it back as secondary text.
TEST(PairingWindowRules, EachStateShowsItsRow)
{
    struct Case {
        LinkState state;
        // Expected when no code has been drawn yet. The other case needs no column, because with a
        // code the loop expects qrCode for each state.
        R::Picture withoutImage;
        QString primary;
        QString secondary;
        bool spinner;
        R::Button button;
        // True for Advertising alone: once the state is Connecting, closing the window must leave
        // the pairing running.
        bool stopsOnClose;
        QString caption;
    };
    const QString peer = QStringLiteral("Sam's iPhone");
    const Case cases[] = {
        { LinkState::Unpaired, R::Picture::spinner, {}, {}, false, R::Button::cancel, false, "Not paired" },
        { LinkState::Advertising, R::Picture::spinner, "Open Quillmere on your iPhone",
          "Settings \u2192 Pair Mac \u2192 Scan this code", true, R::Button::cancel, true, "Waiting..." },
        { LinkState::Connecting, R::Picture::spinner, "Establishing secure connection...", {}, true, R::Button::cancel,
          false, "Connecting..." },
        { LinkState::Paired, R::Picture::checkmark, "Paired with Sam's iPhone", "Your devices will sync automatically.",
          false, R::Button::done, false, peer },
        { LinkState::Reconnecting, R::Picture::spinner, {}, {}, true, R::Button::cancel, false, "Reconnecting..." },
        { LinkState::Error, R::Picture::spinner, "Pairing failed", "Handshake failed: bad proof", false,
          R::Button::cancel, false, "Error" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toRaw(c.state).toStdString());
        EXPECT_EQ(R::picture(true, c.state), R::Picture::qrCode); // the code stays once drawn
        EXPECT_EQ(R::picture(false, c.state), c.withoutImage);
        const R::Message m = R::message(c.state, peer, QStringLiteral("Handshake failed: bad proof"));
        EXPECT_EQ(m.primary, c.primary);
        EXPECT_EQ(m.secondary, c.secondary);
        EXPECT_EQ(R::showsSpinner(c.state), c.spinner);
        EXPECT_EQ(R::button(c.state), c.button);
        EXPECT_EQ(R::stopsAdvertisingOnClose(c.state), c.stopsOnClose);
        EXPECT_EQ(R::indicator(c.state, peer).caption, c.caption);
    }
}

TEST(PairingWindowRules, PeerNamesAndErrors)
{
    // Without a name the message falls back to "iPhone", while the indicator, two lines down,
    // falls back to the bare word "Paired".
    EXPECT_EQ(R::message(LinkState::Paired, std::nullopt, {}).primary, QStringLiteral("Paired with iPhone"));
    EXPECT_EQ(R::message(LinkState::Error, std::nullopt, {}).secondary, QString()); // only "Pairing failed"
    EXPECT_EQ(R::indicator(LinkState::Paired, std::nullopt).caption, QStringLiteral("Paired"));
    EXPECT_EQ(R::indicator(LinkState::Paired, QString()).caption, QString()); // an empty name is shown as it is
    // A name passed outside the Paired state has no effect on the caption.
    EXPECT_EQ(R::indicator(LinkState::Advertising, QStringLiteral("Sam")).caption, QStringLiteral("Waiting..."));
    EXPECT_EQ(R::indicator(LinkState::Unpaired, {}).dot, QColor(142, 142, 147));
    // Compared with each other, not with a fixed colour, so the test holds just the rule that both
    // states share a dot.
    EXPECT_EQ(R::indicator(LinkState::Connecting, {}).dot, R::indicator(LinkState::Reconnecting, {}).dot);
    EXPECT_EQ(R::indicator(LinkState::Paired, {}).dot, QColor(52, 199, 89));
    EXPECT_EQ(R::indicator(LinkState::Error, {}).dot, QColor(255, 59, 48));
}
