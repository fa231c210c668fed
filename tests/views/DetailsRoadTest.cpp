// A user's road through the real main window on a real store file while
// another program has taken a table away: a stage move and a tone chosen
// are refused whole and the window says so; the opportunity and the draft
// details say they could not be read, offer no edit, and show the stored
// values again by themselves once the store reads; the same commands given
// then are stored, and the reopened file holds them and nothing refused.
// Then the same window while the disk fails reads of the store (once, or
// for a while) and nothing in the store changes: the views that could not
// read read again by themselves once it reads, and the buttons pressed
// meanwhile (Done on a value typed among them) are refused whole, never
// stored later.
#include "views/contacts/CapturePreviewSheet.h"
#include "views/contacts/ContactDetailView.h"
#include "views/contacts/ContactDocumentsSection.h"
#include "views/drafts/DraftDetailView.h"
#include "views/kit/AutoSizingTextEditor.h"
#include "views/kit/ContextMenu.h"
#include "views/main/DetailPane.h"
#include "views/main/EventSidebar.h"
#include "views/main/SidebarRow.h"
#include "views/main/StoreNotice.h"
#include "views/opportunities/OpportunityDetailView.h"
#include "model/CaptureMedia.h"
#include "model/PipelineManager.h"
#include "platform/FailedReadStores.h"
#include "services/CurrencyText.h"
#include "support/FaultyVfs.h"
#include "support/KeyTyping.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <sqlite3.h>

using namespace qm;
using namespace qmtest;

namespace {

// The window over the store as the file holds it, reads retried soon.
struct DetailsRoad : WindowFixture {
    QString path;
    QString awayTable;
    QUuid summitID, dealID, draftID;

    void SetUp() override
    {
        WindowFixture::SetUp();
        PipelineManager::shared().setStages(PipelineManager::defaultStages());
        store.bigDeal->setStage(QStringLiteral("Exploring"));
        QString error;
        ASSERT_TRUE(store.ctx->save(&error)) << qPrintable(error);
        path = store.storePath();
        summitID = store.summit->id();
        dealID = store.bigDeal->id();
        draftID = store.annDraft->id();
        store.container.reset();
        store.container = makeContainer(path, &error);
        ASSERT_TRUE(store.container) << qPrintable(error);
        store.ctx = store.container->mainContext();
        store.ctx->setRetryIntervals(5, 20);
        open();
    }
    void TearDown() override
    {
        putBack();
        WindowFixture::TearDown();
    }

    // The record's values are not at hand (as with any record not looked
    // at for a while), then the table goes away.
    void takeAway(const QString& table)
    {
        store.ctx->dropUnusedValues();
        store.ctx->dropUnusedValues();
        const QByteArray away = QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1Away\"").arg(table).toUtf8();
        ASSERT_TRUE(test::execOnAnotherConnection(path, away));
        awayTable = table;
    }
    void putBack()
    {
        if (awayTable.isEmpty()) return;
        const QByteArray back = QStringLiteral("ALTER TABLE \"%1Away\" RENAME TO \"%1\"").arg(awayTable).toUtf8();
        EXPECT_TRUE(test::execOnAnotherConnection(path, back));
        awayTable.clear();
    }
    StoreNotice* notice() const { return window->storeNotice(); }
    template <class V> V* detail() const { return qobject_cast<V*>(root->detailPane()->detailView()); }
};

QPushButton* stageChip(OpportunityDetailView* view, const QString& name)
{
    for (QPushButton* c : view->stageChips())
        if (c->text() == name) return c;
    return nullptr;
}

} // namespace

TEST_F(DetailsRoad, RefusedCommandsAndUnreadDetailsThenTheStoredValuesByThemselves)
{
    // The opportunity: Edit opens the stages; the table goes; Closed-Won is refused.
    root->selection().setSelectedEvent(summitID);
    root->selection().setListMode(ListMode::Opportunities);
    root->selection().setSelectedOpportunity(dealID);
    pump();
    auto* deal = detail<OpportunityDetailView>();
    ASSERT_TRUE(deal);
    EXPECT_EQ(deal->titleLabel()->text(), QStringLiteral("Fleet rollout"));
    // Edit while the value cannot be read fills no field with a blank: the
    // header is not edited, and the detail says why.
    takeAway(Opportunity::entity().name);
    deal->headerEditButton()->click();
    EXPECT_FALSE(deal->isEditingHeader());
    EXPECT_TRUE(deal->showsUnread());
    putBack();
    ASSERT_TRUE(waitUntil([&] { return !deal->showsUnread(); }, 10'000));
    deal->headerEditButton()->click();
    ASSERT_TRUE(deal->isEditingHeader());
    EXPECT_EQ(deal->valueEditor()->text(), QStringLiteral("120000"));
    takeAway(Opportunity::entity().name);
    QPushButton* won = stageChip(deal, QStringLiteral("Closed-Won"));
    ASSERT_TRUE(won);
    won->click();
    ASSERT_TRUE(waitUntil([&] { return notice()->text().contains(QStringLiteral("\u201CMove to Closed-Won\u201D was not done")); }))
        << notice()->text().toStdString();
    EXPECT_FALSE(store.ctx->hasChanges());
    // The detail says it could not be read, keeps the title it showed and offers no edit.
    ASSERT_TRUE(waitUntil([&] { return deal->showsUnread() && deal->readFailureLine()->isVisible(); }));
    EXPECT_TRUE(deal->readFailureLine()->text().contains(QLatin1String("could not be read")))
        << deal->readFailureLine()->text().toStdString();
    EXPECT_TRUE(deal->readFailureLine()->text().contains(QLatin1String("no such table")));
    EXPECT_EQ(deal->titleLabel()->text(), QStringLiteral("Fleet rollout"));
    EXPECT_FALSE(deal->headerEditButton()->isEnabled());
    EXPECT_FALSE(deal->notesEditor()->isEnabled());
    EXPECT_FALSE(deal->valueEditor()->isEnabled());
    // The chip chosen springs back to the stage as last read.
    EXPECT_FALSE(won->isChecked());
    EXPECT_TRUE(stageChip(deal, QStringLiteral("Exploring"))->isChecked());

    // Back: the stored stage shows by itself, and nothing refused was stored.
    putBack();
    ASSERT_TRUE(waitUntil([&] { return !deal->showsUnread(); }, 10'000));
    EXPECT_FALSE(deal->readFailureLine()->isVisible());
    EXPECT_EQ(deal->stageBadge()->text(), QStringLiteral("Exploring"));
    EXPECT_TRUE(deal->headerEditButton()->isEnabled());
    EXPECT_TRUE(deal->isEditingHeader());
    EXPECT_TRUE(deal->valueEditor()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !store.ctx->hasChanges() && !store.ctx->isRetrying(); }, 10'000));
    QStringList stage;
    EXPECT_TRUE(
        test::readOnAnotherConnection(path, "SELECT stage FROM \"Opportunity\" WHERE title = 'Fleet rollout'", stage));
    EXPECT_EQ(stage, QStringList{ QStringLiteral("Exploring") });

    // The draft: a tone chosen while its table is away is refused; the
    // detail says so and springs back.
    root->selection().setListMode(ListMode::Drafts);
    root->selection().setSelectedDraft(draftID);
    pump();
    auto* draft = detail<DraftDetailView>();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->subjectEdit()->text(), QStringLiteral("Great to meet you, Ann"));
    takeAway(FollowUpDraft::entity().name);
    draft->toneChip(FollowUpDraft::Tone::formal)->click();
    ASSERT_TRUE(waitUntil([&] { return notice()->text().contains(QStringLiteral("was not done")); }))
        << notice()->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return draft->showsUnread() && draft->readFailureLine()->isVisible(); }));
    EXPECT_TRUE(draft->readFailureLine()->text().contains(QLatin1String("could not be read")));
    EXPECT_FALSE(draft->subjectEdit()->isEnabled());
    EXPECT_EQ(draft->subjectEdit()->text(), QStringLiteral("Great to meet you, Ann"));
    EXPECT_FALSE(draft->toneChip(FollowUpDraft::Tone::formal)->isChecked());
    putBack();
    ASSERT_TRUE(waitUntil([&] { return !draft->showsUnread(); }, 10'000));
    EXPECT_TRUE(draft->subjectEdit()->isEnabled());
    EXPECT_TRUE(draft->toneChip(FollowUpDraft::Tone::warm)->isChecked());
    EXPECT_FALSE(draft->toneChip(FollowUpDraft::Tone::formal)->isChecked());
    ASSERT_TRUE(waitUntil([&] { return !store.ctx->hasChanges() && !store.ctx->isRetrying(); }, 10'000));
    QStringList tone;
    EXPECT_TRUE(test::readOnAnotherConnection(path, "SELECT tone FROM \"FollowUpDraft\"", tone));
    EXPECT_EQ(tone, QStringList{ QStringLiteral("warm") });

    // Given again while the store reads, each command is stored at once and the notice goes.
    draft->toneChip(FollowUpDraft::Tone::formal)->click();
    ASSERT_TRUE(waitUntil([&] { return notice()->isHidden(); })) << notice()->text().toStdString();
    root->selection().setListMode(ListMode::Opportunities);
    root->selection().setSelectedOpportunity(dealID);
    pump();
    deal = detail<OpportunityDetailView>();
    ASSERT_TRUE(deal);
    if (!deal->isEditingHeader()) deal->headerEditButton()->click();
    stageChip(deal, QStringLiteral("Closed-Won"))->click();
    EXPECT_FALSE(store.ctx->hasChanges());
    EXPECT_EQ(deal->stageBadge()->text(), QStringLiteral("Closed-Won"));

    // Reopened, the file holds what was stored, once.
    app.reset();
    QString error;
    auto reopened = makeContainer(path, &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    ModelContext* ctx = reopened->mainContext();
    EXPECT_EQ(ctx->find<Opportunity>(dealID)->stage(), QStringLiteral("Closed-Won"));
    EXPECT_EQ(ctx->find<FollowUpDraft>(draftID)->toneValue(), FollowUpDraft::Tone::formal);
}

namespace {

using VfsMode = test::FaultyVfs::Mode;

// The window of DetailsRoad, every connection to its store going through a
// disk whose reads fail when armed. Ann has a business card. Nothing the
// fault does changes the store: when it ends, only the views' own reading
// again can show the stored values.
struct FaultRoad : DetailsRoad {
    test::FaultyVfs vfs; // registered before the store is opened again
    QUuid annID, expoID, cesID;
    QPointer<QMenu> menu; // a row's menu, open

    void SetUp() override
    {
        annID = store.ann->id();
        expoID = store.oldExpo->id();
        cesID = store.ces->id();
        store.ctx->insert(new CaptureMedia(store.ann, StoreFixture::day(2026, 11, 10),
                                           CaptureMedia::CaptureType::businessCard, QStringLiteral("card.png")));
        DetailsRoad::SetUp();
    }
    void TearDown() override
    {
        vfs.disarm();
        DetailsRoad::TearDown();
        store.container.reset(); // not opened by the window: closed before the fault's disk goes
    }

    // Reads of the store on this thread fail from the next one: once, or
    // until disarmed. Another program writes first, so that the next read
    // starts from the file rather than from the pages this connection holds.
    void failReads(VfsMode mode)
    {
        ASSERT_TRUE(test::execOnAnotherConnection(path, "CREATE TABLE Beside(x); DROP TABLE Beside;"));
        vfs.arm(test::FaultyVfs::Kind::Read, 1, path.toStdString(), mode);
    }
    // The first column of sql as the file holds it, read beside the window
    // by a connection that the fault does not reach.
    QStringList held(const char* sql) const
    {
        QStringList out;
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, vfs.wrappedName()) == SQLITE_OK
            && sqlite3_busy_timeout(db, 10000) == SQLITE_OK && sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    void showDraft()
    {
        root->selection().setSelectedEvent(summitID);
        root->selection().setListMode(ListMode::Drafts);
        root->selection().setSelectedDraft(draftID);
        pump();
        DraftDetailView* d = detail<DraftDetailView>();
        ASSERT_TRUE(d);
        ASSERT_TRUE(waitUntil([&] { return d->isVisible() && !d->showsUnread() && d->subjectEdit()->isEnabled(); }));
        d->setUrlOpener([](const QUrl&) { return true; }); // a mail application takes it
    }
    void showDeal()
    {
        root->selection().setSelectedEvent(summitID);
        root->selection().setListMode(ListMode::Opportunities);
        root->selection().setSelectedOpportunity(dealID);
        pump();
        OpportunityDetailView* d = detail<OpportunityDetailView>();
        ASSERT_TRUE(d);
        ASSERT_TRUE(waitUntil([&] { return d->isVisible() && !d->showsUnread() && d->addNoteButton()->isVisible(); }));
    }
    void showAnn()
    {
        root->selection().setSelectedEvent(summitID);
        root->selection().setListMode(ListMode::Contacts);
        root->selection().setSelectedContact(annID);
        pump();
        ASSERT_TRUE(waitUntil([&] {
            auto* d = detail<ContactDetailView>();
            return d && d->contact() && d->contact()->id() == annID && !d->readState().unread();
        }));
        ASSERT_EQ(detail<ContactDetailView>()->documents()->rows().size(), 1);
    }
    // The sidebar's row of the event (null when none is shown).
    SidebarRow* eventRow(const QUuid& id) const
    {
        for (SidebarRow* r : root->sidebar()->rows())
            if (r->content().kind != SidebarRow::Kind::Portfolio && r->content().eventID == id) return r;
        return nullptr;
    }
    // The item of the open menu pressed as a screen reader presses it.
    void pressMenuItem(const QString& name)
    {
        ASSERT_TRUE(menu);
        QAccessibleInterface* m = QAccessible::queryAccessibleInterface(menu.data());
        ASSERT_TRUE(m);
        for (int i = 0; i < m->childCount(); ++i) {
            QAccessibleInterface* item = m->child(i);
            if (item && item->text(QAccessible::Name) == name && item->actionInterface()) {
                item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                return;
            }
        }
        FAIL() << "no item " << qPrintable(name) << " in the menu";
    }
};

// A view that read while the disk failed, and the stored values it must show
// by itself once the disk reads again.
struct ReadAgainCase {
    const char* name;
    std::function<void(FaultRoad&)> show;   // brought up while the store reads
    std::function<void(FaultRoad&)> ask;    // made to read again while it cannot
    std::function<bool(FaultRoad&)> unread; // says it could not be read
    std::function<bool(FaultRoad&)> stored; // shows the stored values, for edit
};

void PrintTo(const ReadAgainCase& c, std::ostream* os) { *os << c.name; }

CapturePreviewSheet* annsPreview(FaultRoad& t)
{
    auto* d = t.detail<ContactDetailView>();
    return d ? d->previewSheet() : nullptr;
}

const ReadAgainCase readAgainCases[] = {
    { "CapturePreview", [](FaultRoad& t) { t.showAnn(); },
      // Its business card opened: the sheet reads the capture.
      [](FaultRoad& t) { static_cast<QPushButton*>(t.detail<ContactDetailView>()->documents()->rows()[0])->click(); },
      [](FaultRoad& t) {
          CapturePreviewSheet* s = annsPreview(t);
          return s && s->showsUnread() && s->saveButton()->isHidden();
      },
      [](FaultRoad& t) {
          CapturePreviewSheet* s = annsPreview(t);
          return s && !s->showsUnread() && s->titleLabel()->text() == QStringLiteral("Businesscard");
      } },
    { "DraftDetail", [](FaultRoad& t) { t.showDraft(); },
      // A tone chosen: refused, the detail reads the draft again.
      [](FaultRoad& t) { t.detail<DraftDetailView>()->toneChip(FollowUpDraft::Tone::formal)->click(); },
      [](FaultRoad& t) {
          DraftDetailView* d = t.detail<DraftDetailView>();
          return d && d->showsUnread() && d->readFailureLine()->isVisible()
              && d->readFailureLine()->text().contains(QLatin1String("could not be read"))
              && !d->subjectEdit()->isEnabled();
      },
      [](FaultRoad& t) {
          DraftDetailView* d = t.detail<DraftDetailView>();
          return d && !d->showsUnread() && !d->readFailureLine()->isVisible() && d->subjectEdit()->isEnabled()
              && d->subjectEdit()->text() == QStringLiteral("Great to meet you, Ann")
              && d->toneChip(FollowUpDraft::Tone::warm)->isChecked();
      } },
};

struct ViewReadsAgain : FaultRoad, ::testing::WithParamInterface<ReadAgainCase> {};

// A button pressed while the disk fails reads, and how its control shows
// the stored value. The notice names the command as `name`.
struct ButtonCase {
    const char* name;
    std::function<void(StoreFixture&)> before; // the store as the window opens it
    std::function<void(FaultRoad&)> show;
    std::function<void(FaultRoad&)> press;
    std::function<bool(FaultRoad&)> standsBack;
    const char* held; // what the command would change, as the file holds it
    QString value;
    // The same, as a context on the store file opened anew reads it.
    std::function<QString(ModelContext*, const FaultRoad&)> reopened;
};

void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

// A draft status button: pressed, and shown as before with the stored status.
ButtonCase draftButton(const char* name, DraftAction action, FollowUpDraft::Status stored)
{
    return { name,
             [stored](StoreFixture& s) { s.annDraft->setStatusValue(stored); },
             [](FaultRoad& t) { t.showDraft(); },
             [action](FaultRoad& t) {
                 QAbstractButton* b = t.detail<DraftDetailView>()->actionButton(action);
                 ASSERT_TRUE(b) << qPrintable(DraftActions::title(action, false));
                 b->click();
             },
             [action, stored](FaultRoad& t) {
                 DraftDetailView* d = t.detail<DraftDetailView>();
                 return d && d->statusBadge()->text() == displayName(stored) && d->actionButton(action);
             },
             "SELECT status FROM \"FollowUpDraft\"", toRaw(stored),
             [](ModelContext* ctx, const FaultRoad& t) { return toRaw(ctx->find<FollowUpDraft>(t.draftID)->statusValue()); } };
}

const ButtonCase buttonCases[] = {
    draftButton("Approved", DraftAction::approveAndOpenInMail, FollowUpDraft::Status::draft),
    draftButton("Sent", DraftAction::markSent, FollowUpDraft::Status::approved),
    draftButton("Dismissed", DraftAction::dismiss, FollowUpDraft::Status::draft),
    { "Add Note", {}, [](FaultRoad& t) { t.showDeal(); },
      [](FaultRoad& t) { t.detail<OpportunityDetailView>()->addNoteButton()->click(); },
      [](FaultRoad& t) {
          OpportunityDetailView* d = t.detail<OpportunityDetailView>();
          return d && !d->addNoteButton()->isHidden() && d->notesEditor()->isHidden();
      },
      "SELECT coalesce(notes, 'none') FROM \"Opportunity\" WHERE title = 'Fleet rollout'", QStringLiteral("none"),
      [](ModelContext* ctx, const FaultRoad& t) {
          return ctx->find<Opportunity>(t.dealID)->notes().value_or(QStringLiteral("none"));
      } },
    // Done on a value typed in the header: refused, the edit stays open with
    // the text typed and the badge shows the stored value.
    { "Set Value to 99000", {},
      [](FaultRoad& t) {
          t.showDeal();
          OpportunityDetailView* d = t.detail<OpportunityDetailView>();
          d->headerEditButton()->click();
          ASSERT_TRUE(d->isEditingHeader());
          t.window->activateWindow();
          d->valueEditor()->setFocus();
          d->valueEditor()->selectAll();
          qm::test::typeInto(d->valueEditor(), QStringLiteral("99000"));
          ASSERT_EQ(d->valueEditor()->text(), QStringLiteral("99000"));
      },
      [](FaultRoad& t) { t.detail<OpportunityDetailView>()->headerEditButton()->click(); },
      [](FaultRoad& t) {
          OpportunityDetailView* d = t.detail<OpportunityDetailView>();
          return d && d->isEditingHeader() && d->valueEditor()->text() == QStringLiteral("99000")
              && d->valueBadge()->text() == currencyText(120000.0, QStringLiteral("USD"));
      },
      "SELECT coalesce(CAST(value AS INTEGER), 'none') FROM \"Opportunity\" WHERE title = 'Fleet rollout'",
      QStringLiteral("120000"),
      [](ModelContext* ctx, const FaultRoad& t) {
          const std::optional<double> v = ctx->find<Opportunity>(t.dealID)->value();
          return v ? QString::number(qint64(*v)) : QStringLiteral("none");
      } },
    // From the archived event's row menu.
    { "Unarchive", {},
      [](FaultRoad& t) {
          t.root->sidebar()->setShowArchived(true);
          pump();
          SidebarRow* row = t.eventRow(t.expoID);
          ASSERT_TRUE(row);
          ASSERT_TRUE(ContextMenu::of(row));
          t.menu = ContextMenu::of(row)->openAtWidget();
          ASSERT_TRUE(t.menu);
      },
      [](FaultRoad& t) { t.pressMenuItem(QStringLiteral("Unarchive")); },
      [](FaultRoad& t) {
          SidebarRow* row = t.eventRow(t.expoID);
          return row && row->content().kind == SidebarRow::Kind::Archived;
      },
      "SELECT isArchived FROM \"Event\" WHERE name = 'Old Expo'", QStringLiteral("1"),
      [](ModelContext* ctx, const FaultRoad& t) {
          return ctx->find<Event>(t.expoID)->isArchived() ? QStringLiteral("1") : QStringLiteral("0");
      } },
};

struct RefusedButton : FaultRoad, ::testing::WithParamInterface<std::tuple<ButtonCase, VfsMode>> {
    void SetUp() override
    {
        if (const auto& before = std::get<0>(GetParam()).before) before(store);
        FaultRoad::SetUp();
    }
};

} // namespace

// Asked for while the disk cannot read the store, the view says so; once
// the disk reads again, with nothing in the store changed, it shows the
// stored values by itself.
TEST_P(ViewReadsAgain, SaysItCouldNotBeReadThenReadsAgainByItselfOnceTheDiskReads)
{
    const ReadAgainCase& c = GetParam();
    c.show(*this);
    if (HasFatalFailure()) return;
    // Nothing of the records at hand: what the view shows is read from the file.
    store.ctx->dropUnusedValues();
    store.ctx->dropUnusedValues();
    failReads(VfsMode::Lasting);
    c.ask(*this);
    ASSERT_TRUE(waitUntil([&] { return c.unread(*this); })) << c.name;
    // The retries meanwhile fail too, and it stays so.
    const quint64 failed = store.ctx->failedReads();
    ASSERT_TRUE(waitUntil([&] { return store.ctx->failedReads() > failed + 2; }));
    EXPECT_TRUE(c.unread(*this));

    vfs.disarm();
    EXPECT_TRUE(waitUntil([&] { return c.stored(*this); }, 10'000)) << c.name;
    EXPECT_FALSE(c.unread(*this));
    EXPECT_EQ(held("SELECT tone FROM \"FollowUpDraft\"").join(u',').toStdString(), "warm");
}

INSTANTIATE_TEST_SUITE_P(Views, ViewReadsAgain, ::testing::ValuesIn(readAgainCases),
                         [](const ::testing::TestParamInfo<ReadAgainCase>& info) { return std::string(info.param.name); });

// A button pressed while a read of the store fails (once, or for a while) is
// refused whole: the notice names it and says nothing was saved, its control
// springs back, and the file holds what it held, while the fault lasts, after
// it ends and after a later save.
TEST_P(RefusedButton, IsRefusedWholeAndNeverStoredLater)
{
    const ButtonCase& c = std::get<0>(GetParam());
    const VfsMode mode = std::get<1>(GetParam());
    c.show(*this);
    if (HasFatalFailure()) return;
    // What the command would change, as the file holds it.
    const auto heldNow = [&] { return held(c.held).join(u',').toStdString(); };
    ASSERT_EQ(heldNow(), c.value.toStdString());

    failReads(mode);
    c.press(*this);
    if (HasFatalFailure()) return;
    const QString refused = QStringLiteral("\u201C%1\u201D was not done: ").arg(QString::fromUtf8(c.name));
    EXPECT_TRUE(waitUntil([&] { return notice()->text().contains(refused); })) << notice()->text().toStdString();
    EXPECT_TRUE(vfs.reached());
    const QString line = notice()->text().split(u'\n').first();
    EXPECT_TRUE(line.startsWith(refused) && line.endsWith(QLatin1String("; nothing was saved"))) << line.toStdString();
    EXPECT_TRUE(c.standsBack(*this)) << c.name;
    EXPECT_EQ(heldNow(), c.value.toStdString());
    if (mode == VfsMode::Lasting) {
        // The automatic save and the retries meet the fault too.
        const quint64 failed = store.ctx->failedReads();
        ASSERT_TRUE(waitUntil([&] { return store.ctx->failedReads() > failed + 2; }));
        EXPECT_TRUE(c.standsBack(*this)) << c.name;
        EXPECT_EQ(heldNow(), c.value.toStdString());
    }

    // The disk reads again: the views show the store, and nothing of the command waits.
    vfs.disarm();
    ASSERT_TRUE(waitUntil([&] { return !store.ctx->isRetrying() && !store.ctx->hasChanges(); }, 10'000));
    EXPECT_TRUE(waitUntil([&] { return c.standsBack(*this); })) << c.name;
    EXPECT_EQ(heldNow(), c.value.toStdString());

    // A later save stores nothing of it either.
    Event* ces = store.ctx->find<Event>(cesID);
    ASSERT_TRUE(ces);
    ces->setLocation(QStringLiteral("Reno"));
    QString error;
    ASSERT_TRUE(store.ctx->save(&error)) << error.toStdString();
    EXPECT_EQ(heldNow(), c.value.toStdString());

    // Reopened, the file holds the later save and not the command.
    app.reset();
    auto reopened = makeContainer(path, &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    ModelContext* ctx = reopened->mainContext();
    ASSERT_TRUE(ctx->find<Event>(cesID));
    EXPECT_EQ(ctx->find<Event>(cesID)->location(), std::optional<QString>(QStringLiteral("Reno")));
    EXPECT_EQ(c.reopened(ctx, *this).toStdString(), c.value.toStdString()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, RefusedButton, ::testing::Combine(::testing::ValuesIn(buttonCases), ::testing::Values(VfsMode::Once, VfsMode::Lasting)),
    [](const ::testing::TestParamInfo<std::tuple<ButtonCase, VfsMode>>& info) {
        QString name = QString::fromUtf8(std::get<0>(info.param).name);
        name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
        return name.toStdString() + "_" + test::FaultyVfs::name(std::get<1>(info.param));
    });
