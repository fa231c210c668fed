// The window's controls over the real pairing and sync services.
#include "platform/Keychain.h"
#include "views/handles/PairingServiceControl.h"
#include "views/handles/SyncServiceControl.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "model/Schema.h"
#include "peer/PairingService.h"
#include "platform/store/ModelContainer.h"
#include "sync/SyncService.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// Gives each test a keychain held in memory, so that saving or forgetting a bond does not touch
// the user's own keychain.
struct ControlsFixture : ::testing::Test {
    void SetUp() override { setKeychainBackend(makeMemoryKeychainBackend()); }
    void TearDown() override
    {
        // Default QSettings outlive the test, so a batch left in them would make the next run's
        // check for no incomplete batch fail.
        QSettings().remove(QLatin1String(SyncService::incompleteBatchEventIDKey));
        QSettings().remove(QLatin1String(SyncService::incompleteBatchToneKey));
        setKeychainBackend(nullptr);
    }
};

// The bond is written straight to the keychain, behind the control's back, so the control can only
// know of it by looking again at each call.
TEST_F(ControlsFixture, PairingControlReadsTheServiceAndTheBondAfresh)
{
    PairingServiceControl control(std::make_unique<PairingService>());
    EXPECT_EQ(control.state(), LinkState::Unpaired);
    EXPECT_FALSE(control.peerDisplayName());
    EXPECT_TRUE(control.pairingPayload().isEmpty());
    EXPECT_FALSE(control.hasStoredBond());
    // An empty JSON object is enough: hasStoredBond tells that an entry exists, not that it holds
    // a usable bond.
    saveKeychainString(QStringLiteral("{}"), QString::fromLatin1(bondAccount));
    EXPECT_TRUE(control.hasStoredBond()); // nothing cached
    control.forgetPairing();
    EXPECT_FALSE(control.hasStoredBond());
    EXPECT_EQ(control.state(), LinkState::Unpaired);
}

// Records go in as model objects, but the control answers with their identifiers, which is what
// the checks compare.
TEST_F(ControlsFixture, SyncControlMapsRecordsByIdentifier)
{
    // Declared before the container, so the folder is removed only after the store in it has been
    // closed.
    QTemporaryDir dir;
    QString error;
    auto container = makeContainer(QDir(dir.path()).filePath(QStringLiteral("QuillmereMac.store")), &error);
    ASSERT_TRUE(container) << qPrintable(error);
    ModelContext* ctx = container->mainContext();
    auto* event = new Event(QUuid::createUuid(), QStringLiteral("Expo"), std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
    ctx->insert(event);
    Contact::Fields f;
    f.id = QUuid::createUuid();
    f.event = event;
    f.firstName = QStringLiteral("Ann");
    f.company = QStringLiteral("Acme");
    f.status = Contact::MeetingStatus::met;
    auto* ann = new Contact(f);
    ctx->insert(ann);
    // The same fields serve for the second contact, so it needs an id of its own. Event and
    // company carry over, which leaves the meeting status as the difference that matters below.
    f.id = QUuid::createUuid();
    f.firstName = QStringLiteral("Bob");
    f.status = Contact::MeetingStatus::notMet;
    ctx->insert(new Contact(f));
    ctx->insert(new Opportunity(QStringLiteral("Rollout"), QStringLiteral("Acme"), event));
    ASSERT_TRUE(ctx->save(&error)) << qPrintable(error);

    // Both pairing and the container are declared before the control, so they outlive the service
    // that is handed them.
    PairingService pairing;
    SyncServiceControl control(std::make_unique<SyncService>(pairing, *container, nullptr, dir.path()));
    EXPECT_FALSE(control.incompleteBatch());
    // Written after the control has already answered that there is no batch, so the next answer
    // must come from the settings afresh. The id is stored in upper case without braces and must
    // still parse to the same QUuid.
    QSettings().setValue(QLatin1String(SyncService::incompleteBatchEventIDKey),
                         event->id().toString(QUuid::WithoutBraces).toUpper());
    QSettings().setValue(QLatin1String(SyncService::incompleteBatchToneKey), QStringLiteral("formal"));
    const auto batch = control.incompleteBatch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->eventID, event->id());
    EXPECT_EQ(batch->tone, QStringLiteral("formal"));
    EXPECT_EQ(control.contactsNeedingDrafts(event->id()), QList<QUuid>{ ann->id() }); // only the met contact
    // An unknown event gives an empty list, not a failure.
    EXPECT_TRUE(control.contactsNeedingDrafts(QUuid::createUuid()).isEmpty());
    // Nothing has been synced in this test, so no event has a time yet.
    EXPECT_TRUE(control.eventSyncTimestamps().isEmpty());
}

} // namespace
