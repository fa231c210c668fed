/*
 * Drives the opportunity list and detail panes inside a real window and checks what they show
 * against the records behind them. Records that must be there from the start are changed and saved
 * before open(). After that the window's selection decides which widgets the panes hold, and
 * pump() lets them catch up before they are read. Edits go through the widgets by clicks and typed
 * keys, and the checks look at the model objects. Two tests also close the app and open the store
 * file again, so that what they find can come only from disk.
 */
#include "views/companies/CompanyDetailView.h"
#include "views/companies/CompanyListView.h"
#include "views/companies/DetailRowButton.h"
#include "views/companies/FactGrid.h"
#include "views/contacts/FilterChipBar.h"
#include "views/kit/AutoSizingTextEditor.h"
#include "views/kit/SymbolButton.h"
#include "views/kit/QMEmptyState.h"
#include "views/kit/SectionCard.h"
#include "views/main/DetailPane.h"
#include "views/main/ListPane.h"
#include "views/kit/StatusDot.h"
#include "views/opportunities/OpportunityDetailLogic.h"
#include "views/opportunities/OpportunityDetailView.h"
#include "views/opportunities/OpportunityListView.h"
#include "views/opportunities/OpportunityRowDelegate.h"
#include "model/PipelineManager.h"
#include "services/CurrencyText.h"
#include "platform/store/ModelContext.h"

#include "support/KeyTyping.h"
#include "views/WindowFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <cmath>

using namespace qm;
using namespace qmtest;

namespace {

struct OpportunityViews : WindowFixture {
    // Null when the list pane shows something other than opportunities. It is looked up on every
    // call, since a change of list mode can put another widget into the pane.
    OpportunityListView* list() { return qobject_cast<OpportunityListView*>(root->listPane()->contentWidget()); }
    // Null while the detail pane shows another kind of record, so tests assert on the result
    // before using it.
    OpportunityDetailView* detail() { return qobject_cast<OpportunityDetailView*>(root->detailPane()->detailView()); }

    void SetUp() override
    {
        WindowFixture::SetUp();
        // The pipeline manager is shared by the whole process, so the stages are put back to the
        // defaults here and no test depends on what ran before it. This runs before open(), so the
        // views are built with these stages.
        PipelineManager::shared().setStages(PipelineManager::defaultStages());
    }

    // The display texts in the model's row order, which is what the filter and sort checks
    // compare. list() is used without a check: the opportunity list must be showing.
    QStringList titles()
    {
        QStringList out;
        QAbstractItemModel* m = list()->list()->model();
        for (int i = 0; i < m->rowCount(); ++i) out << m->index(i, 0).data().toString();
        return out;
    }

    // The summit's big deal selected in the window: its detail view.
    OpportunityDetailView* showDeal()
    {
        root->selection().setSelectedEvent(store.summit->id());
        root->selection().setListMode(ListMode::Opportunities);
        root->selection().setSelectedOpportunity(store.bigDeal->id());
        // The selection alone does not hand back a view: the panes get their turn here, and only
        // then is the detail view read.
        pump();
        return detail();
    }

    // Finds a stage chip by its exact text in the detail view shown now, or returns null if no
    // chip has it. The detail view itself must be there, as it is not checked.
    QPushButton* chip(const QString& name)
    {
        for (QPushButton* c : detail()->stageChips())
            if (c->text() == name) return c;
        return nullptr;
    }
};

TEST_F(OpportunityViews, ListFiltersSortsAndTotals)
{
    // A third opportunity that alone is marked as high confidence here, so that filter has a known
    // answer, and whose currency differs from the big deal's.
    auto* eur = new Opportunity(QStringLiteral("Euro pilot"), QStringLiteral("Gamma"), store.summit);
    eur->setValue(1000.0);
    eur->setCurrency(QStringLiteral("EUR"));
    eur->setConfidenceValue(OpportunityConfidence::high);
    eur->setNextStep(QStringLiteral("Send quote"));
    store.context()->insert(eur);
    store.bigDeal->setCurrency(QStringLiteral("USD"));
    store.context()->save();
    open();
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Opportunities);
    pump();
    OpportunityListView* view = list();
    ASSERT_TRUE(view);
    EXPECT_EQ(titles(), (QStringList{ "Fleet rollout", "Euro pilot", "Pilot" }));
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("3"));
    EXPECT_EQ(view->footerLabel()->text(), QStringLiteral("3 opportunities"));
    // The total's currency is the first valued opportunity's of the event.
    const QString pipeline = view->pipelineLabel()->text();
    // 121000 is a single sum over rows held in EUR and USD, written out in USD alone. The text is
    // kept to show below that filtering leaves it as it was.
    EXPECT_EQ(pipeline, QStringLiteral("\u00B7 %1 pipeline").arg(currencyText(121000, QStringLiteral("USD"))));
    EXPECT_FALSE(view->clearChip()->isVisibleTo(view));
    // Each chip shows its own symbol while off and a check mark while on.
    EXPECT_EQ(view->highConfidenceChip()->shownSymbol(), Symbol::arrowUpCircle);
    EXPECT_EQ(view->nextStepsChip()->shownSymbol(), Symbol::arrowRightCircle);

    view->highConfidenceChip()->click();
    EXPECT_TRUE(view->highConfidenceChip()->isChecked());
    EXPECT_EQ(view->highConfidenceChip()->shownSymbol(), Symbol::checkmark);
    EXPECT_EQ(view->nextStepsChip()->shownSymbol(), Symbol::arrowRightCircle);
    EXPECT_EQ(titles(), QStringList{ "Euro pilot" });
    // While a filter is on, the count reads shown of total; unfiltered it was the bare "3".
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("1 of 3"));
    EXPECT_EQ(view->pipelineLabel()->text(), pipeline); // neither the filter nor the order changes it
    EXPECT_TRUE(view->clearChip()->isVisibleTo(view));
    view->clearChip()->click();
    EXPECT_FALSE(view->highConfidenceChip()->isChecked());
    EXPECT_EQ(titles().size(), 3);

    view->sortMenu()->setCurrentIndex(1); // Name
    EXPECT_EQ(titles(), (QStringList{ "Euro pilot", "Fleet rollout", "Pilot" }));
    EXPECT_TRUE(qobject_cast<SymbolButton*>(view->directionButton())); // drawn without a bezel
    view->directionButton()->click();
    EXPECT_EQ(titles(), (QStringList{ "Pilot", "Fleet rollout", "Euro pilot" }));
    // The rows now run from Pilot back to Euro pilot while the button is called "Ascending": its
    // name is the order not currently shown.
    EXPECT_EQ(view->directionButton()->accessibleName(), QStringLiteral("Ascending"));

    // Rows carry their owner and stage colour; a click selects.
    store.ann->setOwnedBy(QStringLiteral("Alex van Berg"));
    pump();
    // The owner's change must refresh the same list widget. A replaced one would lose the sort
    // chosen above and leave the pointer used below dangling.
    EXPECT_EQ(list(), view);
    // Row 1 is Fleet rollout, the middle one of the three names whichever way they are sorted.
    const QModelIndex fleet = view->list()->model()->index(1, 0);
    // The owner is shortened to the first word and the initial of the last: "Alex van Berg"
    // becomes "Alex B.", and "van" is dropped.
    EXPECT_EQ(fleet.data(OpportunityRowDelegate::OwnerTextRole).toString(), QStringLiteral("Owner: Alex B."));
    EXPECT_EQ(fleet.data(OpportunityRowDelegate::StageColorRole).value<QColor>(), QColor(0x2D, 0x5F, 0x3F));
    // The signal is raised directly, so the check needs neither a mouse position nor the row
    // scrolled into view.
    Q_EMIT view->list()->clicked(fleet);
    EXPECT_EQ(root->selection().selectedOpportunity(), store.bigDeal->id());

    qm::test::typeInto(view->searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(view->emptyState()->isVisibleTo(view));
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("0 of 3"));
    EXPECT_EQ(root->selection().selectedOpportunity(), store.bigDeal->id()); // a hidden selection stays
}

TEST_F(OpportunityViews, HeaderEditsWriteThroughAndDoneKeepsAnUntouchedValue)
{
    // The value has a fraction the editor cannot show, and the stage is not one of the default
    // stages. The first tests the untouched Done, the second brings up the extra chip.
    store.bigDeal->setValue(1234.56);
    store.bigDeal->setStage(QStringLiteral("Lost"));
    store.context()->save();
    open();
    OpportunityDetailView* view = showDeal();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Fleet rollout"));
    EXPECT_EQ(view->valueBadge()->text(), currencyText(1234.56, QStringLiteral("USD")));
    const QDateTime stamped = store.bigDeal->updatedAt();

    view->headerEditButton()->click();
    ASSERT_TRUE(view->isEditingHeader());
    EXPECT_EQ(view->valueEditor()->text(), QStringLiteral("1234"));
    EXPECT_EQ(view->extraStageChip()->text(), QStringLiteral("Lost"));
    EXPECT_TRUE(view->extraStageChip()->isVisibleTo(view));
    view->headerEditButton()->click(); // Done without touching the field
    // The editor was filled with "1234", and Done finds that same text. Writing it back would cut
    // 1234.56 to 1234, so neither the value nor the time stamp may change.
    EXPECT_EQ(store.bigDeal->value(), std::optional<double>(1234.56));
    EXPECT_EQ(store.bigDeal->updatedAt(), stamped);

    // Title and currency write through while the editor keeps focus and cursor.
    view->headerEditButton()->click();
    // A widget has keyboard focus only in the active window, so without this the hasFocus() check
    // below could fail whatever the view does.
    window->activateWindow();
    view->titleEditor()->setFocus();
    // Position 5 is just after "Fleet", so the typed X gives "FleetX rollout" and leaves the
    // cursor at 6.
    view->titleEditor()->setCursorPosition(5);
    qm::test::typeInto(view->titleEditor(), QStringLiteral("X"));
    EXPECT_EQ(store.bigDeal->title(), QStringLiteral("FleetX rollout"));
    store.ann->setTitle(QStringLiteral("Buyer")); // some other change reaches the view
    pump();
    EXPECT_TRUE(view->titleEditor()->hasFocus());
    // A refresh that set the text again would send the cursor to the end, at 14, and the user's
    // next key would land in the wrong place.
    EXPECT_EQ(view->titleEditor()->cursorPosition(), 6);
    view->currencyEditor()->setFocus();
    view->currencyEditor()->selectAll();
    qm::test::typeInto(view->currencyEditor(), QStringLiteral("EUR"));
    EXPECT_EQ(store.bigDeal->currency(), QStringLiteral("EUR"));
    EXPECT_EQ(view->valueBadge()->text(), currencyText(1234.56, QStringLiteral("EUR"))); // at once
    // Title and currency edits leave the time stamp alone, unlike the stage chip below.
    EXPECT_EQ(store.bigDeal->updatedAt(), stamped);

    // A stage chip writes the pipeline's spelling and stamps the record.
    ASSERT_TRUE(chip(QStringLiteral("Committed")));
    chip(QStringLiteral("Committed"))->click();
    EXPECT_EQ(store.bigDeal->stage(), QStringLiteral("Committed"));
    EXPECT_GT(store.bigDeal->updatedAt(), stamped);
    EXPECT_TRUE(chip(QStringLiteral("Committed"))->isChecked());
    // The extra chip stands for a stage outside the pipeline, so it goes once the record has a
    // stage from the pipeline.
    EXPECT_FALSE(view->extraStageChip()->isVisibleTo(view));

    // Values the field does not take make the value absent; "inf" too.
    view->valueEditor()->setFocus();
    view->valueEditor()->selectAll();
    qm::test::typeInto(view->valueEditor(), QStringLiteral("inf"));
    // The value field is read on Done, so the click has to come before the check on the record.
    view->headerEditButton()->click();
    EXPECT_FALSE(store.bigDeal->value());
    EXPECT_FALSE(view->valueBadge()->isVisibleTo(view));
}

// Drawn, the stage badge shows its dot in the capsule's colour (no white
// bullet) and every stage chip is 11 points.
TEST_F(OpportunityViews, StageBadgeAndChipsAsDrawn)
{
    store.bigDeal->setStage(QStringLiteral("Interested"));
    store.context()->save();
    open();
    window->resize(1280, 800);
    OpportunityDetailView* view = showDeal();
    ASSERT_TRUE(view);
    // The colour is taken from an optional without a check, so the stage set above must be one the
    // pipeline has a colour for.
    const QColor stage = *OpportunityDetailLogic::stageColor(QStringLiteral("Interested"), PipelineManager::shared());
    EXPECT_EQ(view->stageBadge()->text(), QStringLiteral("Interested"));
    // The badge accessor gives the text label; its parent is the capsule that holds both label and
    // dot, and that is what gets drawn.
    QWidget* badge = view->stageBadge()->parentWidget();
    StatusDot* dot = nullptr;
    for (QObject* child : badge->children())
        if (auto* d = dynamic_cast<StatusDot*>(child)) dot = d; // not a QObject class of its own
    ASSERT_TRUE(dot);
    ASSERT_TRUE(dot->isVisibleTo(badge));
    const QImage drawn = badge->grab().toImage();
    // The dot's geometry is in logical pixels and the grabbed image in device pixels. At a ratio
    // of 2 a centre of (10, 8) is pixel (20, 16); unscaled, the sample would miss the dot.
    const QPoint middle = dot->geometry().center() * drawn.devicePixelRatio();
    const QColor seen = drawn.pixelColor(middle);
    // The differences of the three channels are added up, which leaves a little room for rounding
    // in drawing: 4 off in each makes 12 and passes, 5 off in each makes 15 and fails.
    EXPECT_LE(std::abs(seen.red() - stage.red()) + std::abs(seen.green() - stage.green())
                  + std::abs(seen.blue() - stage.blue()), 12)
        << qPrintable(seen.name());

    view->headerEditButton()->click();
    pump();
    ASSERT_FALSE(view->stageChips().isEmpty());
    // The kit's sizes are in logical pixels; the chip's style sheet must not
    // put another font on it.
    for (QPushButton* c : view->stageChips()) {
        SCOPED_TRACE(c->text().toStdString());
        // Style sheets are applied when a widget is polished. Reading the font earlier could miss
        // the very change this test looks for.
        c->ensurePolished();
        // QFontInfo tells the size of the font really used, in pixels even where the font was
        // asked for in points.
        EXPECT_EQ(QFontInfo(c->font()).pixelSize(), 11);
        EXPECT_EQ(c->font().weight(), c->isChecked() ? QFont::DemiBold : QFont::Medium);
    }
}

TEST_F(OpportunityViews, SectionsEditInPlaceAndLeadToContacts)
{
    // Zoe gets a company size while Ann, the first contact, has none. The company card must
    // therefore stay hidden below; if it showed, facts would be coming from a later contact.
    store.zoe->setCompanySize(QStringLiteral("51-200"));
    store.context()->save();
    open();
    OpportunityDetailView* view = showDeal();
    ASSERT_TRUE(view);
    const QDateTime before = store.bigDeal->updatedAt();
    // Next steps: Add opens the empty editor; typing stores and stamps.
    EXPECT_TRUE(view->addNextStepsButton()->isVisibleTo(view));
    EXPECT_FALSE(view->nextStepsEditButton()->isVisibleTo(view));
    view->addNextStepsButton()->click();
    EXPECT_TRUE(view->nextStepsEditor()->isVisibleTo(view));
    // Opening the editor writes nothing by itself; the first typed character does.
    EXPECT_EQ(store.bigDeal->nextStep(), QString());
    qm::test::typeInto(view->nextStepsEditor(), QStringLiteral("C"));
    EXPECT_EQ(store.bigDeal->nextStep(), QStringLiteral("C"));
    EXPECT_GT(store.bigDeal->updatedAt(), before);
    EXPECT_EQ(view->nextStepsEditButton()->text(), QStringLiteral("Done"));
    view->nextStepsEditButton()->click();
    EXPECT_EQ(view->nextStepsText()->text(), QStringLiteral("C"));

    // Notes: Add stores the empty text, clearing stores none.
    view->addNoteButton()->click();
    // The notes are optional, and an empty text differs from none: Add makes them present but
    // empty, which is why the comparison is with an optional holding an empty string.
    EXPECT_EQ(store.bigDeal->notes(), std::optional<QString>(QString()));
    qm::test::typeInto(view->notesEditor(), QStringLiteral("N"));
    EXPECT_EQ(store.bigDeal->notes(), std::optional<QString>(QStringLiteral("N")));
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(view->notesEditor(), &back);
    // Removing the last character takes the notes from "N" to absent, not to the empty text Add
    // had stored. The editor must still stay open for further typing.
    EXPECT_FALSE(store.bigDeal->notes());
    EXPECT_TRUE(view->notesEditor()->isVisibleTo(view));
    EXPECT_FALSE(view->notesEditButton()->isVisibleTo(view));

    // Contacts at Acme (the " Acme " member too); the company facts come
    // from the first, Ann, who has none.
    ASSERT_EQ(view->contactRows().size(), 2);
    EXPECT_EQ(view->contactsCard()->titleLabel()->text(), QStringLiteral("Contacts at Acme"));
    EXPECT_FALSE(view->companyCard()->isVisibleTo(view));
    EXPECT_EQ(view->details()->values().size(), 2); // Created, Updated
    // Row 1 exists because of the size asserted above; it is Zoe, as the selected contact shows.
    view->contactRows()[1]->click();
    EXPECT_EQ(root->selection().listMode(), ListMode::Contacts);
    EXPECT_EQ(root->selection().selectedContact(), store.zoe->id());
}

// The user's road: open a company, go to a contact and back, open an
// opportunity, change its stage and value, and find both in the store file.
TEST_F(OpportunityViews, RoadThroughTheWindowReachesTheStoreFile)
{
    open();
    WindowSelection& sel = root->selection();
    sel.setSelectedEvent(store.summit->id());
    sel.setListMode(ListMode::Companies);
    pump();
    auto* companies = qobject_cast<CompanyListView*>(root->listPane()->contentWidget());
    ASSERT_TRUE(companies);
    Q_EMIT companies->list()->clicked(companies->list()->model()->index(companies->rowOf(QStringLiteral("Acme")), 0));
    pump();
    auto* company = qobject_cast<CompanyDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(company);
    company->contactRows()[1]->click(); // Zoe Young
    pump();
    EXPECT_EQ(sel.listMode(), ListMode::Contacts);
    EXPECT_EQ(root->detailPane()->shown().content, DetailPaneRules::Content::Contact);
    EXPECT_EQ(sel.selectedContact(), store.zoe->id());

    sel.setListMode(ListMode::Companies); // back
    pump();
    // The views are fetched afresh after the change of mode, since the pointers from before may
    // belong to widgets the panes have replaced.
    companies = qobject_cast<CompanyListView*>(root->listPane()->contentWidget());
    ASSERT_TRUE(companies);
    // This time the row is made current instead of clicked, so the other way of choosing a company
    // is covered too.
    companies->list()->setCurrentIndex(companies->list()->model()->index(companies->rowOf(QStringLiteral("Acme")), 0));
    pump();
    company = qobject_cast<CompanyDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(company);
    ASSERT_EQ(company->opportunityRows().size(), 1);
    company->opportunityRows()[0]->click();
    pump();
    EXPECT_EQ(sel.listMode(), ListMode::Opportunities);
    OpportunityDetailView* view = detail();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Fleet rollout"));

    bool saved = false;
    // Connected before the first edit, so that the save the edits cause cannot slip past unseen.
    QObject::connect(store.context(), &ModelContext::saved, [&] { saved = true; });
    view->headerEditButton()->click();
    chip(QStringLiteral("Interested"))->click();
    window->activateWindow();
    view->valueEditor()->setFocus();
    view->valueEditor()->selectAll();
    qm::test::typeInto(view->valueEditor(), QStringLiteral("2500.5"));
    view->headerEditButton()->click();
    EXPECT_EQ(store.bigDeal->value(), std::optional<double>(2500.5));
    // The id is copied while the record is still alive. The reopened store holds other objects,
    // and only the id ties them to this one.
    const QUuid id = store.bigDeal->id();
    ASSERT_TRUE(waitUntil([&] { return saved; })); // the store's own autosave

    // The app goes first, taking its window and container with it, so the container made next
    // reads the file and not anything left in memory.
    app.reset();
    QString error;
    auto reopened = makeContainer(store.storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    const QList<Opportunity*> found = reopened->mainContext()->fetch<Opportunity>();
    Opportunity* stored = nullptr;
    for (Opportunity* o : found)
        if (o->id() == id) stored = o;
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->stage(), QStringLiteral("Interested"));
    EXPECT_EQ(stored->value(), std::optional<double>(2500.5));
}

// The rows share one height, with room for the owner line while any listed
// row names an owner; owners follow the contacts at once.
TEST_F(OpportunityViews, RowsShareOneHeightAndFollowTheirOwners)
{
    open();
    WindowSelection& sel = root->selection();
    sel.setSelectedEvent(store.summit->id());
    sel.setListMode(ListMode::Opportunities);
    pump();
    auto* list = qobject_cast<OpportunityListView*>(root->listPane()->contentWidget());
    ASSERT_TRUE(list);
    // With uniform sizes QListView measures one item and uses that for all, so rows that needed
    // different heights would be cut off or padded.
    EXPECT_TRUE(list->list()->uniformItemSizes());
    QAbstractItemModel* model = list->list()->model();
    ASSERT_EQ(model->rowCount(), 2);
    // Measures the rows as laid out at the moment of the call, so the same lambda serves before
    // and after the owner is set.
    auto heights = [&] {
        QList<int> out;
        for (int r = 0; r < model->rowCount(); ++r) out.append(list->list()->visualRect(model->index(r, 0)).height());
        return out;
    };
    const QList<int> before = heights();
    EXPECT_EQ(before[0], before[1]);
    EXPECT_TRUE(model->index(0, 0).data(OpportunityRowDelegate::OwnerTextRole).toString().isEmpty());

    // Bob of "Beta Labs" gets an owner: the Pilot row names him, both rows grow alike.
    store.bob->setOwnedBy(QStringLiteral("Alex van Berg"));
    // The new height appears only after the change has reached the list and it has laid itself out
    // again, so this waits for it with no fixed delay.
    ASSERT_TRUE(waitUntil([&] { return heights()[0] > before[0]; }));
    const QList<int> after = heights();
    EXPECT_EQ(after[0], after[1]);
    QStringList owners;
    for (int r = 0; r < model->rowCount(); ++r) owners << model->index(r, 0).data(OpportunityRowDelegate::OwnerTextRole).toString();
    EXPECT_EQ(owners, (QStringList{ QString(), QStringLiteral("Owner: Alex B.") })); // by value: Fleet rollout, Pilot

    // Sorting by name keeps the rows and their owners.
    list->sortMenu()->setCurrentIndex(list->sortMenu()->findText(QStringLiteral("Name")));
    pump();
    // By name the order is the same as by value, Fleet rollout and then Pilot, so what is checked
    // is that sorting again keeps the owner on the right row.
    EXPECT_EQ(model->index(0, 0).data(Qt::DisplayRole).toString(), QStringLiteral("Fleet rollout"));
    EXPECT_EQ(model->index(1, 0).data(OpportunityRowDelegate::OwnerTextRole).toString(), QStringLiteral("Owner: Alex B."));

    // Saved explicitly here, without waiting for the autosave, because the app is closed straight
    // after.
    ASSERT_TRUE(app->container().mainContext()->save());
    const QUuid bobID = store.bob->id();
    app.reset();
    QString error;
    auto reopened = makeContainer(store.storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    Contact* bob = reopened->mainContext()->find<Contact>(bobID);
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->ownedBy(), QStringLiteral("Alex van Berg"));
}

} // namespace

namespace {

// Types the lines, pressing Return between them.
void typeLines(QWidget* w, const QStringList& lines)
{
    // Return comes before every line but the first, so n lines make n - 1 line breaks. An empty
    // first line types nothing and lets the second begin on a new line, which is how text already
    // in the editor is continued.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(w, &ret);
        }
        qm::test::typeInto(w, lines[i]);
    }
}

// The footer's count and pipeline total keep a space between them; the Next
// Steps editor stands 3 to 6 lines high and scrolls past that.
TEST_F(OpportunityViews, FooterSpacedAndNextStepsEditorHoldsThreeToSixLines)
{
    store.bigDeal->setCurrency(QStringLiteral("CHF"));
    store.context()->save();
    open();
    window->resize(1280, 800);
    OpportunityDetailView* view = showDeal();
    ASSERT_TRUE(view);
    pump(50);
    OpportunityListView* rows = list();
    ASSERT_TRUE(rows);
    QLabel* count = rows->footerLabel();
    QLabel* total = rows->pipelineLabel();
    ASSERT_TRUE(total->isVisibleTo(rows));
    // QRect::right() is x + width - 1, hence the extra 1. A count at x 10 and 50 wide has its
    // right at 59, and a total at x 68 gives 68 - 59 - 1 = 8.
    EXPECT_EQ(total->x() - count->geometry().right() - 1, 8);
    EXPECT_EQ(count->geometry().center().y(), total->geometry().center().y());

    view->addNextStepsButton()->click();
    pump(30);
    AutoSizingTextEditor* editor = view->nextStepsEditor();
    // The expected height: n line spacings rounded up together, plus 16 pixels around the text.
    // With a spacing of 17.5, three lines make 52.5, so 53 + 16 = 69; rounding each line first
    // would give 70.
    const auto lines = [&](int n) { return int(std::ceil(n * QFontMetricsF(editor->font()).lineSpacing())) + 16; };
    EXPECT_EQ(editor->height(), lines(3)); // empty: three lines
    typeLines(editor, { "one", "two", "three", "four" });
    pump(30);
    EXPECT_EQ(editor->height(), lines(4));
    EXPECT_EQ(editor->verticalScrollBar()->value(), 0); // the first line stays in view
    // The empty first entry puts a Return after "four", so five more lines follow and the text has
    // nine. The height must stop at six.
    typeLines(editor, { "", "five", "six", "seven", "eight", "nine" });
    pump(30);
    EXPECT_EQ(editor->height(), lines(6));
    EXPECT_GT(editor->verticalScrollBar()->maximum(), 0); // the rest scrolls
    // Three breaks from the first four lines and five from the second call make 8, so the lines
    // scrolled out of view are stored as well.
    EXPECT_EQ(store.bigDeal->nextStep().count(QLatin1Char('\n')), 8);
}

} // namespace
