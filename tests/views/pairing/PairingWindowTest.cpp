// The pairing window over the real pairing service on loopback: what opening
// starts, what each way of closing stops, and the fixed frame.
#include "views/pairing/PairingWindow.h"

#include "peer/PairingService.h"
#include "platform/Keychain.h"
#include "support/LoopbackAvahi.h"
#include "sync/SyncServiceHarness.h"
#include "views/handles/PairingServiceControl.h"
#include "views/kit/ProgressSpinner.h"
#include "views/pairing/PairingStatusIndicator.h"

#include "views/WindowFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

using namespace qm;
using namespace qmtest;

namespace {

// Gives each test its own service control and a window built on a reference to it. The control
// therefore has to be created before the window and destroyed after it, an order that any test
// replacing one of them must keep too.
struct PairingWindowTest : ::testing::Test {
    std::unique_ptr<PairingServiceControl> pairing;
    std::unique_ptr<PairingWindow> window;

    void SetUp() override
    {
        test::LoopbackAvahi::useProcessSystemBus();
        // Set before the service is built, so that pairing code uses the in-memory keychain from
        // the start.
        setKeychainBackend(makeMemoryKeychainBackend());
        pairing = std::make_unique<PairingServiceControl>(std::make_unique<PairingService>(test::loopbackLinkOptions()));
        window = std::make_unique<PairingWindow>(*pairing);
    }
    void TearDown() override
    {
        window.reset();
        pairing.reset();
        // Events still queued after both objects are gone run here, while the in-memory backend is
        // in place.
        pump(20);
        setKeychainBackend(nullptr);
    }
};

TEST_F(PairingWindowTest, OpeningDrawsAFreshCodeAndAdvertises)
{
    EXPECT_EQ(window->size(), QSize(400, 520));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // Showing the window is the only trigger: no button is pressed before the state is expected to
    // be Advertising.
    window->show();
    pump();
    EXPECT_EQ(pairing->state(), LinkState::Advertising);
    ASSERT_TRUE(window->qrImage());
    EXPECT_EQ(window->qrImage()->size(), QSize(PairingWindow::qrImageSide, PairingWindow::qrImageSide));
    EXPECT_EQ(window->picture(), PairingWindowRules::Picture::qrCode);
    EXPECT_EQ(window->messageLine()->text(), QStringLiteral("Open Quillmere on your iPhone"));
    EXPECT_EQ(window->indicator()->caption(), QStringLiteral("Waiting..."));
    EXPECT_TRUE(window->statusSpinnerShown());
    // The status row's indicator is a small turning ring, read as busy.
    ProgressSpinner* spinner = window->statusSpinner();
    EXPECT_EQ(spinner->size(), QSize(16, 16));
    const int step = spinner->step();
    // Waits for a different step, not a larger one, so the check also holds if the count starts
    // over after a full turn.
    EXPECT_TRUE(waitUntil([&] { return spinner->step() != step; }));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(spinner);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->state().busy);
    EXPECT_EQ(window->button()->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(pairing->pairingPayload().isEmpty());
}

TEST_F(PairingWindowTest, EveryWayOfClosingWhileAdvertisingStopsIt)
{
    struct Case {
        const char* what;
        std::function<void(PairingWindow&)> close;
    };
    const Case cases[] = {
        { "Cancel", [](PairingWindow& w) { w.button()->click(); } },
        { "Escape",
          [](PairingWindow& w) {
              QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
              QApplication::sendEvent(&w, &esc);
          } },
        { "the close control", [](PairingWindow& w) { w.close(); } },
    };
    // The same window is shown again in each round, so closing must hide it without destroying it,
    // and a later show must start advertising afresh.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->show();
        pump();
        // Without this check, a window that never began advertising would pass the Unpaired test
        // below.
        ASSERT_EQ(pairing->state(), LinkState::Advertising);
        c.close(*window);
        pump();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(pairing->state(), LinkState::Unpaired);
        EXPECT_TRUE(pairing->pairingPayload().isEmpty()); // the spent payload is dropped
    }
}

TEST_F(PairingWindowTest, AFailedStartShowsTheReason)
{
    // A port that cannot be had: the listener cannot open, so nothing is advertised.
    PeerAdvertiser::Options blocked;
    // Binding a listener to an address the machine does not own fails, which gives a start error
    // without needing a port that is already taken.
    blocked.listenAddress = QHostAddress(QStringLiteral("192.0.2.1")); // not an address of this machine
    blocked.announce = false;
    // The window goes first because it refers to the control that the next line replaces and
    // destroys.
    window.reset();
    pairing = std::make_unique<PairingServiceControl>(std::make_unique<PairingService>(blocked));
    window = std::make_unique<PairingWindow>(*pairing);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return pairing->state() == LinkState::Error; }));
    pump();
    EXPECT_EQ(window->messageLine()->text(), QStringLiteral("Pairing failed"));
    EXPECT_TRUE(window->messageDetail()->text().startsWith(QStringLiteral("Failed to start advertising: ")));
    EXPECT_EQ(window->indicator()->caption(), QStringLiteral("Error"));
    EXPECT_FALSE(window->statusSpinnerShown());
    EXPECT_EQ(window->picture(), PairingWindowRules::Picture::qrCode); // the code stays on screen
    window->close();
    // A stop would have moved the state to Unpaired, as in the test above, and the error would be
    // lost.
    EXPECT_EQ(pairing->state(), LinkState::Error); // nothing to stop
}

} // namespace
