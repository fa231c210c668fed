// A user's road through the real main window: open the drafts of an event,
// edit a body with bold and a bullet list, approve it, save it as .eml and
// read it back with a MIME parser; export the event's contacts as CSV and
// read them back; reopen the store file and find the edits.
#include "DraftsFixture.h"
#include "../ServicedWindow.h"
#include "model/ContactNote.h"
#include "support/TestHttpsServer.h"
#include "sync/SyncService.h"
#include "views/contacts/ContactInput.h"

#include "views/drafts/DraftDetailView.h"
#include "views/drafts/DraftListView.h"
#include "views/drafts/ExportSheet.h"
#include "views/main/DetailPane.h"
#include "views/main/ListPane.h"
#include "views/main/WindowSelection.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTextEdit>

using namespace qm;
using namespace qmtest;

namespace {

struct DraftsRoad : WindowFixture {
    ScriptedPanels panels;
    QTemporaryDir out;
    void SetUp() override
    {
        WindowFixture::SetUp();
        panels.install();
    }
    void TearDown() override
    {
        ScriptedPanels::uninstall();
        WindowFixture::TearDown();
    }
};

const char* readEml = R"(import email, sys
from email import policy
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
print('SUBJECT=' + str(m['Subject']))
print('TO=' + str(m['To']))
print('BODY=' + m.get_body(preferencelist=('html', 'plain')).get_content().replace('\n', ' '))
)";

const char* readCsv = R"(import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline='')))
print('ROWS=%d' % len(rows))
print('COLUMNS=%d' % len(rows[0]))
print('DATA=' + ' | '.join(','.join(r) for r in rows[1:]))
)";

// The drafts of the event in the window, the first one opened in the detail
// pane; null when there is none to open.
DraftDetailView* openFirstDraft(MainWindow* window, Event* event)
{
    RootSplitView* root = window->root();
    root->selection().setSelectedEvent(event->id());
    root->selection().setListMode(ListMode::Drafts);
    pump();
    auto* list = window->findChild<DraftListView*>();
    if (!list || list->list()->model()->rowCount() == 0) return nullptr;
    list->list()->clicked(list->list()->model()->index(0, 0));
    pump();
    return qobject_cast<DraftDetailView*>(root->detailPane()->detailView());
}

} // namespace

TEST_F(DraftsRoad, EditApproveExportAndFindItAgain)
{
    open();
    const QUuid draftID = store.annDraft->id();
    WindowSelection* selection = root->services().selection;
    selection->setSelectedEvent(store.summit->id());
    selection->setListMode(ListMode::Drafts);
    pump();

    auto* list = window->findChild<DraftListView*>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->shownDrafts().size(), 1);
    list->list()->clicked(list->list()->model()->index(0, 0));
    pump();
    auto* detail = qobject_cast<DraftDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(detail);
    ASSERT_EQ(detail->draft(), store.annDraft);
    EXPECT_FALSE(store.annDraft->editedAt());

    // Write a new body, make the greeting bold and the two points a list.
    QTextEdit* body = detail->bodyEdit();
    body->setFocus();
    body->selectAll();
    body->insertPlainText(QStringLiteral("Thanks for the chat\nFleet rollout next\nPilot in March"));
    QTextCursor c = body->textCursor();
    c.setPosition(0);
    c.setPosition(6, QTextCursor::KeepAnchor);
    body->setTextCursor(c);
    detail->formatButton(RichTextFormat::bold)->click();
    c.setPosition(25);
    c.setPosition(45, QTextCursor::KeepAnchor); // from the second line into the third
    body->setTextCursor(c);
    detail->formatButton(RichTextFormat::bulletList)->click();
    const QString expectedBody =
        QStringLiteral("Thanks for the chat\n\u2022 Fleet rollout next\n\u2022 Pilot in March");
    EXPECT_EQ(store.annDraft->body(), expectedBody);
    ASSERT_TRUE(store.annDraft->editedAt());

    // Approve, handing it to the mail application.
    QList<QUrl> opened;
    detail->setUrlOpener([&](const QUrl& u) {
        opened.append(u);
        return true;
    });
    detail->actionButton(DraftAction::approveAndOpenInMail)->click();
    EXPECT_EQ(store.annDraft->status(), QStringLiteral("approved"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().scheme(), QStringLiteral("mailto"));

    // Save it as .eml and read it back.
    panels.saveAnswer = QDir(out.path()).filePath(QStringLiteral("ann.eml"));
    detail->actionButton(DraftAction::saveEML)->click();
    ASSERT_EQ(panels.saves.size(), 1);
    EXPECT_FALSE(panels.saves.first().suggestedName.contains(QLatin1Char('/')));
    const QString eml = runPython(QString::fromLatin1(readEml), *panels.saveAnswer);
    EXPECT_TRUE(eml.contains(QStringLiteral("SUBJECT=Great to meet you, Ann"))) << qPrintable(eml);
    EXPECT_TRUE(eml.contains(QStringLiteral("ann@example.com"))) << qPrintable(eml);
    EXPECT_TRUE(eml.contains(QStringLiteral("<li>Fleet rollout next</li>"))) << qPrintable(eml);
    EXPECT_TRUE(eml.contains(QStringLiteral("<li>Pilot in March</li>"))) << qPrintable(eml);

    // Export the event's contacts from the list pane and read the CSV back.
    selection->setListMode(ListMode::Contacts);
    pump();
    root->listPane()->exportButton()->click();
    pump();
    auto* sheet = window->findChild<ExportSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    panels.saveAnswer = QDir(out.path()).filePath(QStringLiteral("contacts.csv"));
    sheet->exportButton()->click();
    EXPECT_EQ(panels.saves.last().suggestedName, QStringLiteral("Web_Summit_2026_contacts.csv"));
    const QString csv = runPython(QString::fromLatin1(readCsv), *panels.saveAnswer);
    EXPECT_TRUE(csv.contains(QStringLiteral("ROWS=4"))) << qPrintable(csv);
    EXPECT_TRUE(csv.contains(QStringLiteral("COLUMNS=28"))) << qPrintable(csv);
    EXPECT_TRUE(csv.contains(QStringLiteral("Ann"))) << qPrintable(csv);
    EXPECT_TRUE(csv.contains(QStringLiteral("Stone"))) << qPrintable(csv);
    pump();
    EXPECT_TRUE(window->findChildren<ExportSheet*>().isEmpty());

    // The autosave keeps the edits: a new container over the same file finds them.
    pump(1500);
    app.reset();
    QString error;
    auto reopened = qm::makeContainer(store.storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    FollowUpDraft* again = nullptr;
    for (FollowUpDraft* d : reopened->mainContext()->fetch<FollowUpDraft>())
        if (d->id() == draftID) again = d;
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status(), QStringLiteral("approved"));
    EXPECT_EQ(again->body(), expectedBody);
    EXPECT_TRUE(again->editedAt());
}

namespace {

// The window with the sync service asking a real HTTPS AI proxy on loopback.
struct DraftRegeneration : ServicedWindow {
    TestHttpsServer server;
    MacProxyService proxyService;
    void SetUp() override
    {
        ServicedWindow::SetUp();
        qm::saveKeychainString(QStringLiteral("proxy-token"), QLatin1String(MacProxyService::credentialAccount));
        ASSERT_TRUE(server.start());
        server.handler = [](const HttpRequest&) {
            return HttpResponse{ 200, QByteArray(R"({"provider":"claude","data":{"content":[{"type":"text",)"
                                                 R"("text":"SUBJECT: A better subject\n---\nA better body"}]}})") };
        };
        proxyService.setBaseUrlOverride(server.baseUrl());
        proxyService.setTrustedCertificates({ server.certificate() });
        proxy = &proxyService;
    }
};

} // namespace

// The body has the focus while the draft is regenerated: it cannot be typed
// into meanwhile, then shows the new text from its start, and the next
// keystroke edits the new text instead of writing the old one back.
TEST_F(DraftRegeneration, TheNewTextIsShownAndKeptWhileTheBodyHasTheFocus)
{
    const QUuid draftID = store.annDraft->id();
    const QString path = store.storePath();
    openWithServices();
    QApplication::setActiveWindow(window);
    DraftDetailView* detail = openFirstDraft(window, store.summit);
    ASSERT_TRUE(detail);
    FollowUpDraft* draft = detail->draft();
    ASSERT_TRUE(draft);
    QTextEdit* body = detail->bodyEdit();
    body->setFocus();
    body->moveCursor(QTextCursor::End);
    ASSERT_TRUE(body->hasFocus());

    detail->regenerateButton()->click();
    ASSERT_TRUE(syncService->generatingDraftForContactID());
    EXPECT_TRUE(body->isReadOnly());
    EXPECT_TRUE(detail->subjectEdit()->isReadOnly());
    type(body, QStringLiteral("x"));
    EXPECT_EQ(draft->body(), QStringLiteral("Hi Ann,"));

    ASSERT_TRUE(waitUntil([&] { return !syncService->generatingDraftForContactID(); }, 10000));
    pump();
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(draft->body(), QStringLiteral("A better body"));
    EXPECT_TRUE(body->hasFocus());
    EXPECT_FALSE(body->isReadOnly());
    EXPECT_EQ(body->toPlainText(), QStringLiteral("A better body"));
    EXPECT_EQ(body->textCursor().position(), 0);
    EXPECT_EQ(detail->subjectEdit()->text(), QStringLiteral("A better subject"));

    type(body, QStringLiteral("X"));
    EXPECT_EQ(draft->body(), QStringLiteral("XA better body"));
    EXPECT_EQ(draft->subject(), QStringLiteral("A better subject"));

    ASSERT_TRUE(app->container().mainContext()->save());
    app.reset();
    QString error;
    auto reopened = qm::makeContainer(path, &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    FollowUpDraft* again = reopened->mainContext()->find<FollowUpDraft>(draftID);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body(), QStringLiteral("XA better body"));
    EXPECT_EQ(again->subject(), QStringLiteral("A better subject"));
}

// Stored text from the phone or an MCP write: an e-mail that would add a
// recipient, names with control and bidirectional-control characters. The
// mail link and the .eml leave the address out and say so; suggested file
// names show "_" for each such character; the stored values stay as they are.
TEST_F(DraftsRoad, HostileStoredTextNeitherAddsRecipientsNorHidesInFileNames)
{
    const QString email = QStringLiteral("victim@example.com>, \"Attacker\" <attacker@evil.example");
    store.ann->setEmail(email);
    store.ann->setLastName(QStringLiteral("Lee\u202Egpj.exe"));
    store.annDraft->setSubject(QStringLiteral("Hello\x1b[2J\nthere"));
    store.summit->setName(QStringLiteral("Web\u202ESummit\t2026"));
    ASSERT_TRUE(store.context()->save());
    open();
    DraftDetailView* detail = openFirstDraft(window, store.summit);
    ASSERT_TRUE(detail);
    auto* list = window->findChild<DraftListView*>();

    // Approve & Open in Mail: the mail client gets subject and body, no recipient.
    QList<QUrl> opened;
    detail->setUrlOpener([&](const QUrl& u) {
        opened.append(u);
        return true;
    });
    detail->actionButton(DraftAction::approveAndOpenInMail)->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().scheme(), QStringLiteral("mailto"));
    EXPECT_TRUE(opened.first().path().isEmpty()) << qPrintable(opened.first().toString());
    EXPECT_FALSE(opened.first().toString(QUrl::FullyDecoded).contains(QStringLiteral("evil.example")));
    EXPECT_EQ(store.annDraft->status(), QStringLiteral("approved"));
    EXPECT_TRUE(detail->actionMessage().contains(QStringLiteral("not a single address"))) << qPrintable(detail->actionMessage());

    // Save .eml: a name without control characters, an empty To line.
    panels.saveAnswer = QDir(out.path()).filePath(QStringLiteral("ann.eml"));
    detail->actionButton(DraftAction::saveEML)->click();
    ASSERT_EQ(panels.saves.size(), 1);
    EXPECT_EQ(panels.saves.first().suggestedName, QString::fromUtf8("Ann Lee_gpj.exe — Hello_[2J_there.eml"));
    const QString eml = runPython(QString::fromLatin1(readEml), *panels.saveAnswer);
    EXPECT_TRUE(eml.contains(QStringLiteral("TO=\n"))) << qPrintable(eml);
    EXPECT_FALSE(eml.contains(QStringLiteral("evil.example"))) << qPrintable(eml);
    EXPECT_TRUE(detail->actionMessage().contains(QStringLiteral("without a recipient"))) << qPrintable(detail->actionMessage());

    // The batch export names the draft.
    panels.folderAnswer = out.path();
    list->exportRow()->click();
    ASSERT_TRUE(waitUntil([&] { return !list->isExporting(); }, 30000)); // written on a worker
    EXPECT_TRUE(list->exportMessage().contains(QStringLiteral("without a recipient"))) << qPrintable(list->exportMessage());
    EXPECT_TRUE(list->exportMessage().contains(store.ann->fullName())) << qPrintable(list->exportMessage());

    // The CSV export suggests a name without the override and the tab.
    root->selection().setListMode(ListMode::Contacts);
    pump();
    root->listPane()->exportButton()->click();
    pump();
    auto* sheet = window->findChild<ExportSheet*>();
    ASSERT_TRUE(sheet);
    panels.saveAnswer = std::nullopt; // cancelled: only the suggestion matters
    sheet->exportButton()->click();
    EXPECT_EQ(panels.saves.last().suggestedName, QStringLiteral("Web_Summit_2026_contacts.csv"));

    // Nothing stored was changed by any of it.
    const QUuid annID = store.ann->id(), draftID = store.annDraft->id();
    ASSERT_TRUE(app->container().mainContext()->save());
    app.reset();
    QString error;
    auto reopened = qm::makeContainer(store.storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    Contact* ann = reopened->mainContext()->find<Contact>(annID);
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->email(), email);
    EXPECT_EQ(ann->lastName(), QStringLiteral("Lee\u202Egpj.exe"));
    FollowUpDraft* draft = reopened->mainContext()->find<FollowUpDraft>(draftID);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->status(), QStringLiteral("approved"));
}

// The batch bar's count follows every change that makes a contact need a
// draft or not: an opportunity's company, a new note, a deleted opportunity.
// The real sync service decides; no phone is paired.
using DraftBatchCount = ServicedWindow;

TEST_F(DraftBatchCount, FollowsNotesAndOpportunities)
{
    openWithServices();
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Drafts);
    pump();
    auto* list = window->findChild<DraftListView*>();
    ASSERT_TRUE(list);
    auto count = [&] { return list->batchBar()->accessibleName(); };

    // Ann has her draft; Bob's "Beta Labs" and Zoe's "Acme " have opportunities.
    EXPECT_EQ(count(), QStringLiteral("Generate for 2 contacts"));
    Opportunity* pilot = nullptr;
    for (Opportunity* o : store.summit->opportunities())
        if (o->title() == QStringLiteral("Pilot")) pilot = o;
    ASSERT_TRUE(pilot);
    pilot->setCompanyName(QStringLiteral("Gamma"));
    ASSERT_TRUE(waitUntil([&] { return count() == QStringLiteral("Generate for 1 contact"); })) << qPrintable(count());

    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto* note = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), store.bob, now, now, ContactNote::NoteType::text,
                                 QStringLiteral("Call back in May"));
    app->container().mainContext()->insert(note);
    ASSERT_TRUE(waitUntil([&] { return count() == QStringLiteral("Generate for 2 contacts"); })) << qPrintable(count());

    app->container().mainContext()->remove(store.bigDeal);
    ASSERT_TRUE(waitUntil([&] { return count() == QStringLiteral("Generate for 1 contact"); })) << qPrintable(count());

    ASSERT_TRUE(app->container().mainContext()->save());
    const QUuid bobID = store.bob->id();
    app.reset();
    QString error;
    auto reopened = qm::makeContainer(store.storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    Contact* bob = reopened->mainContext()->find<Contact>(bobID);
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->notes().size(), 1);
    EXPECT_EQ(reopened->mainContext()->fetch<Opportunity>().size(), 1);
}

// The batch bar of an event's draft list, with a phone paired and the AI
// proxy answering: the banner follows the batch, the drafts are listed and
// stored as they come, and once the batch has ended the bar counts the
// contacts still needing a draft again (none here) instead of showing the
// count from before the batch.
using DraftBatchRoad = DraftRegeneration;

TEST_F(DraftBatchRoad, ABatchStoresItsDraftsAndTheBarCountsAgain)
{
    openWithServices();
    pairPhone();
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Drafts);
    pump();
    auto* list = window->findChild<DraftListView*>();
    ASSERT_TRUE(list);
    // Ann has her draft; Bob and Zoe work at companies with opportunities.
    ASSERT_TRUE(waitUntil([&] { return list->batchBar()->isEnabled(); }));
    EXPECT_EQ(list->batchBar()->accessibleName(), QStringLiteral("Generate for 2 contacts"));
    ASSERT_EQ(list->shownDrafts().size(), 1);

    list->batchBar()->click();
    EXPECT_TRUE(list->showsBanner());
    EXPECT_FALSE(list->batchBarShown());
    ASSERT_TRUE(waitUntil([&] { return !syncService->batchGenerationState().generating; }, 20000));
    pump();
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_FALSE(list->showsBanner());
    EXPECT_FALSE(list->batchBarShown());
    EXPECT_EQ(list->shownDrafts().size(), 3);
    EXPECT_EQ(list->headerAbove(0), QStringLiteral("Needs Review (3)"));

    const QUuid summitID = store.summit->id();
    ASSERT_TRUE(app->container().mainContext()->save());
    app.reset();
    QString error;
    auto reopened = qm::makeContainer(store.storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    QStringList batchDrafts;
    for (FollowUpDraft* d : reopened->mainContext()->fetch<FollowUpDraft>())
        if (d->batchID() && d->contact() && d->contact()->event() && d->contact()->event()->id() == summitID)
            batchDrafts.append(d->contact()->firstName() + QLatin1Char(':') + d->subject());
    batchDrafts.sort();
    EXPECT_EQ(batchDrafts, (QStringList{ QStringLiteral("Zoe:A better subject"), QStringLiteral("bob:A better subject") }));
}
