// The lists of the real main window on a real store file while reads of the
// store fail for a while (a table taken away by another program, then put
// back): each says it could not be read (never an empty list, a zero or
// "No …" as data), keeps what it showed and the user's place in it, and
// shows the stored data again by itself once the store reads; an edit typed
// meanwhile reaches the file without any other action.
#include "views/companies/CompanyDetailView.h"
#include "views/companies/CompanyListView.h"
#include "views/contacts/ContactDetailView.h"
#include "views/contacts/ContactDraftSection.h"
#include "views/contacts/ContactIdentitySection.h"
#include "views/contacts/ContactListView.h"
#include "views/contacts/ContactSectionHeader.h"
#include "views/drafts/DraftListView.h"
#include "views/kit/ListReadFailure.h"
#include "views/kit/LiveListModel.h"
#include "views/kit/QMEmptyState.h"
#include "views/kit/UnreadText.h"
#include "views/main/DetailPane.h"
#include "views/main/ListPane.h"
#include "views/main/WindowSelection.h"
#include "views/opportunities/OpportunityListView.h"
#include "views/settings/IntegrationsSettings.h"
#include "views/settings/SettingsView.h"
#include "model/MCPAccessLog.h"
#include "model/MCPClientAuthorization.h"
#include "support/KeyTyping.h"
#include "WindowFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <sqlite3.h>

using namespace qm;
using namespace qmtest;

namespace {

// SQL run by another program on the store file the window has open.
bool sqlByAnotherProgram(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK && sqlite3_busy_timeout(db, 10000) == SQLITE_OK
        && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The first column of the rows of sql, read by another program.
QStringList readByAnotherProgram(const QString& path, const QString& sql)
{
    QStringList out;
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK && sqlite3_busy_timeout(db, 10000) == SQLITE_OK
        && sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

QString heardName(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

// The window over the store file as it is stored: the fixture's records
// are written, then the file is opened anew, so that what the views show is
// read from it. Reads retry at short intervals.
struct ReadAgain : WindowFixture {
    QString path;
    QUuid summitID, zoeID, annID;
    QStringList away; // tables taken away now

    void SetUp() override
    {
        WindowFixture::SetUp();
        path = store.storePath();
        summitID = store.summit->id();
        zoeID = store.zoe->id();
        annID = store.ann->id();
        auto* client = new MCPClientAuthorization(QStringLiteral("Desk Assistant"),
                                                  MCPClientAuthorization::Permission::readOnly);
        store.ctx->insert(client);
        store.ctx->insert(new MCPAccessLog(client->id(), QStringLiteral("list_events"), 4));
        QString error;
        ASSERT_TRUE(store.reopenFromFile(&error)) << qPrintable(error);
    }
    void TearDown() override
    {
        putBack();
        WindowFixture::TearDown();
    }

    void takeAway(const QStringList& tables)
    {
        for (const QString& t : tables)
            ASSERT_TRUE(sqlByAnotherProgram(path, QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1Away\"").arg(t)));
        away += tables;
    }
    void putBack()
    {
        for (const QString& t : std::as_const(away))
            EXPECT_TRUE(sqlByAnotherProgram(path, QStringLiteral("ALTER TABLE \"%1Away\" RENAME TO \"%1\"").arg(t)));
        away.clear();
    }

    void showList(ListMode mode)
    {
        root->selection().setSelectedEvent(summitID);
        root->selection().setListMode(mode);
        pump();
    }
    template <class V> V* list() const { return qobject_cast<V*>(root->listPane()->contentWidget()); }
    IntegrationsSettings* integrations()
    {
        auto* view = qobject_cast<SettingsView*>(app->openSettingsWindow());
        if (!view) return nullptr;
        view->tabs()->setCurrentWidget(view->integrations());
        return view->integrations();
    }
};

// One list: the tables it reads, how it is brought up, what says it could
// not be read, the figures and empty state that must not stand for data,
// and whether it shows the stored data.
struct ListCase {
    const char* name;
    QStringList tables;
    std::function<void(ReadAgain&)> show;
    std::function<QWidget*(ReadAgain&)> failure;
    std::function<QList<QLabel*>(ReadAgain&)> figures;
    std::function<QWidget*(ReadAgain&)> empty;
    std::function<bool(ReadAgain&)> stored;
};

void showIntegrations(ReadAgain& t)
{
    t.settings->setMcpServerEnabled(true);
    ASSERT_TRUE(t.integrations());
    pump();
}

bool integrationsStored(ReadAgain& t)
{
    IntegrationsSettings* s = t.integrations();
    return s->clientsModel()->rowCount() == 1 && s->activityModel()->rowCount() == 1 &&
           s->connectedToolsSection()->isVisible() && s->activitySection()->isVisible() &&
           !s->clientsReadFailure().line()->isVisible() && !s->activityReadFailure().line()->isVisible();
}

const ListCase listCases[] = {
    { "Contacts", { QStringLiteral("Contact") }, [](ReadAgain& t) { t.showList(ListMode::Contacts); },
      [](ReadAgain& t) -> QWidget* { return t.list<ContactListView>()->readFailure().state(); },
      [](ReadAgain& t) { return QList<QLabel*>{ t.list<ContactListView>()->countLabel() }; },
      [](ReadAgain& t) -> QWidget* { return t.list<ContactListView>()->noContactsState(); },
      [](ReadAgain& t) {
          ContactListView* v = t.list<ContactListView>();
          return v->shownContacts().size() == 3 && v->countLabel()->text() == QStringLiteral("3 of 3");
      } },
    { "Companies", { QStringLiteral("Contact") }, [](ReadAgain& t) { t.showList(ListMode::Companies); },
      [](ReadAgain& t) -> QWidget* { return t.list<CompanyListView>()->readFailure().state(); },
      [](ReadAgain& t) {
          CompanyListView* v = t.list<CompanyListView>();
          return QList<QLabel*>{ v->countLabel(), v->footerLabel() };
      },
      [](ReadAgain& t) -> QWidget* { return t.list<CompanyListView>()->emptyState(); },
      [](ReadAgain& t) {
          CompanyListView* v = t.list<CompanyListView>();
          return v->companies().size() == 2 && v->countLabel()->text() == QStringLiteral("2 companies") &&
                 v->list()->isVisible();
      } },
    { "Opportunities", { QStringLiteral("Opportunity") }, [](ReadAgain& t) { t.showList(ListMode::Opportunities); },
      [](ReadAgain& t) -> QWidget* { return t.list<OpportunityListView>()->readFailure().state(); },
      [](ReadAgain& t) {
          OpportunityListView* v = t.list<OpportunityListView>();
          return QList<QLabel*>{ v->countLabel(), v->footerLabel(), v->pipelineLabel() };
      },
      [](ReadAgain& t) -> QWidget* { return t.list<OpportunityListView>()->emptyState(); },
      [](ReadAgain& t) {
          OpportunityListView* v = t.list<OpportunityListView>();
          return v->model()->rowCount() == 2 && v->countLabel()->text() == QStringLiteral("2") &&
                 v->pipelineLabel()->isVisible();
      } },
    { "Drafts", { QStringLiteral("FollowUpDraft") }, [](ReadAgain& t) { t.showList(ListMode::Drafts); },
      [](ReadAgain& t) -> QWidget* { return t.list<DraftListView>()->readFailure().state(); },
      [](ReadAgain&) { return QList<QLabel*>{}; },
      [](ReadAgain& t) -> QWidget* {
          DraftListView* v = t.list<DraftListView>();
          return v->showsEmptyState() ? v : nullptr;
      },
      [](ReadAgain& t) {
          DraftListView* v = t.list<DraftListView>();
          return v->shownDrafts().size() == 1 && v->exportRowShown() && !v->showsReadFailure();
      } },
    { "Integrations", { QStringLiteral("MCPClientAuthorization"), QStringLiteral("MCPAccessLog") }, showIntegrations,
      [](ReadAgain& t) -> QWidget* { return t.integrations()->clientsReadFailure().line(); }, {},
      [](ReadAgain&) -> QWidget* { return nullptr; }, integrationsStored },
    // The activity log alone, while the connected tools read.
    { "IntegrationsActivity", { QStringLiteral("MCPAccessLog") }, showIntegrations,
      [](ReadAgain& t) -> QWidget* { return t.integrations()->activityReadFailure().line(); }, {},
      [](ReadAgain&) -> QWidget* { return nullptr; }, integrationsStored },
};

struct ListReadAgain : ReadAgain, ::testing::WithParamInterface<int> {};

} // namespace

// A list brought up while its records cannot be read says so, readably, and
// shows the stored records by itself once they can be read.
TEST_P(ListReadAgain, SaysItCouldNotBeReadThenShowsTheStoredRecordsByItself)
{
    const ListCase& c = listCases[GetParam()];
    takeAway(c.tables);
    open();
    c.show(*this);
    if (HasFatalFailure()) return;

    QWidget* failure = c.failure(*this);
    ASSERT_TRUE(failure);
    ASSERT_TRUE(waitUntil([&] { return failure->isVisible(); })) << c.name;
    QString said;
    if (auto* state = qobject_cast<QMEmptyState*>(failure)) {
        said = heardName(state->titleLabel()) + u' ' + heardName(state->messageLabel());
    } else {
        said = heardName(failure->findChild<QLabel*>());
    }
    EXPECT_TRUE(said.contains(QLatin1String("could not be read"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QLatin1String("no such table"))) << said.toStdString();
    if (QWidget* empty = c.empty(*this)) {
        EXPECT_FALSE(empty->isVisible()) << c.name;
    }
    if (c.figures) {
        for (QLabel* figure : c.figures(*this))
            if (figure->isVisible()) {
                EXPECT_EQ(figure->text(), UnreadText::figure()) << c.name;
            }
    }
    EXPECT_FALSE(c.stored(*this));

    putBack();
    EXPECT_TRUE(waitUntil([&] { return c.stored(*this); }, 10'000)) << c.name;
    EXPECT_FALSE(failure->isVisible()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Lists, ListReadAgain, ::testing::Range(0, int(std::size(listCases))),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(listCases[info.param].name); });

// The contact list keeps what it shows when a sort cannot be read: the rows,
// the search text, the selected contact and the current row, the focus and
// the scroll stay, marked not current; the rows come in the new order by
// themselves once the store reads.
TEST_F(ReadAgain, ContactListKeepsItsPlaceWhileASortCannotBeRead)
{
    // More guests than the list shows at once.
    {
        std::unique_ptr<ModelContainer>& container = store.container;
        ModelContext* ctx = container->mainContext();
        Event* summit = ctx->find<Event>(summitID);
        ASSERT_TRUE(summit);
        QList<Contact*> guests;
        for (int i = 0; i < 60; ++i) {
            Contact::Fields f;
            f.id = QUuid::createUuid();
            f.syncID = QUuid::createUuid();
            f.event = summit;
            f.firstName = QStringLiteral("Guest");
            f.lastName = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
            f.company = QStringLiteral("Company %1").arg(59 - i, 2, 10, QLatin1Char('0'));
            ctx->insert(new Contact(f));
        }
        QString error;
        ASSERT_TRUE(ctx->save(&error)) << qPrintable(error);
    }
    open();
    showList(ListMode::Contacts);
    auto* list = this->list<ContactListView>();
    ASSERT_TRUE(list);
    list->searchField()->setFocus();
    test::typeInto(list->searchField(), QStringLiteral("guest"));
    pump();
    ASSERT_EQ(list->shownContacts().size(), 60);
    const QList<Contact*> byName = list->shownContacts();
    Contact* chosen = byName[40];
    root->selection().setSelectedContact(chosen->id());
    list->list()->scrollTo(list->model()->index(40, 0));
    pump();
    const int scrolled = list->list()->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    const QString countBefore = list->countLabel()->text();

    // The values of the guests out of sight are dropped, as the context does
    // with values no one reads; then the contacts' table goes away.
    store.ctx->dropUnusedValues();
    list->list()->viewport()->repaint();
    store.ctx->dropUnusedValues();
    takeAway({ Contact::entity().name });

    // Sorted by company: the guests' companies cannot be read.
    const int byCompany = list->sortMenu()->findData(int(ContactSortField::company));
    ASSERT_GE(byCompany, 0);
    list->sortMenu()->setCurrentIndex(byCompany);
    Q_EMIT list->sortMenu()->activated(byCompany);
    ASSERT_TRUE(waitUntil([&] { return list->readFailure().line()->isVisible(); }));
    const QString line = heardName(list->readFailure().lineLabel());
    EXPECT_TRUE(line.contains(QLatin1String("Not current"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QLatin1String("no such table"))) << line.toStdString();
    EXPECT_EQ(list->shownContacts(), byName);
    EXPECT_EQ(list->countLabel()->text(), countBefore);
    EXPECT_EQ(list->searchField()->text(), QStringLiteral("guest"));
    EXPECT_EQ(QApplication::focusWidget(), list->searchField());
    EXPECT_EQ(root->selection().selectedContact(), chosen->id());
    EXPECT_EQ(list->list()->currentIndex().row(), 40);
    EXPECT_EQ(list->list()->verticalScrollBar()->value(), scrolled);

    // The table is back: the guests come in the order of their companies.
    putBack();
    ASSERT_TRUE(waitUntil([&] { return !list->readFailure().line()->isVisible(); }, 10'000));
    const QList<Contact*> byCompanyNow = list->shownContacts();
    ASSERT_EQ(byCompanyNow.size(), 60);
    EXPECT_EQ(byCompanyNow.first()->lastName(), QStringLiteral("59"));
    EXPECT_EQ(byCompanyNow.last()->lastName(), QStringLiteral("00"));
    EXPECT_EQ(list->searchField()->text(), QStringLiteral("guest"));
    EXPECT_EQ(root->selection().selectedContact(), chosen->id());
    EXPECT_EQ(list->list()->currentIndex().row(), byCompanyNow.indexOf(chosen));
}

// A title typed in the contact's editor while the contacts cannot be read
// is stored by the automatic save once they can, with nothing else done.
TEST_F(ReadAgain, ATitleTypedWhileTheContactCannotBeReadIsStoredOnceItCan)
{
    open();
    showList(ListMode::Contacts);
    root->selection().setSelectedContact(zoeID);
    pump();
    auto* detail = qobject_cast<ContactDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(detail);
    detail->identity()->header()->editButton()->click();
    QLineEdit* title = detail->identity()->editorOf(3);
    ASSERT_TRUE(title);
    title->setFocus();

    takeAway({ Contact::entity().name });
    test::typeInto(title, QStringLiteral("VP Sales"));
    pump();
    EXPECT_EQ(title->text(), QStringLiteral("VP Sales"));

    const QString stored = QStringLiteral("SELECT title FROM \"Contact\" WHERE lastName = 'Young'");
    putBack();
    ASSERT_TRUE(waitUntil([&] { return readByAnotherProgram(path, stored) == QStringList{ QStringLiteral("VP Sales") }; },
                          10'000))
        << readByAnotherProgram(path, stored).join(u',').toStdString();

    // Reopened, the store holds it.
    app.reset();
    QString error;
    std::unique_ptr<ModelContainer> reopened = makeContainer(path, &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    Contact* zoe = reopened->mainContext()->find<Contact>(zoeID);
    ASSERT_TRUE(zoe);
    EXPECT_EQ(zoe->title(), std::optional<QString>(QStringLiteral("VP Sales")));
}

// The contact's draft stays shown while the drafts cannot be read (an edit
// of the contact shows it again meanwhile), and is read again after.
TEST_F(ReadAgain, TheContactsDraftStaysWhileTheDraftsCannotBeRead)
{
    open();
    showList(ListMode::Contacts);
    root->selection().setSelectedContact(annID);
    pump();
    auto* detail = qobject_cast<ContactDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(detail);
    ASSERT_TRUE(detail->draft()->showsPreview());
    const QString subject = detail->draft()->subjectLabel()->text();

    takeAway({ QStringLiteral("FollowUpDraft") });
    detail->identity()->header()->editButton()->click();
    QLineEdit* title = detail->identity()->editorOf(3);
    ASSERT_TRUE(title);
    title->setFocus();
    const quint64 failedBefore = store.ctx->failedReads();
    test::typeInto(title, QStringLiteral("CTO"));
    ASSERT_TRUE(waitUntil([&] { return store.ctx->failedReads() > failedBefore; })); // shown again, drafts unread
    EXPECT_TRUE(detail->draft()->showsPreview());
    EXPECT_EQ(detail->draft()->subjectLabel()->text(), subject);

    putBack();
    ASSERT_TRUE(waitUntil([&] { return !store.ctx->isRetrying(); }, 10'000));
    EXPECT_TRUE(detail->draft()->showsPreview());
    EXPECT_EQ(detail->draft()->subjectLabel()->text(), subject);
}

// An export of the drafts while they cannot be read writes nothing and says
// why, rather than writing some of them or none without a word.
TEST_F(ReadAgain, DraftsExportSaysTheDraftsCouldNotBeRead)
{
    open();
    showList(ListMode::Drafts);
    auto* drafts = list<DraftListView>();
    ASSERT_TRUE(drafts);
    ASSERT_TRUE(waitUntil([&] { return drafts->exportRowShown(); }));

    takeAway({ QStringLiteral("FollowUpDraft") });
    drafts->exportRow()->click();
    EXPECT_FALSE(drafts->isExporting());
    EXPECT_TRUE(drafts->exportMessage().contains(QLatin1String("could not be read"))) << drafts->exportMessage().toStdString();
    EXPECT_TRUE(drafts->exportMessage().contains(QLatin1String("no such table"))) << drafts->exportMessage().toStdString();
}

// A company's open drafts stay counted while the drafts cannot be read (an
// edit of one of its contacts shows the company again meanwhile).
TEST_F(ReadAgain, TheCompanysDraftCountStaysWhileTheDraftsCannotBeRead)
{
    open();
    showList(ListMode::Companies);
    root->selection().setSelectedCompany(QStringLiteral("Acme"));
    pump();
    auto* detail = qobject_cast<CompanyDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(detail);
    ASSERT_EQ(detail->data().openDraftCount, 1);
    const QStringList badges = [&] {
        QStringList texts;
        for (QLabel* b : detail->badges()) texts << b->text();
        return texts;
    }();

    takeAway({ QStringLiteral("FollowUpDraft") });
    Contact* ann = store.ctx->find<Contact>(annID);
    ASSERT_TRUE(ann);
    const quint64 failedBefore = store.ctx->failedReads();
    ann->setTitle(QStringLiteral("CTO"));
    ASSERT_TRUE(waitUntil([&] { return store.ctx->failedReads() > failedBefore; })); // shown again, drafts unread
    EXPECT_EQ(detail->data().openDraftCount, 1);
    QStringList shown;
    for (QLabel* b : detail->badges()) shown << b->text();
    EXPECT_EQ(shown, badges);
}
