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
#include "mcp/MCPToolHandlers.h"
#include "platform/UuidText.h"
#include "sync/SyncModelConversion.h"
#include "../ServicedWindow.h"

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

using ContactRoad = ServicedWindow;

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

namespace {

// What the test compares across a road: every contact's texts.
QStringList contactTexts(ModelContext* ctx)
{
    QStringList out;
    for (Contact* c : ctx->fetch<Contact>())
        out.append(c->fullName() + QLatin1Char('|') + c->company() + QLatin1Char('|') + c->title().value_or(QString()) +
                   QLatin1Char('|') + c->email().value_or(QString()));
    out.sort();
    return out;
}

enum Chip { Favorites = 0, NotMet = 3 };

// One way for Bob's row to leave the list while he is selected.
struct RemovalRoad {
    const char* name;
    bool allNotMet;          // every contact starts not met
    QList<int> favourites;   // of Ann, Bob and Zoe
    std::optional<int> chip; // turned on before Bob is chosen
    std::function<void(ContactRoad&, ContactListView*, ContactDetailView*)> removeBob;
};

void PrintTo(const RemovalRoad& road, std::ostream* os) { *os << road.name; }

struct SelectedRowLeaves : ContactRoad, ::testing::WithParamInterface<RemovalRoad> {};

const RemovalRoad removalRoads[] = {
    { "chip", false, { 0, 2 }, std::nullopt,
      [](ContactRoad&, ContactListView* list, ContactDetailView*) { list->chipBar()->chips()[Favorites]->click(); } },
    { "search", false, {}, std::nullopt,
      [](ContactRoad&, ContactListView* list, ContactDetailView*) {
          list->searchField()->setFocus();
          type(list->searchField(), QStringLiteral("acm"));
      } },
    { "markedMetWhileNotMetIsOn", true, {}, NotMet,
      [](ContactRoad&, ContactListView*, ContactDetailView* detail) {
          detail->meeting()->header()->editButton()->click();
          detail->meeting()->statusButton()->click();
      } },
    { "starredOffWhileFavoritesIsOn", false, { 0, 1, 2 }, Favorites,
      [](ContactRoad&, ContactListView* list, ContactDetailView*) {
          QListView* view = list->list();
          const QModelIndex bobRow = list->model()->index(1, 0);
          click(view->viewport(), ContactRowDelegate::starRect(view->visualRect(bobRow)).center());
      } },
    { "metOnThePhoneWhileNotMetIsOn", true, {}, NotMet,
      [](ContactRoad& t, ContactListView*, ContactDetailView*) {
          t.pairPhone();
          ContactSyncModel wire = makeContactSyncModel(t.store.bob);
          wire.status = QStringLiteral("met");
          const auto env = SyncEnvelope::make(SyncMessageType::deltaContact,
                                              DeltaContactPayload{ t.store.summit->id(), wire, "Sam", "dev" });
          ASSERT_TRUE(env);
          ASSERT_TRUE(t.phone->sendEnvelope(*env));
      } },
    { "metThroughAnMcpToolWhileNotMetIsOn", true, {}, NotMet,
      [](ContactRoad& t, ContactListView*, ContactDetailView*) {
          MCPToolHandlers tools(&t.app->container());
          const MCPToolCallResult r = tools.callTool(
              QStringLiteral("update_contact_status"),
              JSONValue(JSONValue::Object{ { QStringLiteral("contact_id"), JSONValue(uuidText(t.store.bob->id())) },
                                           { QStringLiteral("status"), JSONValue(QStringLiteral("met")) } }));
          ASSERT_FALSE(r.isError) << qPrintable(r.text);
      } },
};

} // namespace

// The selected contact's row leaves the list while the user edits his title:
// the window keeps him selected, the list selects no neighbour, and the next
// keystroke lands in his record only.
TEST_P(SelectedRowLeaves, SelectionAndEveryRecordStay)
{
    const RemovalRoad& road = GetParam();
    Contact* people[] = { store.ann, store.bob, store.zoe };
    const char* titles[] = { "CEO", "CTO", "CFO" };
    for (int i = 0; i < 3; ++i) {
        people[i]->setTitle(QString::fromLatin1(titles[i]));
        people[i]->setIsFavorite(road.favourites.contains(i));
        if (road.allNotMet) people[i]->setStatusValue(Contact::MeetingStatus::notMet);
    }
    ASSERT_TRUE(store.context()->save());
    const QString path = store.storePath();
    const QUuid bobID = store.bob->id(), summitID = store.summit->id();
    openWithServices();
    ASSERT_TRUE(syncService);
    QApplication::setActiveWindow(window);

    root->selection().setSelectedEvent(summitID);
    root->selection().setListMode(ListMode::Contacts);
    pump();
    auto* list = qobject_cast<ContactListView*>(root->listPane()->contentWidget());
    ASSERT_TRUE(list);
    if (road.chip) list->chipBar()->chips()[*road.chip]->click();
    ASSERT_EQ(list->model()->rowOf(store.bob), 1);

    // Bob is chosen by a click on his row; his title is being edited.
    QListView* view = list->list();
    click(view->viewport(), view->visualRect(list->model()->index(1, 0)).center() - QPoint(150, 0));
    pump();
    ASSERT_EQ(root->selection().selectedContact(), bobID);
    auto* detail = qobject_cast<ContactDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(detail);
    detail->identity()->header()->editButton()->click();
    QLineEdit* title = detail->identity()->editorOf(3);
    title->setFocus();
    ASSERT_TRUE(title->hasFocus());
    const QStringList before = contactTexts(store.context());

    road.removeBob(*this, list, detail);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowOf(store.bob) < 0; }, 5000));
    pump();
    EXPECT_EQ(root->selection().selectedContact(), bobID);
    EXPECT_EQ(detail->contact(), store.bob);
    EXPECT_FALSE(view->selectionModel()->hasSelection());
    EXPECT_EQ(contactTexts(store.context()), before);

    // The next keystroke in the title goes to Bob, and to no one else.
    title->setFocus();
    title->end(false);
    type(title, QStringLiteral("!"));
    pump();
    EXPECT_EQ(store.bob->title(), QStringLiteral("CTO!"));
    EXPECT_EQ(store.ann->title(), QStringLiteral("CEO"));
    EXPECT_EQ(store.zoe->title(), QStringLiteral("CFO"));

    // And so it stands in the file.
    ASSERT_TRUE(app->container().mainContext()->save());
    phone.reset();
    app.reset();
    QString error;
    auto again = makeContainer(path, &error);
    ASSERT_TRUE(again) << qPrintable(error);
    QStringList titlesNow;
    for (Contact* c : again->mainContext()->fetch<Contact>())
        if (c->event() && c->event()->id() == summitID)
            titlesNow.append(c->firstName() + QLatin1Char('=') + c->title().value_or(QString()));
    titlesNow.sort();
    EXPECT_EQ(titlesNow,
              QStringList({ QStringLiteral("Ann=CEO"), QStringLiteral("Zoe=CFO"), QStringLiteral("bob=CTO!") }));
}

INSTANTIATE_TEST_SUITE_P(Roads, SelectedRowLeaves, ::testing::ValuesIn(removalRoads),
                         [](const ::testing::TestParamInfo<RemovalRoad>& info) { return info.param.name; });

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
