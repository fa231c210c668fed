// The search overlay in the real main window over the small store: the hint
// and no-result forms, the scope, the keys and opening a result by Return,
// by a click and after hovering.
#include "services/GlobalSearchEngine.h"
#include "views/search/GlobalSearchOverlay.h"
#include "views/search/SearchResultRow.h"

#include "views/WindowFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace qm;
using namespace qmtest;

namespace {

// Drives the overlay through the main window's own selection and search engine, so a test can
// check the widget and the shared state side by side. The overlay pointer stays null until
// openOverlay() has run, and the other helpers all use it, so each test calls that first. Contacts
// a test needs are added to the store before then.
struct GlobalSearchOverlayTest : WindowFixture {
    GlobalSearchOverlay* overlay = nullptr;

    void openOverlay()
    {
        open();
        root->selection().setShowGlobalSearch(true);
        overlay = root->searchOverlay();
        pump();
    }
    // QLineEdit emits textEdited only for edits by the user, not for setText(), so the signal is
    // sent by hand to make the overlay react as it would to typing.
    void type(const QString& text)
    {
        overlay->field()->setText(text);
        Q_EMIT overlay->field()->textEdited(text);
    }
    // sendEvent() delivers the key before it returns, so a test can check the highlight or the
    // selection on the next line without pumping.
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(overlay->field(), &e);
    }
    // Needs both conditions: rows alone may be left over from the previous text, and an idle
    // engine alone may have found nothing. It can't succeed for a search without matches, so such
    // tests wait on something else.
    bool resultsArrived()
    {
        return waitUntil([&] { return !overlay->rows().isEmpty() && !root->searchEngine().isSearching(); });
    }
    // One flag per row in display order, which lets a test check that exactly one row is lit as
    // well as which one.
    QList<bool> highlights() const
    {
        QList<bool> out;
        for (SearchResultRow* r : overlay->rows()) out.append(r->isSelected());
        return out;
    }
};

TEST_F(GlobalSearchOverlayTest, HintThenResultsThenNoResults)
{
    openOverlay();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->field()->hasFocus());
    EXPECT_FALSE(overlay->hint()->isHidden());
    EXPECT_TRUE(overlay->clearButton()->isHidden());
    EXPECT_EQ(overlay->scopeBadge()->text(), QStringLiteral("All Events"));
    EXPECT_EQ(overlay->field()->placeholderText(), QStringLiteral("Search all events\u2026"));

    // Two characters, one of them a space, are not enough to leave the hint, whereas the clear
    // button goes by the raw text.
    type(QStringLiteral(" a"));
    EXPECT_FALSE(overlay->hint()->isHidden());
    EXPECT_FALSE(overlay->clearButton()->isHidden()); // any character shows it

    type(QStringLiteral("acme"));
    ASSERT_TRUE(resultsArrived());
    EXPECT_TRUE(overlay->hint()->isHidden());
    EXPECT_FALSE(overlay->resultList()->isHidden());
    EXPECT_EQ(overlay->sectionTitles().first(), QStringLiteral("CONTACTS"));
    EXPECT_TRUE(overlay->rows().first()->isSelected());
    // Unscoped: rows name their event.
    ASSERT_TRUE(overlay->rows().first()->eventPill());
    EXPECT_EQ(overlay->rows().first()->eventPill()->accessibleName(), *overlay->rows().first()->result().eventName);

    type(QStringLiteral("zzqq"));
    // With no rows to come, resultsArrived() would never be true, so the wait is on the container
    // that holds the notice.
    ASSERT_TRUE(waitUntil([&] { return !overlay->noResultsNotice()->parentWidget()->isHidden(); }));
    EXPECT_EQ(overlay->noResultsNotice()->text(), QStringLiteral("No results for \u201Czzqq\u201D"));
    EXPECT_TRUE(overlay->rows().isEmpty());

    overlay->clearButton()->click();
    EXPECT_TRUE(root->selection().globalSearchText().isEmpty());
    EXPECT_FALSE(overlay->hint()->isHidden());
}

TEST_F(GlobalSearchOverlayTest, ArrowsStepThroughTheFlatOrderAndReturnOpensTheHighlight)
{
    openOverlay();
    type(QStringLiteral("acme"));
    ASSERT_TRUE(resultsArrived());
    const int n = int(overlay->rows().size());
    // With three or more rows, the first, the second and the last are all different.
    ASSERT_GE(n, 3);
    press(Qt::Key_Up); // at the first: stays
    EXPECT_EQ(overlay->selectedIndex(), 0);
    // Presses more often than there are rows. With 5 rows that makes 7 presses: four reach index 4
    // and the other three must leave it there instead of wrapping round.
    for (int i = 0; i < n + 2; ++i) press(Qt::Key_Down);
    EXPECT_EQ(overlay->selectedIndex(), n - 1); // stops at the last
    EXPECT_TRUE(highlights().last());
    EXPECT_EQ(highlights().count(true), 1);

    // Typing moves the highlight back to the first result.
    type(QStringLiteral("acm"));
    // Checked before waiting for the new results, so the reset must come with the typing itself
    // and not with the arrival of rows.
    EXPECT_EQ(overlay->selectedIndex(), 0);
    ASSERT_TRUE(resultsArrived());
    press(Qt::Key_Down);
    // Copied before Return, because opening a result closes the panel and empties the engine's
    // results.
    const NavigationIntent target = overlay->rows().at(1)->result().navigationIntent;
    press(Qt::Key_Return);
    EXPECT_FALSE(root->selection().showGlobalSearch());
    EXPECT_TRUE(root->selection().globalSearchText().isEmpty());
    EXPECT_TRUE(root->searchEngine().results().isEmpty());
    // The selection flag drops at once, but the widget may take a little longer to disappear, so
    // its visibility is waited for.
    ASSERT_TRUE(waitUntil([&] { return !overlay->isVisible(); }));
    // The kind of the second result depends on how the search orders its matches, so the expected
    // selection is chosen from the intent.
    if (target.kind() == NavigationIntent::Kind::contact) {
        EXPECT_TRUE(waitUntil([&] { return root->selection().selectedContact() == target.contactID(); }));
    } else if (target.kind() == NavigationIntent::Kind::company) {
        EXPECT_TRUE(waitUntil([&] { return root->selection().selectedCompany() == target.companyName(); }));
    }
}

TEST_F(GlobalSearchOverlayTest, KeysWithoutResultsAndTheWindowToggle)
{
    openOverlay();
    press(Qt::Key_Down);
    press(Qt::Key_Return); // nothing to open: the panel stays
    EXPECT_TRUE(root->selection().showGlobalSearch());

    type(QStringLiteral("zoe"));
    ASSERT_TRUE(resultsArrived());
    press(Qt::Key_K, Qt::ControlModifier); // the window's toggle hides and keeps the text
    EXPECT_FALSE(root->selection().showGlobalSearch());
    EXPECT_EQ(root->selection().globalSearchText(), QStringLiteral("zoe"));
    ASSERT_TRUE(waitUntil([&] { return !overlay->isVisible(); }));

    // The text comes back from the selection without any typing, and the panel is visible again at
    // once.
    root->selection().toggleGlobalSearch();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->field()->text(), QStringLiteral("zoe"));
    // Unlike the toggle, Escape throws the text away, so the next opening starts empty.
    press(Qt::Key_Escape);
    EXPECT_FALSE(root->selection().showGlobalSearch());
    EXPECT_TRUE(root->selection().globalSearchText().isEmpty());
}

TEST_F(GlobalSearchOverlayTest, ScopedSearchHidesEventsAndPills)
{
    openOverlay();
    // The scope changes while the overlay is already open, so the badge and the placeholder have
    // to follow the selection live.
    root->selection().setSelectedEvent(store.summit->id());
    EXPECT_EQ(overlay->scopeBadge()->text(), QStringLiteral("This Event"));
    EXPECT_EQ(overlay->field()->placeholderText(), QStringLiteral("Search Web Summit 2026\u2026"));
    type(QStringLiteral("summit"));
    // Waits only for the engine to go idle, since a scoped search for this word may rightly find
    // no rows at all.
    ASSERT_TRUE(waitUntil([&] { return !root->searchEngine().isSearching(); }));
    EXPECT_FALSE(overlay->sectionTitles().contains(QStringLiteral("EVENTS")));
    type(QStringLiteral("acme"));
    // At least one row is guaranteed here, so the loop below can't pass by having nothing to
    // check.
    ASSERT_TRUE(resultsArrived());
    for (SearchResultRow* row : overlay->rows()) EXPECT_EQ(row->eventPill(), nullptr);
}

TEST_F(GlobalSearchOverlayTest, HoverHighlightsAndAClickOpensOnce)
{
    openOverlay();
    type(QStringLiteral("acme"));
    ASSERT_TRUE(resultsArrived());
    SearchResultRow* second = overlay->rows().at(1);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Hovering moves the same index as the arrow keys, so the first row must lose its highlight
    // when the second gains it.
    QApplication::sendEvent(second, &enter);
    EXPECT_EQ(overlay->selectedIndex(), 1);
    EXPECT_TRUE(second->isSelected());
    EXPECT_FALSE(overlay->rows().first()->isSelected());

    int navigations = 0;
    // Connected before the click, so a change announced during the click itself is counted too.
    QObject::connect(&root->selection(), &WindowSelection::selectionChanged, [&] { ++navigations; });
    const NavigationIntent target = second->result().navigationIntent;
    second->click();
    EXPECT_FALSE(root->selection().showGlobalSearch());
    EXPECT_TRUE(waitUntil([&] { return navigations >= 1; }));
    if (target.kind() == NavigationIntent::Kind::contact) {
        EXPECT_TRUE(waitUntil([&] { return root->selection().selectedContact() == target.contactID(); }));
    }
}

} // namespace

TEST_F(GlobalSearchOverlayTest, ThePanelGrowsWithItsContentBetweenItsBounds)
{
    // The names run from Probe0 to Probe13, so one query matches all of them and yields more rows
    // than the panel can show at its full height.
    for (int i = 0; i < 14; ++i)
        store.addContact(store.summit, QStringLiteral("Probe%1").arg(i), QStringLiteral("Tester"),
                         QStringLiteral("Probe Works %1").arg(i));
    store.context()->save();
    openOverlay();
    const auto within = [](int h) {
        return h >= GlobalSearchOverlay::minimumPanelHeight && h <= GlobalSearchOverlay::maximumPanelHeight;
    };
    EXPECT_EQ(overlay->width(), GlobalSearchOverlay::panelWidth);
    // The baseline for the rest of the test: results must make the panel taller than this, and the
    // return to the hint must bring back exactly this height.
    const int hintHeight = overlay->height();
    EXPECT_TRUE(within(hintHeight));

    // Few results: every row shows whole, with no scrolling.
    type(QStringLiteral("beta"));
    ASSERT_TRUE(resultsArrived());
    pump();
    QScrollArea* list = overlay->resultList();
    ASSERT_GE(overlay->rows().size(), 2);
    EXPECT_GT(overlay->height(), hintHeight);
    EXPECT_LT(overlay->height(), GlobalSearchOverlay::maximumPanelHeight);
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
    for (SearchResultRow* row : overlay->rows()) {
        // Maps the row into viewport coordinates. The whole rectangle has to lie inside, so a row
        // cut off at the bottom edge fails.
        const QRect inViewport(row->mapTo(list->viewport(), QPoint(0, 0)), row->size());
        EXPECT_TRUE(list->viewport()->rect().contains(inViewport)) << qPrintable(row->result().primaryText);
    }
    const int fewHeight = overlay->height();

    // Many results: the panel stops at its maximum and the list scrolls.
    type(QStringLiteral("probe"));
    // Asks for ten rows instead of using resultsArrived(), which the few rows of the previous
    // search could already satisfy.
    ASSERT_TRUE(waitUntil([&] { return overlay->rows().size() >= 10 && !root->searchEngine().isSearching(); }));
    pump();
    EXPECT_GT(overlay->height(), fewHeight);
    EXPECT_EQ(overlay->height(), GlobalSearchOverlay::maximumPanelHeight);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);

    // Back to the hint: the panel shrinks again.
    type(QStringLiteral("p"));
    pump();
    EXPECT_EQ(overlay->height(), hintHeight);
}
