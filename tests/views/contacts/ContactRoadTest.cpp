// A user's road through the contact views of the real main window on a real
// store file, with the real pairing and sync services and the scripted phone
// paired over loopback: choose an event, filter, search, open a contact, edit
// a field and a note, star a contact, push it to the phone; then reopen the
// file and find every change.
#include "views/contacts/ContactDetailView.h"
#include "views/contacts/ContactDocumentsSection.h"
#include "views/contacts/ContactHeaderCard.h"
#include "views/contacts/ContactIdentitySection.h"
#include "views/contacts/ContactListView.h"
#include "views/contacts/ContactMeetingSection.h"
#include "views/contacts/ContactRowDelegate.h"
#include "views/contacts/ContactSectionHeader.h"
#include "views/contacts/FilterChipBar.h"
#include "views/handles/PairingServiceControl.h"
#include "views/handles/SyncServiceControl.h"
#include "views/kit/AutoSizingTextEditor.h"
#include "views/kit/LiveListModel.h"
#include "views/main/DetailPane.h"
#include "views/main/ListPane.h"
#include "views/main/StoreWindowData.h"
#include "views/main/WindowSelection.h"
#include "model/CaptureMedia.h"
#include "model/ContactNote.h"
#include "peer/MediaBlobPayload.h"
#include "platform/MediaFolders.h"
#include "peer/DeltaContactPayload.h"
#include "peer/PairingService.h"
#include "sync/SyncService.h"
#include "sync/SyncServiceHarness.h"
#include "support/LoopbackAvahi.h"
#include "support/TestPeer.h"
#include "views/contacts/ContactInput.h"
#include "../WindowFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>

using namespace qm;
using namespace qmtest;

namespace {

struct ContactRoad : WindowFixture {
    QTemporaryDir journalDir;
    PairingService* pairingService = nullptr;
    SyncService* syncService = nullptr;
    std::unique_ptr<test::TestPeer> phone;

    void SetUp() override
    {
        test::LoopbackAvahi::useProcessSystemBus(); // nothing reaches a real system bus
        WindowFixture::SetUp();
    }
    void TearDown() override
    {
        phone.reset();
        WindowFixture::TearDown();
        pump(20);
    }

    // As WindowFixture::open, with the pairing and sync services of the
    // application listening on loopback only.
    void openWithServices()
    {
        QuillmereMacApp::Parts parts;
        parts.settings = settings.get();
        auto service = std::make_unique<PairingService>(test::loopbackLinkOptions());
        pairingService = service.get();
        parts.pairing = std::make_unique<PairingServiceControl>(std::move(service));
        parts.container = std::move(store.container);
        parts.mcpFactory = [this] { return std::make_unique<FakeMcp>(&mcpLog); };
        parts.makeSync = [this](PairingControl& pairing, ModelContainer& container) -> std::unique_ptr<SyncControl> {
            auto s = std::make_unique<SyncService>(static_cast<PairingServiceControl&>(pairing).service(), container,
                                                   nullptr, journalDir.path());
            s->setPushResetMsec(300); // the result shows briefly, then the button is offered again
            syncService = s.get();
            return std::make_unique<SyncServiceControl>(std::move(s));
        };
        app = std::make_unique<QuillmereMacApp>(std::move(parts));
        window = app->showMainWindow();
        root = window->root();
        pump();
    }

    // The phone reads the pairing text the Mac offers and pairs with it.
    void pairPhone()
    {
        pairingService->startAdvertising();
        ASSERT_TRUE(waitUntil([&] { return pairingService->qrPayloadString() && pairingService->advertiser(); }));
        phone = std::make_unique<test::TestPeer>(QStringLiteral("6F1C2B3A-0000-4000-8000-0000000000C1"));
        phone->connectToHost(QHostAddress::LocalHost, pairingService->advertiser()->serverPort());
        ASSERT_TRUE(phone->waitForConnected());
        ASSERT_TRUE(phone->sendHandshake(*pairingService->qrPayloadString(), QStringLiteral("Sam's iPhone")));
        ASSERT_TRUE(waitUntil([&] { return pairingService->state() == PairingState::paired; }, 5000));
        ASSERT_TRUE(phone->waitForEnvelope(SyncMessageType::pairAck));
        ASSERT_TRUE(phone->bondKey());
    }
};

} // namespace

TEST_F(ContactRoad, FilterSearchEditStarPushAndReopen)
{
    // A note to edit: the summary of the meeting with Zoe.
    store.zoe->setAiSummary(QStringLiteral("Met at the booth."));
    store.context()->save();
    const QString path = store.storePath();
    const QUuid zoeID = store.zoe->id(), annID = store.ann->id();
    openWithServices();
    ASSERT_TRUE(syncService);
    pairPhone();
    if (HasFatalFailure()) return;

    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Contacts);
    pump();
    auto* list = qobject_cast<ContactListView*>(root->listPane()->contentWidget());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->countLabel()->text(), QStringLiteral("3 of 3"));

    // Filter to met contacts (all three), then search for the company.
    list->chipBar()->chips()[2]->click();
    EXPECT_EQ(list->shownContacts().size(), 3);
    list->searchField()->setText(QStringLiteral("ACME"));
    pump();
    ASSERT_EQ(list->shownContacts().size(), 2);
    EXPECT_EQ(list->countLabel()->text(), QStringLiteral("2 of 3"));

    // Star Ann from her row's star, then open Zoe with a click on her row.
    QListView* view = list->list();
    const int annRow = list->model()->rowOf(store.ann);
    const int zoeRow = list->model()->rowOf(store.zoe);
    ASSERT_GE(annRow, 0);
    ASSERT_GE(zoeRow, 0);
    click(view->viewport(), ContactRowDelegate::starRect(view->visualRect(list->model()->index(annRow, 0))).center());
    EXPECT_TRUE(store.ann->isFavorite());
    click(view->viewport(), view->visualRect(list->model()->index(zoeRow, 0)).center() - QPoint(150, 0));
    pump();
    EXPECT_EQ(root->selection().selectedContact(), zoeID);
    auto* detail = qobject_cast<ContactDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->contact(), store.zoe);

    // Edit a field (the title) and the meeting note (the summary).
    detail->identity()->header()->editButton()->click();
    QLineEdit* title = detail->identity()->editorOf(3);
    title->setFocus();
    type(title, QStringLiteral("VP Sales"));
    detail->meeting()->header()->editButton()->click();
    AutoSizingTextEditor* summary = detail->meeting()->summaryEditor();
    ASSERT_FALSE(summary->isHidden());
    summary->setFocus();
    summary->moveCursor(QTextCursor::End);
    type(summary, QStringLiteral(" Wants a demo."));
    pump();
    EXPECT_EQ(detail->header()->subtitleLabel()->text(), QStringLiteral("VP Sales at Acme "));
    EXPECT_EQ(title->text(), QStringLiteral("VP Sales"));

    // Push Zoe to the phone: the button reads "Pushed" for a moment and is
    // offered again after; the phone gets her, signed, with the new title
    // and summary.
    QPushButton* push = detail->header()->pushButton();
    EXPECT_EQ(push->text(), QStringLiteral("Push to iPhone"));
    push->click();
    EXPECT_EQ(push->text(), QStringLiteral("Pushed"));
    EXPECT_EQ(push->accessibleName(), QStringLiteral("Pushed"));
    EXPECT_FALSE(push->isEnabled());
    const std::optional<SyncEnvelope> sent = phone->waitForEnvelope(SyncMessageType::deltaContact);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->hasValidHmac(*phone->bondKey()));
    const std::optional<DeltaContactPayload> delta = sent->decodePayload<DeltaContactPayload>();
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->eventID, store.summit->id());
    EXPECT_EQ(delta->contact.id, zoeID);
    EXPECT_EQ(delta->contact.title, QStringLiteral("VP Sales"));
    EXPECT_EQ(delta->contact.aiSummary, QStringLiteral("Met at the booth. Wants a demo."));
    EXPECT_TRUE(waitUntil([&] { return push->isEnabled(); }));
    EXPECT_EQ(push->text(), QStringLiteral("Push to iPhone"));

    // The automatic save writes it all; reopen the file.
    ASSERT_TRUE(waitUntil([&] { return !app->container().mainContext()->hasChanges(); }, 4000));
    phone.reset();
    app.reset();
    QString error;
    auto again = makeContainer(path, &error);
    ASSERT_TRUE(again) << qPrintable(error);
    StoreWindowData data(again->mainContext());
    Contact* zoe = data.contact(zoeID);
    Contact* ann = data.contact(annID);
    ASSERT_TRUE(zoe && ann);
    EXPECT_EQ(zoe->title(), QStringLiteral("VP Sales"));
    EXPECT_EQ(zoe->aiSummary(), QStringLiteral("Met at the booth. Wants a demo."));
    EXPECT_TRUE(ann->isFavorite());
    EXPECT_FALSE(zoe->isFavorite());
}

// A capture whose image is not on this Mac yet shows the placeholder; when
// the phone sends the image, the open detail shows the thumbnail at once.
TEST_F(ContactRoad, ACaptureImageThatArrivesShowsItsThumbnailAtOnce)
{
    auto* card = new CaptureMedia(store.ann, QDateTime::currentDateTimeUtc(), CaptureMedia::CaptureType::businessCard,
                                  QStringLiteral("card-ann.png"));
    store.context()->insert(card);
    ASSERT_TRUE(store.context()->save());
    const QString path = store.storePath();
    const QUuid eventID = store.summit->id();
    struct Cleanup {
        QUuid id;
        ~Cleanup() { deleteEventMediaFolder(id); }
    } cleanup{ eventID };
    deleteEventMediaFolder(eventID);
    openWithServices();
    pairPhone();
    if (HasFatalFailure()) return;

    root->selection().setSelectedEvent(eventID);
    root->selection().setListMode(ListMode::Contacts);
    root->selection().setSelectedContact(store.ann->id());
    pump();
    auto* detail = qobject_cast<ContactDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(detail);
    auto thumbnailColor = [&] {
        const QList<QWidget*>& rows = detail->documents()->rows();
        if (rows.size() != 1) return QColor();
        for (QLabel* label : rows.first()->findChildren<QLabel*>())
            if (!label->pixmap().isNull() && label->size() == QSize(48, 48))
                return QColor(label->pixmap().toImage().pixel(24, 24));
        return QColor();
    };
    ASSERT_TRUE(thumbnailColor().isValid());
    EXPECT_NE(thumbnailColor(), QColor(Qt::red)); // the placeholder

    // The phone sends the image for the capture that is already stored.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    MediaBlobPayload blob;
    blob.eventID = eventID;
    blob.contactSyncID = store.ann->syncID();
    blob.fileName = QStringLiteral("card-ann.png");
    blob.imageData = png;
    blob.mimeType = QStringLiteral("image/png");
    blob.captureType = QStringLiteral("businessCard");
    blob.capturedAt = card->capturedAt();
    ASSERT_TRUE(phone->sendEnvelope(*SyncEnvelope::make(SyncMessageType::mediaBlob, blob)));
    ASSERT_TRUE(waitUntil([&] { return thumbnailColor() == QColor(Qt::red); }, 3000));
    EXPECT_EQ(detail->contact(), store.ann); // nothing else moved
    EXPECT_EQ(root->selection().selectedContact(), store.ann->id());

    // Still one capture of Ann in the file.
    const QUuid annID = store.ann->id();
    phone.reset();
    app.reset();
    QString error;
    auto again = makeContainer(path, &error);
    ASSERT_TRUE(again) << qPrintable(error);
    StoreWindowData data(again->mainContext());
    ASSERT_TRUE(data.contact(annID));
    EXPECT_EQ(data.contact(annID)->captures().size(), 1);
}
