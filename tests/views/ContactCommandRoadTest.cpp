// A user's road through the real main window on a real store file while
// another program has taken the contacts away for a while: the commands
// given meanwhile (the met toggle of a met contact, Mark as Met on several
// contacts) are refused whole and said so, never decided from a failed read
// nor stored later; the contact detail says it could not be read rather than
// showing blanks, and shows the stored contact again by itself once the
// store reads; a command given then is stored, and the store reopened holds
// every meeting time as it was.
#include "app/MainWindow.h"
#include "model/CaptureMedia.h"
#include "views/companies/CompanyDetailView.h"
#include "views/companies/DetailRowButton.h"
#include "views/contacts/CapturePreviewSheet.h"
#include "views/contacts/ContactDocumentsSection.h"
#include "views/companies/DetailReadState.h"
#include "views/contacts/ContactDetailView.h"
#include "views/contacts/ContactIdentitySection.h"
#include "views/contacts/ContactListView.h"
#include "views/contacts/ContactMeetingSection.h"
#include "views/contacts/ContactRowDelegate.h"
#include "views/contacts/ContactTeamSection.h"
#include "views/contacts/ContactSectionHeader.h"
#include "views/kit/AutoSizingTextEditor.h"
#include "views/kit/LiveListModel.h"
#include "views/kit/QMEmptyState.h"
#include "views/kit/RatingControl.h"
#include "views/main/DetailPane.h"
#include "views/main/ListPane.h"
#include "views/main/StoreNotice.h"
#include "views/main/WindowSelection.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <sqlite3.h>

using namespace qm;
using namespace qmtest;

namespace {

// SQL run on the store file by another program while the window has it open.
bool runAsAnotherProgram(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
                    sqlite3_busy_timeout(db, 10000) == SQLITE_OK &&
                    sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

struct ContactCommandRoad : WindowFixture {
    QString path;
    QUuid summitID, annID, bobID, zoeID;
    QDateTime annMetAt = StoreFixture::day(2026, 11, 10);
    QStringList away; // tables taken away now

    void SetUp() override
    {
        WindowFixture::SetUp();
        path = store.storePath();
        summitID = store.summit->id();
        annID = store.ann->id();
        bobID = store.bob->id();
        zoeID = store.zoe->id();
        store.ann->setMetAt(annMetAt);
        store.ctx->insert(new CaptureMedia(store.ann, annMetAt, CaptureMedia::CaptureType::businessCard,
                                           QStringLiteral("card.png")));
        store.bob->setStatusValue(Contact::MeetingStatus::notMet);
        // The window reads what the file holds.
        QString error;
        ASSERT_TRUE(store.reopenFromFile(&error)) << qPrintable(error);
    }
    void TearDown() override
    {
        putContactsBack();
        WindowFixture::TearDown();
    }

    // Another program renames the contacts' table: every read of a contact
    // that reaches the file fails. No contact's values are held in memory
    // then, only the list of the event's contacts.
    void takeContactsAway()
    {
        store.ctx->dropUnusedValues();
        store.ctx->dropUnusedValues();
        Event* summit = store.ctx->find<Event>(summitID);
        ASSERT_TRUE(summit);
        ASSERT_EQ(summit->contacts().size(), 3);
        takeAway(Contact::entity().name);
    }
    void takeAway(const QString& table)
    {
        ASSERT_TRUE(runAsAnotherProgram(path, QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1Away\"").arg(table)));
        away << table;
    }
    void putContactsBack()
    {
        for (const QString& table : std::as_const(away))
            EXPECT_TRUE(runAsAnotherProgram(path, QStringLiteral("ALTER TABLE \"%1Away\" RENAME TO \"%1\"").arg(table)));
        away.clear();
    }

    ContactListView* contactList() const { return qobject_cast<ContactListView*>(root->listPane()->contentWidget()); }
    ContactDetailView* contactDetail() const
    {
        return qobject_cast<ContactDetailView*>(root->detailPane()->detailView());
    }
    // A click on the contact's row, with Control to choose it for the bar.
    void clickRow(const QUuid& id, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        ContactListView* list = contactList();
        ASSERT_TRUE(list);
        const int row = rowOf(id);
        ASSERT_GE(row, 0);
        QListView* view = list->list();
        clickAt(view->viewport(), view->visualRect(list->model()->index(row, 0)).center() - QPoint(100, 0), modifiers);
        pump();
    }
    // The window on the summit's contacts, Ann opened and her meeting card
    // in edit mode.
    void openAnnForEditing()
    {
        open();
        root->selection().setSelectedEvent(summitID);
        root->selection().setListMode(ListMode::Contacts);
        pump();
        ASSERT_TRUE(waitUntil([&] { return contactList() && contactList()->shownContacts().size() == 3; }));
        clickRow(annID);
        ASSERT_TRUE(waitUntil([&] { return detailShows(annID); }));
        contactDetail()->meeting()->header()->editButton()->click();
    }
    bool detailShows(const QUuid& id) const
    {
        ContactDetailView* d = contactDetail();
        return d && d->contact() && d->contact()->id() == id && !d->readState().unread();
    }
    QString notice() const { return window->storeNotice()->text(); }
    // The store file opened anew once the window is gone: Ann and Bob as
    // it holds them.
    void reopenStore(std::unique_ptr<ModelContainer>& reopened, Contact*& ann, Contact*& bob)
    {
        QString error;
        reopened = makeContainer(path, &error);
        ASSERT_TRUE(reopened) << qPrintable(error);
        ann = reopened->mainContext()->find<Contact>(annID);
        bob = reopened->mainContext()->find<Contact>(bobID);
        ASSERT_TRUE(ann && bob);
    }
    // The row of the contact in the list (-1: none).
    int rowOf(const QUuid& id) const
    {
        const QList<Contact*> shown = contactList()->shownContacts();
        for (int i = 0; i < shown.size(); ++i)
            if (shown[i]->id() == id) return i;
        return -1;
    }
    // A press and release of the left button at a point of w.
    static void clickAt(QWidget* w, const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF global = w->mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(w, &release);
    }
};

TEST_F(ContactCommandRoad, CommandsGivenWhileTheContactsCannotBeReadAreRefusedAndTheDetailReadsAgain)
{
    // Ann, met, opened and her meeting card in edit mode.
    openAnnForEditing();
    ContactDetailView* detail = contactDetail();
    QPushButton* metToggle = detail->meeting()->statusButton();
    ASSERT_TRUE(metToggle->isEnabled());
    ASSERT_TRUE(metToggle->isChecked());

    QWidget* summary = detail->meeting()->summaryEditor();
    summary->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == summary; }));

    takeContactsAway();
    // The toggle meant to un-meet Ann is refused whole, and springs back.
    metToggle->click();
    pump();
    EXPECT_TRUE(notice().contains(QStringLiteral("\u201CMark as Not Met\u201D was not done"))) << notice().toStdString();
    EXPECT_TRUE(metToggle->isChecked());
    // Shown again meanwhile, Ann could not be read: what was shown stays,
    // marked as not current and offered for no edit.
    ASSERT_TRUE(waitUntil([&] { return detail->readState().unread(); }));
    EXPECT_TRUE(detail->readState().failure().line()->isVisible());
    EXPECT_TRUE(detail->scrollArea()->isVisible());
    EXPECT_FALSE(metToggle->isEnabled());
    EXPECT_TRUE(metToggle->isChecked());
    putContactsBack();
    // Read again by itself, with the focus back where it was.
    ASSERT_TRUE(waitUntil([&] { return !store.ctx->isRetrying() && detailShows(annID); }, 10'000));
    EXPECT_FALSE(detail->readState().failure().line()->isVisible());
    EXPECT_TRUE(metToggle->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), summary);

    takeContactsAway();
    // Mark as Met on Ann, met already, and Bob: refused, the two stay chosen.
    clickRow(annID, Qt::ControlModifier);
    clickRow(bobID, Qt::ControlModifier);
    ASSERT_EQ(contactList()->chosenIDs(), (QSet<QUuid>{ annID, bobID }));
    contactList()->markAsMetButton()->click();
    pump();
    EXPECT_TRUE(notice().contains(QStringLiteral("\u201CMark as Met\u201D was not done"))) << notice().toStdString();
    EXPECT_EQ(contactList()->chosenIDs(), (QSet<QUuid>{ annID, bobID }));
    contactList()->clearChosenButton()->click();

    // Zoe, opened now, could not be read: the detail says so in place of
    // her sections, offering no blank name and no edit.
    clickRow(zoeID);
    ASSERT_TRUE(waitUntil([&] { return detail->contact() && detail->contact()->id() == zoeID; }));
    EXPECT_TRUE(detail->readState().unread());
    ASSERT_TRUE(detail->readState().failure().state());
    EXPECT_TRUE(detail->readState().failure().state()->isVisible());
    EXPECT_TRUE(detail->readState().failure().state()->messageLabel()->text().contains(QLatin1String("no such table")));
    EXPECT_FALSE(detail->scrollArea()->isVisible());

    // Once the store reads, she is shown by herself, and editable again.
    putContactsBack();
    ASSERT_TRUE(waitUntil([&] { return detailShows(zoeID); }, 10'000));
    EXPECT_TRUE(detail->scrollArea()->isVisible());
    EXPECT_TRUE(detail->scrollArea()->isEnabled());
    EXPECT_EQ(detail->identity()->shownValue(0), QStringLiteral("Zoe"));

    // Given again, the toggle un-meets Ann; the notice's line goes.
    clickRow(annID);
    ASSERT_TRUE(waitUntil([&] { return detailShows(annID); }));
    ASSERT_TRUE(metToggle->isChecked());
    metToggle->click();
    ASSERT_TRUE(waitUntil([&] { return !metToggle->isChecked(); }));
    EXPECT_FALSE(notice().contains(QLatin1String("was not done"))) << notice().toStdString();

    // Reopened, the store holds what was stored and nothing refused.
    app.reset();
    std::unique_ptr<ModelContainer> reopened;
    Contact* ann = nullptr;
    Contact* bob = nullptr;
    ASSERT_NO_FATAL_FAILURE(reopenStore(reopened, ann, bob));
    EXPECT_EQ(ann->statusValue(), Contact::MeetingStatus::notMet);
    EXPECT_EQ(ann->metAt(), std::optional<QDateTime>(annMetAt));
    EXPECT_EQ(bob->statusValue(), Contact::MeetingStatus::notMet);
    EXPECT_EQ(bob->metAt(), std::nullopt);
}

// The company detail and the capture preview, asked for while what they
// show cannot be read, say so (no blank heading, no "Image not available")
// and show the stored data by themselves once the store reads.
TEST_F(ContactCommandRoad, TheCompanyDetailAndTheCapturePreviewSayTheyCouldNotBeReadAndReadAgain)
{
    open();
    root->selection().setSelectedEvent(summitID);
    root->selection().setListMode(ListMode::Contacts);
    pump();
    clickRow(annID);
    ASSERT_TRUE(waitUntil([&] { return detailShows(annID); }));
    ContactDetailView* detail = contactDetail();
    ASSERT_EQ(detail->documents()->rows().size(), 1);

    store.ctx->dropUnusedValues();
    store.ctx->dropUnusedValues();
    takeAway(CaptureMedia::entity().name);
    static_cast<QPushButton*>(detail->documents()->rows()[0])->click();
    CapturePreviewSheet* sheet = detail->previewSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->showsUnread());
    EXPECT_TRUE(sheet->saveButton()->isHidden());
    EXPECT_FALSE(sheet->extractedTextLabel()->isVisible());
    putContactsBack();
    ASSERT_TRUE(waitUntil([&] { return !sheet->showsUnread(); }, 10'000));
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Businesscard"));
    sheet->close();

    // Beta Labs, opened while the contacts cannot be read.
    root->selection().setListMode(ListMode::Companies);
    pump();
    takeContactsAway();
    root->selection().setSelectedCompany(QStringLiteral("Beta Labs"));
    pump();
    auto* company = qobject_cast<CompanyDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(company);
    EXPECT_TRUE(company->readState().unread());
    ASSERT_TRUE(company->readState().failure().state());
    EXPECT_TRUE(company->readState().failure().state()->isVisible());
    EXPECT_FALSE(company->contactsCard()->isVisible());

    putContactsBack();
    ASSERT_TRUE(waitUntil([&] { return !company->readState().unread(); }, 10'000));
    EXPECT_FALSE(company->readState().failure().state()->isVisible());
    ASSERT_EQ(company->contactRows().size(), 1);
    EXPECT_EQ(company->contactRows()[0]->accessibleName(), QStringLiteral("bob Stone"));
    EXPECT_TRUE(company->contactsCard()->isVisible());
}

// Each command on a contact given while the contacts cannot be read: told
// refused in the window, and nothing of it stored later, by the automatic
// save or at quitting.
struct RefusedCommand {
    const char* name; // as the notice names it
    std::function<void(ContactCommandRoad&)> give;
};

void PrintTo(const RefusedCommand& c, std::ostream* os) { *os << c.name; }

class RefusedContactCommand : public ContactCommandRoad, public ::testing::WithParamInterface<RefusedCommand> {};

const RefusedCommand refusedCommands[] = {
    { "Rate 5 Stars",
      [](ContactCommandRoad& t) {
          RatingControl* stars = t.contactDetail()->meeting()->rating();
          ContactCommandRoad::clickAt(stars, stars->starRect(5).center().toPoint());
          EXPECT_EQ(stars->rating(), std::nullopt); // springs back
      } },
    { "Set Owner to Me (Sam L.)",
      [](ContactCommandRoad& t) {
          QComboBox* picker = t.contactDetail()->team()->ownerPicker();
          ASSERT_EQ(picker->currentIndex(), 0);
          QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
          QApplication::sendEvent(picker, &down);
          pump();
          EXPECT_EQ(picker->currentIndex(), 0); // springs back
      } },
    { "Favorite",
      [](ContactCommandRoad& t) {
          QListView* view = t.contactList()->list();
          const int row = t.rowOf(t.annID);
          ASSERT_GE(row, 0);
          ContactCommandRoad::clickAt(view->viewport(),
                                      ContactRowDelegate::starRect(view->visualRect(t.contactList()->model()->index(row, 0)))
                                          .center());
      } },
    { "Mark as Target",
      [](ContactCommandRoad& t) {
          t.clickRow(t.annID, Qt::ControlModifier);
          t.clickRow(t.bobID, Qt::ControlModifier);
          t.contactList()->markAsTargetButton()->click();
      } },
};

TEST_P(RefusedContactCommand, IsToldRefusedAndNeverStoredLater)
{
    settings->setDisplayName(QStringLiteral("Sam Lee"));
    openAnnForEditing();

    takeContactsAway();
    GetParam().give(*this);
    pump();
    EXPECT_TRUE(notice().contains(QStringLiteral("\u201C%1\u201D was not done").arg(QString::fromUtf8(GetParam().name))))
        << notice().toStdString();
    putContactsBack();
    ASSERT_TRUE(waitUntil([&] { return !store.ctx->isRetrying() && !store.ctx->hasChanges(); }, 10'000));

    app.reset();
    std::unique_ptr<ModelContainer> reopened;
    Contact* ann = nullptr;
    Contact* bob = nullptr;
    ASSERT_NO_FATAL_FAILURE(reopenStore(reopened, ann, bob));
    EXPECT_EQ(ann->interactionRating(), std::nullopt);
    EXPECT_EQ(ann->ownedBy(), std::nullopt);
    EXPECT_FALSE(ann->isFavorite());
    EXPECT_FALSE(ann->isTarget());
    EXPECT_FALSE(bob->isTarget());
    EXPECT_EQ(ann->statusValue(), Contact::MeetingStatus::met);
    EXPECT_EQ(ann->metAt(), std::optional<QDateTime>(annMetAt));
}

INSTANTIATE_TEST_SUITE_P(Commands, RefusedContactCommand, ::testing::ValuesIn(refusedCommands),
                         [](const ::testing::TestParamInfo<RefusedCommand>& info) {
                             QString name = QString::fromUtf8(info.param.name);
                             name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
                             return name.toStdString();
                         });

} // namespace
