// The main window of WindowFixture with the application's real pairing and
// sync services, listening on loopback only, and the scripted phone that
// pairs with them on request. A test may hand the sync service an AI proxy
// before the window opens.
#pragma once

#include "WindowFixture.h"

#include "peer/PairingService.h"
#include "support/LoopbackAvahi.h"
#include "support/TestPeer.h"
#include "sync/MacProxyService.h"
#include "sync/SyncService.h"
#include "sync/SyncServiceHarness.h"
#include "views/handles/PairingServiceControl.h"
#include "views/handles/SyncServiceControl.h"

namespace qmtest {

struct ServicedWindow : WindowFixture {
    QTemporaryDir journalDir;
    qm::PairingService* pairingService = nullptr;
    qm::SyncService* syncService = nullptr;
    qm::MacProxyService* proxy = nullptr; // handed to the sync service when set
    std::unique_ptr<qm::test::TestPeer> phone;

    void SetUp() override
    {
        qm::test::LoopbackAvahi::useProcessSystemBus(); // nothing reaches a real system bus
        WindowFixture::SetUp();
    }
    void TearDown() override
    {
        phone.reset();
        WindowFixture::TearDown();
        pump(20);
    }

    // As WindowFixture::open, with the pairing and sync services.
    void openWithServices()
    {
        qm::QuillmereMacApp::Parts parts;
        parts.settings = settings.get();
        auto service = std::make_unique<qm::PairingService>(qm::test::loopbackLinkOptions());
        pairingService = service.get();
        parts.pairing = std::make_unique<qm::PairingServiceControl>(std::move(service));
        parts.container = std::move(store.container);
        parts.mcpFactory = [this] { return std::make_unique<FakeMcp>(&mcpLog); };
        parts.makeSync = [this](qm::PairingControl& pairing,
                                qm::ModelContainer& container) -> std::unique_ptr<qm::SyncControl> {
            auto s = std::make_unique<qm::SyncService>(static_cast<qm::PairingServiceControl&>(pairing).service(),
                                                       container, nullptr, journalDir.path());
            s->setPushResetMsec(300); // the result shows briefly, then the button is offered again
            if (proxy) s->setProxyService(proxy);
            syncService = s.get();
            return std::make_unique<qm::SyncServiceControl>(std::move(s));
        };
        app = std::make_unique<qm::QuillmereMacApp>(std::move(parts));
        window = app->showMainWindow();
        root = window->root();
        pump();
    }

    // The phone reads the pairing text the Mac offers and pairs with it.
    void pairPhone()
    {
        pairingService->startAdvertising();
        ASSERT_TRUE(waitUntil([&] { return pairingService->qrPayloadString() && pairingService->advertiser(); }));
        phone = std::make_unique<qm::test::TestPeer>(QStringLiteral("6F1C2B3A-0000-4000-8000-0000000000C1"));
        phone->connectToHost(QHostAddress::LocalHost, pairingService->advertiser()->serverPort());
        ASSERT_TRUE(phone->waitForConnected());
        ASSERT_TRUE(phone->sendHandshake(*pairingService->qrPayloadString(), QStringLiteral("Sam's iPhone")));
        ASSERT_TRUE(waitUntil([&] { return pairingService->state() == qm::PairingState::paired; }, 5000));
        ASSERT_TRUE(phone->waitForEnvelope(qm::SyncMessageType::pairAck));
        ASSERT_TRUE(phone->bondKey());
    }
};

} // namespace qmtest
