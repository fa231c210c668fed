// A user's road through the contact views of the real main window on a real
// store file: choose an event, filter, search, open a contact, edit a field
// and a note, star a contact, push it; then reopen the file and find every
// change.
#include "views/contacts/ContactDetailView.h"
#include "views/contacts/ContactHeaderCard.h"
#include "views/contacts/ContactIdentitySection.h"
#include "views/contacts/ContactListView.h"
#include "views/contacts/ContactMeetingSection.h"
#include "views/contacts/ContactRowDelegate.h"
#include "views/contacts/ContactSectionHeader.h"
#include "views/contacts/FilterChipBar.h"
#include "views/kit/AutoSizingTextEditor.h"
#include "views/kit/LiveListModel.h"
#include "views/main/DetailPane.h"
#include "views/main/ListPane.h"
#include "views/main/StoreWindowData.h"
#include "views/main/WindowSelection.h"
#include "model/ContactNote.h"
#include "views/contacts/ContactInput.h"
#include "../../support/FakeSyncControl.h"
#include "../WindowFixture.h"

#include <QApplication>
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
    FakeSyncControl* sync = nullptr;

    // As WindowFixture::open, with a recording sync control.
    void openWithSync()
    {
        QuillmereMacApp::Parts parts;
        parts.settings = settings.get();
        auto control = std::make_unique<StandalonePairingControl>();
        pairing = control.get();
        parts.pairing = std::move(control);
        parts.container = std::move(store.container);
        parts.mcpFactory = [this] { return std::make_unique<FakeMcp>(&mcpLog); };
        parts.makeSync = [this](PairingControl&, ModelContainer&) {
            auto fake = std::make_unique<FakeSyncControl>();
            sync = fake.get();
            return std::unique_ptr<SyncControl>(std::move(fake));
        };
        app = std::make_unique<QuillmereMacApp>(std::move(parts));
        window = app->showMainWindow();
        root = window->root();
        pump();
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
    openWithSync();
    ASSERT_TRUE(sync);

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

    // Push Zoe to the iPhone.
    detail->header()->pushButton()->click();
    EXPECT_EQ(sync->pushed, QList<QUuid>{ zoeID });
    sync->setPush(SyncService::PushResult::success());
    EXPECT_FALSE(detail->header()->pushButton()->isEnabled());

    // The automatic save writes it all; reopen the file.
    ASSERT_TRUE(waitUntil([&] { return !app->container().mainContext()->hasChanges(); }, 4000));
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
