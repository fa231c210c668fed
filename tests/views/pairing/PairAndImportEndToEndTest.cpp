// A person pairs and imports from the window alone, over the real link: the
// pairing window's QR code is read back from a rendering of the window, the
// scripted phone pairs with what it read, the window and the sidebar show the
// phone, the import sheet opens by itself on the empty store, lists the
// phone's events and imports two of them (the phone withholds one, which ends
// as failed and is named), and the imported contacts reach the list pane and
// the store file.
#include "app/MainWindow.h"
#include "app/QuillmereMacApp.h"
#include "app/RootSplitView.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "peer/EventListResponsePayload.h"
#include "peer/EventSnapshotPayload.h"
#include "peer/SyncPayload.h"
#include "peer/PairingBond.h"
#include "peer/PairingService.h"
#include "peer/SyncJson.h"
#include "platform/UuidText.h"
#include "platform/peerlink/PeerLinkFrame.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/store/ModelContainer.h"
#include "support/LoopbackAvahi.h"
#include "support/QrCodeReader.h"
#include "sync/SyncServiceHarness.h"
#include "support/TestPeer.h"
#include "sync/SyncService.h"
#include "views/handles/PairingServiceControl.h"
#include "views/handles/SyncServiceControl.h"
#include "views/importing/EventImportSheet.h"
#include "views/main/EventSidebar.h"
#include "views/main/ListPane.h"
#include "views/kit/PlainLabel.h"
#include "views/main/PairingFooter.h"
#include "views/pairing/PairingStatusIndicator.h"
#include "views/pairing/PairingWindow.h"

#include "views/WindowFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace qm;
using namespace qmtest;

namespace {

const QString phoneID = QStringLiteral("6F1C2B3A-0000-4000-8000-0000000000A1");
const QString phoneName = QStringLiteral("Sam's iPhone");

// Every text the widget shows: labels, and the rows of its item views.
QStringList shownTexts(QWidget* root)
{
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root)) out.append(l->text());
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
        QAbstractItemModel* m = view->model();
        if (!m) continue;
        for (int r = 0; r < m->rowCount(); ++r) out.append(m->index(r, 0).data(Qt::DisplayRole).toString());
    }
    return out;
}

bool showsText(QWidget* root, const QString& text)
{
    for (const QString& t : shownTexts(root))
        if (t.contains(text)) return true;
    return false;
}

EventListItem offered(const QString& name, qint64 contacts)
{
    return EventListItem{ QUuid::createUuid(), name, QDateTime(QDate(2026, 3, 4), QTime(9, 0), Qt::UTC), {},
                          QStringLiteral("Messe"), contacts };
}

ContactSyncModel wireContact(const QString& first, const QString& last, const QString& company)
{
    ContactSyncModel c;
    c.id = QUuid::createUuid();
    c.syncID = QUuid::createUuid();
    c.firstName = first;
    c.lastName = last;
    c.company = company;
    c.source = QStringLiteral("scanned");
    c.status = QStringLiteral("met");
    return c;
}

// The phone's snapshot of an offered event with these contacts.
EventSnapshotPayload snapshotOf(const EventListItem& item, const QList<ContactSyncModel>& contacts)
{
    EventSyncModel event;
    event.id = item.id;
    event.name = item.name;
    event.location = QStringLiteral("Messe");
    event.createdAt = QDateTime::currentDateTimeUtc();
    event.updatedAt = event.createdAt;
    return EventSnapshotPayload{ event, contacts, std::nullopt };
}

struct PairAndImportTest : ::testing::Test {
    QTemporaryDir storeDir;
    QTemporaryDir journalDir;
    QTemporaryDir settingsDir;
    std::unique_ptr<AppSettings> settings;
    PairingService* service = nullptr;
    SyncService* sync = nullptr;
    std::unique_ptr<QuillmereMacApp> app;
    std::unique_ptr<test::TestPeer> phone;
    QStringList mcpLog;

    QString storePath() const { return QDir(storeDir.path()).filePath(QStringLiteral("QuillmereMac.store")); }

    void SetUp() override
    {
        test::LoopbackAvahi::useProcessSystemBus();
        setKeychainBackend(makeMemoryKeychainBackend());
        settings = std::make_unique<AppSettings>(std::make_unique<QSettings>(
            QDir(settingsDir.path()).filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));

        QString error;
        auto container = makeContainer(storePath(), &error);
        ASSERT_TRUE(container) << qPrintable(error);

        QuillmereMacApp::Parts parts;
        parts.settings = settings.get();
        auto pairingService = std::make_unique<PairingService>(test::loopbackLinkOptions());
        service = pairingService.get();
        parts.pairing = std::make_unique<PairingServiceControl>(std::move(pairingService));
        parts.container = std::move(container);
        parts.mcpFactory = [this] { return std::make_unique<FakeMcp>(&mcpLog); };
        parts.makeSync = [this](PairingControl& pairing, ModelContainer& store) -> std::unique_ptr<SyncControl> {
            auto s = std::make_unique<SyncService>(static_cast<PairingServiceControl&>(pairing).service(), store,
                                                   nullptr, journalDir.path());
            s->setImportTimeoutMsec(1500); // the withheld snapshot fails soon
            sync = s.get();
            return std::make_unique<SyncServiceControl>(std::move(s));
        };
        app = std::make_unique<QuillmereMacApp>(std::move(parts));
    }

    void TearDown() override
    {
        phone.reset();
        app.reset();
        pump(20);
        setKeychainBackend(nullptr);
    }

    // The phone, bonded already, reconnects to the window shown. The
    // import deadline is two minutes away: not what ends an import here.
    void showAndReconnect(MainWindow** window)
    {
        const QByteArray key(32, '\x5a');
        ASSERT_TRUE((PairingBond{ phoneID, phoneName, QString::fromLatin1(key.toBase64()), QDateTime::currentDateTimeUtc() }
                         .save()));
        *window = app->showMainWindow();
        ASSERT_TRUE(sync);
        sync->setImportTimeoutMsec(SyncService::defaultImportTimeoutMsec);
        service->reconnect();
        ASSERT_TRUE(service->advertiser());
        phone = std::make_unique<test::TestPeer>(phoneID);
        phone->setBondKey(key);
        phone->connectToHost(QHostAddress::LocalHost, service->advertiser()->serverPort());
        ASSERT_TRUE(phone->waitForConnected());
        ASSERT_TRUE(waitUntil([&] { return service->state() == PairingState::paired; }, 5000));
    }

    // The events the phone was asked for a snapshot of.
    QSet<QUuid> snapshotsAsked() const
    {
        QSet<QUuid> asked;
        for (const SyncEnvelope& e : phone->envelopes())
            if (e.type == SyncMessageType::eventSnapshotRequest)
                asked.insert(e.decodePayload<EventSnapshotRequestPayload>()->eventID);
        return asked;
    }

    std::optional<SyncEnvelope> phoneAwaits(SyncMessageType type, int timeoutMs = 5000)
    {
        return phone->waitForEnvelope(type, timeoutMs);
    }
};

TEST_F(PairAndImportTest, PairFromTheQRCodeThenImportTwoEventsOneWithheld)
{
    MainWindow* window = app->showMainWindow();
    RootSplitView* root = window->root();
    pump();

    // The pairing window draws the code and advertises.
    auto* pairingWindow = static_cast<PairingWindow*>(app->openPairingWindow());
    pump(50);
    EXPECT_EQ(pairingWindow->size(), QSize(400, 520));
    EXPECT_EQ(pairingWindow->windowTitle(), QStringLiteral("Pair iPhone"));
    EXPECT_TRUE(showsText(pairingWindow, QStringLiteral("Pair with iPhone"))); // the heading inside
    ASSERT_EQ(service->state(), PairingState::advertising);
    ASSERT_TRUE(pairingWindow->qrImage());
    EXPECT_EQ(pairingWindow->qrImage()->size(), QSize(480, 480));
    EXPECT_EQ(pairingWindow->picture(), PairingWindowRules::Picture::qrCode);
    EXPECT_TRUE(pairingWindow->statusSpinnerShown());
    EXPECT_EQ(pairingWindow->indicator()->caption(), QStringLiteral("Waiting..."));
    EXPECT_EQ(root->sidebar()->footer()->actionButton()->isEnabled(), false); // pairing in progress

    // The phone reads the code off the screen and pairs with it.
    const std::optional<QByteArray> read = test::readQRCode(pairingWindow->grab().toImage());
    ASSERT_TRUE(read);
    const std::optional<QString> scanned = QString::fromUtf8(*read);
    EXPECT_EQ(*scanned, service->qrPayloadString().value_or(QString()));
    ASSERT_TRUE(service->advertiser());
    phone = std::make_unique<test::TestPeer>(phoneID);
    phone->connectToHost(QHostAddress::LocalHost, service->advertiser()->serverPort());
    ASSERT_TRUE(phone->waitForConnected());
    ASSERT_TRUE(phone->sendHandshake(*scanned, phoneName));
    ASSERT_TRUE(waitUntil([&] { return service->state() == PairingState::paired; }, 5000));
    ASSERT_TRUE(phoneAwaits(SyncMessageType::pairAck));

    // The window, its indicator and the sidebar footer show the phone.
    pump();
    EXPECT_EQ(pairingWindow->messageLine()->text(), QStringLiteral("Paired with Sam's iPhone"));
    EXPECT_EQ(pairingWindow->indicator()->caption(), phoneName);
    EXPECT_FALSE(pairingWindow->statusSpinnerShown());
    EXPECT_EQ(pairingWindow->button()->text(), QStringLiteral("Done"));
    PairingFooter* footer = root->sidebar()->footer();
    EXPECT_EQ(footer->actionButton()->text(), QStringLiteral("Import Events"));
    ASSERT_TRUE(footer->unpairButton()->isVisible());

    pairingWindow->button()->click();
    pump();
    EXPECT_EQ(service->state(), PairingState::paired); // "Done" leaves the link alone

    // The store is empty: the import sheet opens by itself and asks for the list.
    EventImportSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = window->findChild<EventImportSheet*>();
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(phoneAwaits(SyncMessageType::eventListRequest));
    EXPECT_EQ(sheet->phase(), EventImportFlow::Phase::loading);

    const EventListItem berlin = offered(QStringLiteral("Berlin Expo"), 2);
    const EventListItem lisbon = offered(QStringLiteral("Lisbon Summit"), 1);
    const EventListItem oslo = offered(QStringLiteral("Oslo Days"), 4);
    EventListResponsePayload list;
    list.items = { berlin, lisbon, oslo };
    ASSERT_TRUE(phone->sendEnvelope(*SyncEnvelope::make(SyncMessageType::eventListResponse, list)));
    ASSERT_TRUE(waitUntil([&] { return sheet->phase() == EventImportFlow::Phase::picking; }));
    const QList<QAbstractButton*> rows = sheet->eventRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(sheet->importButton()->isEnabled());
    for (QAbstractButton* row : rows)
        if (row->accessibleName() != oslo.name) row->click();
    EXPECT_EQ(sheet->selectedCountLabel()->text(), QStringLiteral("2 selected"));
    ASSERT_TRUE(sheet->importButton()->isEnabled());
    sheet->importButton()->click();
    EXPECT_EQ(sheet->phase(), EventImportFlow::Phase::importing);

    // The phone sends Berlin and withholds Lisbon.
    ASSERT_TRUE(waitUntil([&] { return snapshotsAsked().size() == 2; }));
    EXPECT_EQ(snapshotsAsked(), (QSet<QUuid>{ berlin.id, lisbon.id }));
    ASSERT_TRUE(phone->sendEnvelope(*SyncEnvelope::make(
        SyncMessageType::eventSnapshot,
        snapshotOf(berlin, { wireContact("Ann", "Lee", "Acme"), wireContact("Bob", "Ng", "Initech") }))));
    ASSERT_TRUE(waitUntil([&] { return sheet->progressLabel()->text() == QStringLiteral("Importing 1 of 2..."); }));

    // The import ends when Lisbon's deadline passes; the failure is named.
    ASSERT_TRUE(waitUntil([&] { return sheet->phase() == EventImportFlow::Phase::done; }, 5000));
    EXPECT_EQ(sheet->shownEventNames(), QStringList{ "Berlin Expo" });
    EXPECT_EQ(sheet->shownFailedNames(), QStringList{ "Lisbon Summit" });
    sheet->doneButton()->click();
    pump();
    EXPECT_FALSE(window->findChild<EventImportSheet*>() && window->findChild<EventImportSheet*>()->isVisible());
    EXPECT_TRUE(sync->availableEvents().isEmpty()); // the import state is cleared

    // The imported contacts are in the list pane.
    root->selection().setSelectedEvent(berlin.id);
    root->selection().setListMode(ListMode::Contacts);
    ASSERT_TRUE(waitUntil([&] { return showsText(root->listPane(), QStringLiteral("Ann Lee")); }));
    EXPECT_TRUE(showsText(root->listPane(), QStringLiteral("Bob Ng")));

    // Opening the pairing window again while paired draws a new code, starts
    // nothing and offers only "Done"; closing it leaves the link alone.
    auto* again = static_cast<PairingWindow*>(app->openPairingWindow());
    pump();
    EXPECT_EQ(service->state(), PairingState::paired);
    ASSERT_TRUE(again->qrImage());
    EXPECT_EQ(again->picture(), PairingWindowRules::Picture::qrCode);
    EXPECT_EQ(again->messageLine()->text(), QStringLiteral("Paired with Sam's iPhone"));
    EXPECT_FALSE(again->statusSpinnerShown());
    EXPECT_EQ(again->button()->text(), QStringLiteral("Done"));
    again->close();
    pump();
    EXPECT_EQ(service->state(), PairingState::paired);

    // And in the store file.
    phone.reset();
    app.reset();
    QString error;
    auto reopened = makeContainer(storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    const QList<Event*> events = reopened->mainContext()->fetch<Event>();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0]->id(), berlin.id);
    QStringList names;
    for (Contact* c : reopened->mainContext()->fetch<Contact>()) names.append(c->fullName());
    names.sort();
    EXPECT_EQ(names, (QStringList{ "Ann Lee", "Bob Ng" }));
}

TEST_F(PairAndImportTest, AnImportWhoseDataCannotBeReadFailsAtOnceWithTheReason)
{
    // The phone is bonded already and reconnects.
    MainWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(showAndReconnect(&window));

    // The empty store opens the import sheet by itself.
    EventImportSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = window->findChild<EventImportSheet*>();
        return sheet && sheet->isVisible();
    }));
    const EventListItem berlin = offered(QStringLiteral("Berlin Expo"), 1);
    const EventListItem lisbon = offered(QStringLiteral("Lisbon Summit"), 1);
    auto importOne = [&](const EventListItem& item) {
        ASSERT_TRUE(phoneAwaits(SyncMessageType::eventListRequest));
        EventListResponsePayload list;
        list.items = { berlin, lisbon };
        ASSERT_TRUE(phone->sendEnvelope(*SyncEnvelope::make(SyncMessageType::eventListResponse, list)));
        ASSERT_TRUE(waitUntil([&] { return sheet->phase() == EventImportFlow::Phase::picking; }));
        for (QAbstractButton* row : sheet->eventRows())
            if (row->accessibleName() == item.name) row->click();
        sheet->importButton()->click();
        ASSERT_EQ(sheet->phase(), EventImportFlow::Phase::importing);
        ASSERT_TRUE(phoneAwaits(SyncMessageType::eventSnapshotRequest));
    };
    // The failed phase follows the spoiled data, with the reason, and not
    // the two-minute deadline (the wait's cap only catches a hang).
    auto failsAtOnce = [&](const QString& expected) {
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(waitUntil([&] { return sheet->phase() == EventImportFlow::Phase::failed; }, 30000))
            << "still " << int(sheet->phase()) << " after " << clock.elapsed() << " ms";
        EXPECT_TRUE(sheet->failedReasonLabel()->isVisibleTo(sheet));
        EXPECT_EQ(sheet->failedReasonLabel()->text(), expected);
    };

    // A snapshot whose contact id is no UUID.
    importOne(berlin);
    EventSyncModel event;
    event.id = berlin.id;
    event.name = berlin.name;
    event.createdAt = QDateTime::currentDateTimeUtc();
    event.updatedAt = event.createdAt;
    const ContactSyncModel ann = wireContact("Ann", "Lee", "Acme");
    QByteArray bytes = *syncEncode(EventSnapshotPayload{ event, { ann }, std::nullopt });
    bytes.replace(SyncJson::quote(uuidText(ann.id)), "\"C0FFEE\"");
    ASSERT_TRUE(phone->sendEnvelope(SyncEnvelope::make(SyncMessageType::eventSnapshot, bytes)));
    failsAtOnce(QStringLiteral("The iPhone's data for Berlin Expo could not be read: contacts[0].id: not a UUID"));
    EXPECT_EQ(sheet->shownFailedNames(), QStringList{ "Berlin Expo" });

    // Try again with the other event; the link drops in the middle of its frame.
    sheet->retryButton()->click();
    importOne(lisbon);
    phone->sendRaw(peerlink::encodeFrameHeader(peerlink::FrameKind::data, 4096) + QByteArray(64, '{'));
    phone->close();
    failsAtOnce(QStringLiteral("The iPhone's data for Lisbon Summit could not be read: the connection to the iPhone was lost"));
    EXPECT_EQ(sheet->shownFailedNames(), QStringList{ "Lisbon Summit" });

    // Nothing of either reached the store.
    phone.reset();
    app.reset();
    QString error;
    auto reopened = makeContainer(storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    EXPECT_TRUE(reopened->mainContext()->fetch<Event>().isEmpty());
    EXPECT_TRUE(reopened->mainContext()->fetch<Contact>().isEmpty());
}

// Not part of the suite: the scripted phone on its own, for driving the
// built application by hand or from a desktop test tool. It connects to the
// application's link port (QM_PHONE_PORT), pairs with the QR text read off
// the pairing window (QM_PHONE_QR), then offers two events and sends each
// one's contacts when asked, until it is killed.
TEST(PhoneChild, DISABLED_PairAndServeUntilKilled)
{
    const quint16 port = quint16(qEnvironmentVariableIntValue("QM_PHONE_PORT"));
    const QString qr = qEnvironmentVariable("QM_PHONE_QR");
    if (port == 0 || qr.isEmpty()) GTEST_SKIP() << "needs QM_PHONE_PORT and QM_PHONE_QR";
    const EventListItem berlin = offered(QStringLiteral("Berlin Expo"), 2);
    const EventListItem lisbon = offered(QStringLiteral("Lisbon Summit"), 1);
    QHash<QUuid, QList<ContactSyncModel>> contacts;
    ContactSyncModel ann = wireContact("Ann", "Lee", "Acme");
    ann.title = QStringLiteral("Buyer");
    ann.email = QStringLiteral("ann@acme.example");
    ann.status = QStringLiteral("notMet");
    contacts[berlin.id] = { ann, wireContact("Bob", "Ng", "Initech") };
    contacts[lisbon.id] = { wireContact("Cara", "Diaz", "Globex") };

    test::TestPeer phone(phoneID);
    phone.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(phone.waitForConnected(10000));
    ASSERT_TRUE(phone.sendHandshake(qr, phoneName));
    ASSERT_TRUE(phone.waitForEnvelope(SyncMessageType::pairAck, 10000));
    std::printf("PAIRED\n");
    std::fflush(stdout);
    QObject::connect(&phone, &test::TestPeer::messageReceived, &phone, [&](const QByteArray& message) {
        const std::optional<SyncEnvelope> e = SyncEnvelope::decode(message);
        if (!e) return;
        if (e->type == SyncMessageType::eventListRequest) {
            EventListResponsePayload list;
            list.items = { berlin, lisbon };
            phone.sendEnvelope(*SyncEnvelope::make(SyncMessageType::eventListResponse, list));
        } else if (e->type == SyncMessageType::eventSnapshotRequest) {
            const auto asked = e->decodePayload<EventSnapshotRequestPayload>();
            if (!asked) return;
            const EventListItem& item = asked->eventID == berlin.id ? berlin : lisbon;
            EventSyncModel event;
            event.id = item.id;
            event.name = item.name;
            event.location = item.location;
            event.createdAt = QDateTime::currentDateTimeUtc();
            event.updatedAt = event.createdAt;
            phone.sendEnvelope(*SyncEnvelope::make(SyncMessageType::eventSnapshot,
                                                   EventSnapshotPayload{ event, contacts.value(item.id), std::nullopt }));
        }
        std::printf("GOT %s\n", message.left(80).constData());
        std::fflush(stdout);
    });
    QEventLoop().exec();
}

} // namespace

namespace {

// Import Events is opened from the sidebar and three fairs are ticked; the
// phone then sends snapshots of ten other fairs, which are stored while the
// sheet is open: the rows of the fairs still new stay as they were (ticked,
// focused, scrolled to), the stored ones move beneath, and the ticked ones
// import. The store file holds all of them afterwards.
TEST_F(PairAndImportTest, SnapshotsStoredWhileTheSheetIsOpenLeaveTheTicksScrollAndFocus)
{
    ModelContext* context = app->container().mainContext();
    context->insert(new Event(QUuid::createUuid(), QStringLiteral("Home Fair"), std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(context->save());
    MainWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(showAndReconnect(&window));
    pump();

    QAbstractButton* importEvents = window->root()->sidebar()->footer()->actionButton();
    ASSERT_EQ(importEvents->text(), QStringLiteral("Import Events"));
    importEvents->click();
    EventImportSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = window->findChild<EventImportSheet*>();
        return sheet && sheet->isVisible();
    }));
    ASSERT_TRUE(phoneAwaits(SyncMessageType::eventListRequest));
    QList<EventListItem> fairs;
    for (int i = 0; i < 40; ++i) fairs.append(offered(QStringLiteral("Fair %1").arg(i), 1));
    EventListResponsePayload list;
    list.items = fairs;
    ASSERT_TRUE(phone->sendEnvelope(*SyncEnvelope::make(SyncMessageType::eventListResponse, list)));
    ASSERT_TRUE(waitUntil([&] { return sheet->phase() == EventImportFlow::Phase::picking; }));
    pump();
    QList<QPointer<QAbstractButton>> rows;
    for (QAbstractButton* row : sheet->eventRows()) rows.append(row);
    ASSERT_EQ(rows.size(), 40);
    for (int i : { 0, 1, 5 }) rows[i]->click();
    rows[10]->setFocus();
    QScrollBar* scroll = sheet->findChild<QScrollArea*>()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 150);
    scroll->setValue(150);

    // The phone sends fairs 20 to 29; each is stored as it comes.
    for (int i = 20; i < 30; ++i)
        ASSERT_TRUE(phone->sendEnvelope(*SyncEnvelope::make(SyncMessageType::eventSnapshot,
                                                            snapshotOf(fairs[i], { wireContact(QStringLiteral("Sent%1").arg(i), "Lee", "Acme") }))));
    ASSERT_TRUE(waitUntil([&] {
        int stored = 0;
        for (QAbstractButton* row : sheet->eventRows()) stored += row->isEnabled() ? 0 : 1;
        return stored == 10;
    }, 10'000));
    pump();
    const QList<QAbstractButton*> now = sheet->eventRows();
    ASSERT_EQ(now.size(), 40);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const bool stored = i >= 20 && i < 30;
        EXPECT_EQ(rows[i].isNull(), stored); // the other rows are the same widgets
        if (!stored && rows[i]) {
            EXPECT_EQ(rows[i]->isChecked(), i == 0 || i == 1 || i == 5);
        }
    }
    for (int i = 30; i < 40; ++i) EXPECT_EQ(now[i]->accessibleName(), fairs[i - 10].name);
    EXPECT_EQ(sheet->selectedCountLabel()->text(), QStringLiteral("3 selected"));
    EXPECT_TRUE(rows[10] && sheet->focusWidget() == rows[10].data());
    EXPECT_EQ(scroll->value(), 150);

    // The ticked fairs import.
    sheet->importButton()->click();
    ASSERT_TRUE(waitUntil([&] { return snapshotsAsked().size() == 3; }));
    EXPECT_EQ(snapshotsAsked(), (QSet<QUuid>{ fairs[0].id, fairs[1].id, fairs[5].id }));
    for (int i : { 0, 1, 5 })
        ASSERT_TRUE(phone->sendEnvelope(*SyncEnvelope::make(SyncMessageType::eventSnapshot,
                                                            snapshotOf(fairs[i], { wireContact(QStringLiteral("Asked%1").arg(i), "Lee", "Acme") }))));
    ASSERT_TRUE(waitUntil([&] { return sheet->phase() == EventImportFlow::Phase::done; }, 10'000));
    sheet->doneButton()->click();
    pump();

    phone.reset();
    app.reset();
    QString error;
    auto reopened = makeContainer(storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    QStringList events;
    for (Event* e : reopened->mainContext()->fetch<Event>()) events.append(e->name());
    events.sort();
    QStringList expected{ "Home Fair", "Fair 0", "Fair 1", "Fair 5" };
    for (int i = 20; i < 30; ++i) expected.append(QStringLiteral("Fair %1").arg(i));
    expected.sort();
    EXPECT_EQ(events, expected);
    QStringList contacts;
    for (Contact* c : reopened->mainContext()->fetch<Contact>()) contacts.append(c->firstName());
    EXPECT_EQ(contacts.size(), 13);
    EXPECT_TRUE(contacts.contains(QStringLiteral("Sent27")));
    EXPECT_TRUE(contacts.contains(QStringLiteral("Asked5")));
}

} // namespace
