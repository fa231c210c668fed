// The draft list, the draft detail view and the export sheet as widgets over
// a real store, with the recording sync control and scripted file panels.
#include "DraftsFixture.h"
#include "views/RenderedInk.h"

#include "model/ContactNote.h"
#include "services/WorkerJob.h"
#include "views/drafts/DraftDetailView.h"
#include "views/drafts/DraftListView.h"
#include "views/drafts/ExportSheet.h"
#include "views/kit/BrandColor.h"
#include "views/kit/CapsuleBadge.h"
#include "views/kit/SpinningIcon.h"
#include "views/kit/SystemSymbol.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace qm;
using namespace qmtest;

namespace {

// Builds each widget over the fixture's store and drives it as a user would, by clicking its
// buttons and editing its fields, then checks the widget, the stored objects and the calls
// recorded by the fixture's sync control and file panels. Changes to stored objects reach a widget
// through the event loop, so the tests pump before they look; changes of the sync or pairing state
// are expected to show at once. The batch export of drafts runs on a worker and is waited for,
// while a single .eml or a contact export is finished when the click returns. Write failures are
// forced by giving a path that lies below a plain file.
QList<QUuid> ids(int n)
{
    QList<QUuid> out;
    for (int i = 0; i < n; ++i) out.append(QUuid::createUuid());
    return out;
}

// A cursor's charFormat() describes the character before it, hence the step of one: position 0 is
// read with the cursor at 1.
bool boldAt(QTextEdit* edit, int position)
{
    QTextCursor c(edit->document());
    c.setPosition(position + 1);
    return c.charFormat().fontWeight() >= QFont::Bold;
}

} // namespace

TEST_F(DraftViewFixture, EmptyEventOffersTheBatchUpToTenContacts)
{
    const QList<QUuid> eleven = ids(11);
    // Set before the list is built, so the bar already has its eleven contacts when it first
    // appears.
    sync.needing.insert(store.ces->id(), eleven);
    DraftListView view(store.ces, services);
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_FALSE(view.showsBanner());
    ASSERT_TRUE(view.batchBarShown());
    EXPECT_EQ(view.batchBar()->accessibleName(), QStringLiteral("Generate for 10 of 11 contacts"));
    // Not paired: shown but disabled, saying why.
    EXPECT_FALSE(view.batchBar()->isEnabled());
    EXPECT_EQ(view.batchBar()->toolTip(), QStringLiteral("Pair with iPhone to generate drafts"));

    // The same bar comes to life when the pairing state changes; the list is not rebuilt.
    pairing.setState(LinkState::Paired);
    ASSERT_TRUE(view.batchBar()->isEnabled());
    view.batchBar()->click();
    ASSERT_EQ(sync.batchesStarted.size(), 1);
    // The click sends the first ten ids in order, matching the number in the bar's text; the
    // eleventh is left out of this batch.
    EXPECT_EQ(sync.batchesStarted.first(), eleven.mid(0, 10));
    EXPECT_EQ(sync.batchTone, QStringLiteral("neutral"));

    // A batch (of any event) shows its progress over an empty list, and can be cancelled.
    BatchGenerationState running;
    running.generating = true;
    running.total = 10;
    running.completed = 3;
    running.currentContactName = QStringLiteral("Carl Diaz");
    // The running batch takes over both places: the banner replaces the empty state, although the
    // event still has no drafts, and the bar goes so that a second batch cannot be started from
    // it.
    sync.setBatch(running);
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_TRUE(view.showsBanner());
    EXPECT_FALSE(view.batchBarShown());
    EXPECT_EQ(view.bannerText()->text(), QStringLiteral("Generating drafts... 3 of 10"));
    EXPECT_EQ(view.currentlyText()->text(), QStringLiteral("Currently: Carl Diaz"));
    EXPECT_EQ(view.progress()->value(), 3);
    view.cancelButton()->click();
    // Cancelling is only a request to the sync control, which counts it here. The test then sets
    // the idle state itself to bring the empty state and the bar back.
    EXPECT_EQ(sync.batchCancels, 1);

    sync.setBatch(BatchGenerationState::idle());
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_TRUE(view.batchBarShown());

    // A look-up of who needs a draft that could not read the store starts
    // nothing and says why, rather than doing nothing in silence.
    sync.unreadNeeding = QStringLiteral("disk I/O error");
    view.batchBar()->click();
    // Still one: the failed look-up has not added a batch.
    EXPECT_EQ(sync.batchesStarted.size(), 1);
    EXPECT_TRUE(view.exportMessage().contains(QLatin1String("could not be read (disk I/O error)")))
        << view.exportMessage().toStdString();
    sync.unreadNeeding.clear();
    view.batchBar()->click();
    // The failure is not final. The same button works as soon as the look-up can be read again.
    EXPECT_EQ(sync.batchesStarted.size(), 2);
}

TEST_F(DraftViewFixture, ListGroupsSelectsAndNamesDraftsThatCouldNotBeExported)
{
    auto* bobDraft = new FollowUpDraft(QStringLiteral("Hello Bob"), QStringLiteral("Hi Bob"),
                                       FollowUpDraft::Tone::neutral, QStringLiteral("en"), std::nullopt, store.bob);
    // Approved, so that the two drafts fall into different sections and each row has its own
    // header.
    bobDraft->setStatus(QStringLiteral("approved"));
    store.context()->insert(bobDraft);
    DraftListView view(store.summit, services);
    view.resize(400, 500);
    ASSERT_FALSE(view.showsEmptyState());
    EXPECT_EQ(view.shownDrafts(), (QList<FollowUpDraft*>{ store.annDraft, bobDraft }));
    EXPECT_EQ(view.headerAbove(0), QStringLiteral("Needs Review (1)"));
    EXPECT_EQ(view.headerAbove(1), QStringLiteral("Approved (1)"));
    EXPECT_EQ(view.exportRow()->accessibleName(), QStringLiteral("Export 2 drafts as .eml"));

    // Row 1 is Bob's draft, as section headers take no row in the model. A header counted as a row
    // would shift the selection to the wrong draft.
    view.list()->clicked(view.list()->model()->index(1, 0));
    EXPECT_EQ(selection.selectedDraft(), bobDraft->id());

    // A folder where nothing can be written: both drafts are named.
    QFile blocker(outPath(QStringLiteral("not-a-folder")));
    // A plain file stands where the path needs a folder, so nothing can be created below it,
    // whatever rights the user running the test has.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    panels.folderAnswer = outPath(QStringLiteral("not-a-folder/inside"));
    view.exportRow()->click();
    ASSERT_EQ(panels.folders.size(), 1);
    // Written on a worker from the saved store: the row waits for it.
    EXPECT_TRUE(view.isExporting());
    // Disabled while the export runs, so a second click cannot start another one beside it.
    EXPECT_FALSE(view.exportRow()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !view.isExporting(); }, 30000));
    // Bob's draft was only inserted, never saved by the test. The export has to save it first, or
    // the worker reading the store would not find it.
    EXPECT_FALSE(store.context()->hasChanges());
    EXPECT_TRUE(view.exportRow()->isEnabled());
    EXPECT_TRUE(view.exportMessage().contains(QStringLiteral("Ann Lee"))) << qPrintable(view.exportMessage());
    EXPECT_TRUE(view.exportMessage().contains(QStringLiteral("bob Stone"))) << qPrintable(view.exportMessage());

    // Writable: files written, no message.
    panels.folderAnswer = out.path();
    view.exportRow()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isExporting(); }, 30000));
    // The earlier failure text must not outlive a run that succeeds.
    EXPECT_TRUE(view.exportMessage().isEmpty());
    // The blocker file lies in the same folder, so only names ending in .eml are counted.
    EXPECT_EQ(QDir(out.path()).entryList({ QStringLiteral("*.eml") }).size(), 2);

    // All dismissed: listed under Dismissed, nothing to export.
    store.annDraft->setStatus(QStringLiteral("dismissed"));
    bobDraft->setStatus(QStringLiteral("dismissed"));
    // The statuses change on the stored objects, not through the list; the pump gives it time to
    // regroup.
    pump(50);
    EXPECT_EQ(view.headerAbove(0), QStringLiteral("Dismissed (2)"));
    EXPECT_EQ(view.exportRow()->accessibleName(), QStringLiteral("Export 0 drafts as .eml"));
    EXPECT_FALSE(view.exportRow()->isEnabled());
}

// The batch export's job goes with its list while it writes, in a list whose
// previous export failed: the run goes on, and the folder holds only the
// whole files written before the cancel, no temporary.
TEST_F(DraftViewFixture, AListDestroyedWhileItsExportRunsLeavesOnlyWholeFiles)
{
    // Enough files that the run is still far from its end when the first one has been written.
    constexpr int drafts = 500;
    for (int i = 0; i < drafts; ++i) {
        Contact* c = store.addContact(store.summit, QStringLiteral("P%1").arg(i), QStringLiteral("Q"), QStringLiteral("Acme"));
        store.context()->insert(new FollowUpDraft(QStringLiteral("Hello %1").arg(i), QStringLiteral("Hi"),
                                                  FollowUpDraft::Tone::neutral, QStringLiteral("en"), std::nullopt, c));
    }
    // Held by a pointer so that the list can be destroyed in the middle of the run.
    auto view = std::make_unique<DraftListView>(store.summit, services);
    QFile blocker(outPath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    panels.folderAnswer = outPath(QStringLiteral("not-a-folder/inside"));
    view->exportRow()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isExporting(); }, 60000));
    // Makes sure that the first export really failed and left its message, the state from which
    // the second one has to start.
    ASSERT_FALSE(view->exportMessage().isEmpty());

    QTemporaryDir into;
    panels.folderAnswer = into.path();
    view->exportRow()->click();
    // The job is found as a child of the list, which is why it goes when the list is destroyed
    // below.
    auto* job = view->findChild<WorkerJob*>();
    ASSERT_TRUE(job);
    // Waits for a first finished file. Destroying the list earlier could pass without any writing
    // having been interrupted.
    ASSERT_TRUE(waitUntil([&] { return job->written() > 0; }, 60000));
    // Checks the test's own timing: with half of the files already written, the cancel would prove
    // little.
    EXPECT_LT(job->written(), job->total() / 2);
    view.reset();
    // Hidden entries are listed too, since a temporary whose name starts with a dot would
    // otherwise go unseen.
    const QStringList left = QDir(into.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_LT(left.size(), drafts);
    for (const QString& name : left) {
        EXPECT_TRUE(name.endsWith(QStringLiteral(".eml")) && !name.startsWith(u'.')) << qPrintable(name);
        QFile file(QDir(into.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The body text comes after the mail headers, so finding it shows that the file was not
        // cut off early.
        EXPECT_TRUE(file.readAll().contains("Hi")) << qPrintable(name);
    }
}

TEST_F(DraftViewFixture, ShowingDraftsWritesNothingAndFormattingActsOnTheBodyOnly)
{
    auto* bobDraft = new FollowUpDraft(QStringLiteral("Hello Bob"), QStringLiteral("Hi Bob\nsecond line"),
                                       FollowUpDraft::Tone::formal, QStringLiteral("en"), std::nullopt, store.bob);
    store.context()->insert(bobDraft);
    DraftDetailView view(services);
    view.resize(700, 900);
    view.show();
    // Two drafts are shown one after the other on purpose: filling the editors with the second
    // must not count as an edit of either.
    view.showItem({ store.summit, store.ann, std::nullopt, nullptr, store.annDraft });
    view.showItem({ store.summit, store.bob, std::nullopt, nullptr, bobDraft });
    pump(30);
    EXPECT_FALSE(store.annDraft->editedAt());
    EXPECT_FALSE(bobDraft->editedAt());
    EXPECT_EQ(view.subjectEdit()->text(), QStringLiteral("Hello Bob"));
    EXPECT_EQ(view.bodyEdit()->toPlainText(), QStringLiteral("Hi Bob\nsecond line"));
    EXPECT_TRUE(view.toneChip(FollowUpDraft::Tone::formal)->isChecked());

    // A caret alone does nothing.
    view.formatButton(RichTextFormat::bold)->click();
    EXPECT_FALSE(bobDraft->editedAt());

    // Select "Hi" in the body, then put the focus in the subject: bold still
    // goes to the body, and the subject is left alone.
    QTextCursor c = view.bodyEdit()->textCursor();
    c.setPosition(0);
    c.setPosition(2, QTextCursor::KeepAnchor);
    view.bodyEdit()->setTextCursor(c);
    view.activateWindow();
    view.subjectEdit()->setFocus();
    view.formatButton(RichTextFormat::bold)->click();
    EXPECT_TRUE(boldAt(view.bodyEdit(), 0));
    // Position 3 is the "B" of "Bob", just outside the selected "Hi", so bold has not spread to
    // the rest of the line.
    EXPECT_FALSE(boldAt(view.bodyEdit(), 3));
    EXPECT_EQ(bobDraft->subject(), QStringLiteral("Hello Bob"));
    // Bold lives only in the editor: the stored body stays plain text, yet the draft is still
    // stamped as edited.
    EXPECT_EQ(bobDraft->body(), QStringLiteral("Hi Bob\nsecond line"));
    ASSERT_TRUE(bobDraft->editedAt());
    EXPECT_FALSE(store.annDraft->editedAt());

    // The store changes under the editor: text, selection and bold stay.
    bobDraft->setLanguage(QStringLiteral("fr"));
    pump(50);
    // Since the store holds no bold, reloading the text after the language change would lose it.
    // The editor has to leave an unchanged body alone.
    EXPECT_TRUE(boldAt(view.bodyEdit(), 0));
    EXPECT_EQ(view.bodyEdit()->textCursor().selectionEnd(), 2);

    // Bullets are text and are stored.
    c.setPosition(4);
    c.setPosition(12, QTextCursor::KeepAnchor);
    view.bodyEdit()->setTextCursor(c);
    view.formatButton(RichTextFormat::bulletList)->click();
    EXPECT_EQ(bobDraft->body(), QStringLiteral("\u2022 Hi Bob\n\u2022 second line"));

    // Typing writes the body of the draft shown.
    view.bodyEdit()->moveCursor(QTextCursor::End);
    view.bodyEdit()->insertPlainText(QStringLiteral("!"));
    EXPECT_EQ(bobDraft->body(), QStringLiteral("\u2022 Hi Bob\n\u2022 second line!"));
    // Ann's draft was in this editor before. Typing must not reach it any more.
    EXPECT_EQ(store.annDraft->body(), QStringLiteral("Hi Ann,"));

    // A body rewritten elsewhere replaces the editor's text.
    view.regenerateButton()->setFocus();
    bobDraft->setBody(QStringLiteral("Regenerated"));
    pump(50);
    EXPECT_EQ(view.bodyEdit()->toPlainText(), QStringLiteral("Regenerated"));
}

TEST_F(DraftViewFixture, ApproveKeepsTheStatusWhenNoMailApplicationOpens)
{
    DraftDetailView view(services);
    view.showItem({ store.summit, store.ann, std::nullopt, nullptr, store.annDraft });
    // Changed after the draft is already on screen, so the link below also shows that the current
    // text is used and not the one first loaded.
    store.annDraft->setSubject(QStringLiteral("Q&A = fun?"));
    store.annDraft->setBody(QStringLiteral("Line one\nLine two"));
    pump(30);
    ASSERT_EQ(view.actions().first(), DraftAction::approveAndOpenInMail);

    // The replaced opener keeps the test from starting a real mail program; returning false plays
    // the part of a system that has none.
    view.setUrlOpener([](const QUrl&) { return false; });
    view.actionButton(DraftAction::approveAndOpenInMail)->click();
    // Approval has to wait for the opener's answer. Approving first would leave a draft marked as
    // approved that never reached a mail window.
    EXPECT_EQ(store.annDraft->status(), QStringLiteral("draft"));
    EXPECT_EQ(view.actionMessage(), QStringLiteral("No mail application could be opened."));

    QList<QUrl> opened;
    view.setUrlOpener([&](const QUrl& u) {
        opened.append(u);
        return true;
    });
    view.actionButton(DraftAction::approveAndOpenInMail)->click();
    EXPECT_EQ(store.annDraft->status(), QStringLiteral("approved"));
    EXPECT_TRUE(store.annDraft->editedAt());
    // The message of the failed attempt is cleared by the one that works.
    EXPECT_TRUE(view.actionMessage().isEmpty());
    ASSERT_EQ(opened.size(), 1);
    const QUrlQuery query(opened.first());
    // In a mailto URL the path is the recipient.
    EXPECT_EQ(opened.first().path(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Q&A = fun?"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), QStringLiteral("Line one\nLine two"));
    pump(20);
    // The new status brings another set of buttons, so they are read only after the pump.
    EXPECT_EQ(view.actions(), (QList<DraftAction>{ DraftAction::openInMail, DraftAction::markSent, DraftAction::copy,
                                                   DraftAction::saveEML, DraftAction::dismiss }));
    EXPECT_EQ(view.statusBadge()->text(), QStringLiteral("Approved"));

    // A .eml that cannot be written says why.
    QFile blocker(outPath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    panels.saveAnswer = outPath(QStringLiteral("file/draft.eml"));
    view.actionButton(DraftAction::saveEML)->click();
    EXPECT_TRUE(view.actionMessage().startsWith(QStringLiteral("Failed to save: "))) << qPrintable(view.actionMessage());
    // Saving a file is no step in the draft's life: the status stays as it was, here even after a
    // failure.
    EXPECT_EQ(store.annDraft->status(), QStringLiteral("approved"));

    view.actionButton(DraftAction::copy)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Subject: Q&A = fun?\n\nLine one\nLine two"));
    pump(20);
    // The button itself confirms the copy by changing its name; it is looked up again after the
    // pump.
    EXPECT_EQ(view.actionButton(DraftAction::copy)->accessibleName(), QStringLiteral("Copied"));
}

TEST_F(DraftViewFixture, RegenerateAsksForTheDraftsToneAndFollowsTheGeneration)
{
    store.ann->setInteractionRating(4);
    DraftDetailView view(services);
    view.showItem({ store.summit, store.ann, std::nullopt, nullptr, store.annDraft });
    EXPECT_TRUE(view.generatedFromShown());
    // Each row text joins the symbol's name and the label with "|", so a wrong icon fails as well
    // as a wrong text.
    EXPECT_TRUE(view.contextRowTexts().contains(QStringLiteral("star.fill|4-star meeting")));
    EXPECT_TRUE(view.contextRowTexts().contains(QStringLiteral("target|Opportunity: Fleet rollout")));

    view.toneChip(FollowUpDraft::Tone::formal)->click();
    // The chip writes the tone to the draft at once and counts as an edit, with no save step
    // between.
    EXPECT_EQ(store.annDraft->tone(), QStringLiteral("formal"));
    EXPECT_FALSE(view.lastEditedText().isEmpty());
    EXPECT_TRUE(view.toneChip(FollowUpDraft::Tone::formal)->isChecked());

    // Idle: the arrow before the text.
    const auto iconImage = [&] { return view.regenerateButton()->icon().pixmap(QSize(11, 11)).toImage(); };
    const QImage arrow = symbolIcon(Symbol::arrowClockwise, BrandColor::accent(), 11).pixmap(QSize(11, 11)).toImage();
    EXPECT_EQ(iconImage(), arrow);
    EXPECT_FALSE(view.regenerateShowsProgress());

    view.regenerateButton()->click();
    ASSERT_EQ(sync.generated.size(), 1);
    EXPECT_EQ(sync.generated.first().contactID, store.ann->id());
    EXPECT_EQ(sync.generated.first().tone, QStringLiteral("formal"));
    // The request names the draft to replace besides the contact and the tone just chosen, so the
    // new text takes this draft's place.
    EXPECT_EQ(sync.generated.first().replaceDraftID, store.annDraft->id());

    // The click alone only records a request. The busy look follows the state that the sync
    // control reports.
    sync.setGenerating(store.ann->id());
    EXPECT_EQ(view.regenerateButton()->text(), QStringLiteral("Regenerating\u2026"));
    EXPECT_FALSE(view.regenerateButton()->isEnabled());
    // Busy: a ring that turns in place of the arrow.
    EXPECT_TRUE(view.regenerateShowsProgress());
    const QImage first = iconImage();
    EXPECT_NE(first, arrow);
    // Three steps leave room for a late timer, so the ring has moved on by the time it is drawn
    // again.
    pump(3 * SpinningIcon::stepMsec);
    EXPECT_NE(iconImage(), first);
    // A generation for someone else blocks the button but keeps its usual text and arrow, so it
    // does not look as if this draft were being rewritten.
    sync.setGenerating(store.bob->id());
    EXPECT_EQ(view.regenerateButton()->text(), QStringLiteral("Regenerate"));
    EXPECT_FALSE(view.regenerateButton()->isEnabled());
    EXPECT_FALSE(view.regenerateShowsProgress());
    EXPECT_EQ(iconImage(), arrow);
    sync.setGenerating(std::nullopt);
    EXPECT_TRUE(view.regenerateButton()->isEnabled());
}

TEST_F(DraftViewFixture, ExportSheetCountsScopesAndSaysWhyAWriteFailed)
{
    store.bob->setIsTarget(true);
    // Archived on purpose: the contact still counts among the three.
    store.zoe->setIsArchived(true);
    ExportSheet sheet(store.summit, store.context());
    EXPECT_EQ(sheet.scopeButton(ExportSheetRules::Scope::all)->text(), QStringLiteral("All Contacts (3)"));
    EXPECT_EQ(sheet.scopeButton(ExportSheetRules::Scope::targets)->text(), QStringLiteral("Targets Only (1)"));
    EXPECT_EQ(sheet.footerLabel()->text(), QStringLiteral("3 contacts will be exported"));
    EXPECT_TRUE(sheet.formatButton(ExportSheetRules::Format::genericCSV)->isChecked());

    sheet.scopeButton(ExportSheetRules::Scope::favorites)->click();
    // Nobody is a favorite here, and an empty scope cannot be exported.
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    sheet.scopeButton(ExportSheetRules::Scope::targets)->click();
    EXPECT_TRUE(sheet.exportButton()->isEnabled());
    sheet.formatButton(ExportSheetRules::Format::hubspotCSV)->click();

    // Cancelled panel: nothing written, nothing said.
    sheet.exportButton()->click();
    // The fixture's panel has no answer yet, which stands for a cancel. It still records the
    // request, so the suggested name can be checked.
    ASSERT_EQ(panels.saves.size(), 1);
    EXPECT_EQ(panels.saves.first().suggestedName, QStringLiteral("Web_Summit_2026_hubspot.csv"));
    EXPECT_EQ(panels.saves.first().title, QStringLiteral("Export Contacts"));
    EXPECT_FALSE(sheet.exportError());
    EXPECT_TRUE(sheet.exportButton()->isEnabled());

    QFile blocker(outPath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    panels.saveAnswer = outPath(QStringLiteral("file/out.csv"));
    sheet.exportButton()->click();
    ASSERT_TRUE(sheet.exportError());
    EXPECT_TRUE(sheet.exportError()->startsWith(QStringLiteral("Failed to save: ")));
    // After a failed write the sheet stays open with its error, so that another place can be
    // chosen.
    EXPECT_NE(sheet.result(), QDialog::Accepted);

    // A contact added while the sheet is open is counted at once.
    store.addContact(store.summit, QStringLiteral("New"), QStringLiteral("Person"), QStringLiteral("Delta"));
    pump(50);
    // Three become four, although the chosen scope is still the targets: every label follows the
    // store, not only the checked one.
    EXPECT_EQ(sheet.scopeButton(ExportSheetRules::Scope::all)->text(), QStringLiteral("All Contacts (4)"));

    panels.saveAnswer = outPath(QStringLiteral("targets.csv"));
    sheet.exportButton()->click();
    // The same sheet succeeds on its second try and only now closes as accepted.
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    QFile written(*panels.saveAnswer);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // The three bytes are the UTF-8 form of U+FEFF, which marks the file's encoding for programs
    // that read it.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // Bob Stone is the one target, so his row shows that the chosen scope reached the file and not
    // just the label.
    EXPECT_TRUE(bytes.contains("Stone"));
    EXPECT_FALSE(bytes.contains("Young"));
}

// The header's status badge is a padded capsule, and the primary action
// takes the width the other buttons leave, its label centred.
TEST_F(DraftViewFixture, StatusBadgeIsAPaddedCapsuleAndThePrimaryActionWidens)
{
    // The view sits in a host's layout, so its width comes from outside, as it would in a window.
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* view = new DraftDetailView(services, &host);
    layout->addWidget(view);
    host.resize(1000, 900);
    host.show();
    view->showItem({ store.summit, store.ann, std::nullopt, nullptr, store.annDraft });
    pump(50);

    CapsuleBadge* badge = view->statusBadge();
    ASSERT_TRUE(badge->isVisibleTo(view));
    // QColor built from a plain RGB number is opaque, so the colour can be compared with drawn
    // pixels below.
    EXPECT_EQ(badge->fillColor(), QColor(0xD97706)); // draft
    const QImage drawn = renderedArea(badge);
    // Rounded ends: the corner shows what lies behind, the middle of the
    // left end is filled.
    EXPECT_GT(colourDistance(drawn.pixelColor(0, 0), badge->fillColor()), 60);
    EXPECT_LE(colourDistance(drawn.pixelColor(3, drawn.height() / 2), badge->fillColor()), 12);
    // The scan skips the outermost columns, where the rounded edge blends into the background and
    // would pass for ink.
    const auto ink = inkColumns(drawn, badge->fillColor(), 1, drawn.width() - 1);
    ASSERT_TRUE(ink);
    EXPECT_NEAR(ink->first, 8, 2);
    // Column numbers start at 0, hence the minus one: in a badge 60 wide with its last ink in
    // column 51, 60 - 1 - 51 gives 8, the same padding as on the left.
    EXPECT_NEAR(drawn.width() - 1 - ink->last, 8, 2);

    QAbstractButton* approve = view->actionButton(DraftAction::approveAndOpenInMail);
    ASSERT_TRUE(approve);
    // At 1000 points the row has far more room than the labels need.
    EXPECT_GT(approve->width(), approve->sizeHint().width() + 100);
    for (DraftAction a : view->actions()) {
        QAbstractButton* b = view->actionButton(a);
        if (b != approve) {
            // The others stay at exactly their preferred width, so all the spare room goes to the
            // primary action.
            EXPECT_EQ(b->width(), b->sizeHint().width());
        }
    }
}
