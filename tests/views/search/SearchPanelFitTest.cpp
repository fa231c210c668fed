// The search panel's size over a table of result sets (none, one, five,
// fourteen, forty and two hundred results; short names and names that would
// take two or three lines; each category alone and all together) on main
// windows from 900 by 600 to 2560 by 1440: the panel shows, keeps between
// 56 and 400 high, lists the rows in the engine's order, shows its scroll
// bar exactly when the rows do not fit, and every change settles after a
// few layout requests. The harbour store is the case whose content height
// sits where the scroll bar comes and goes.
#include "services/GlobalSearchEngine.h"
#include "views/search/GlobalSearchOverlay.h"
#include "views/search/SearchOverlayRules.h"
#include "views/search/SearchResultRow.h"

#include "views/LayoutRequestCounter.h"
#include "views/SearchRecords.h"
#include "views/WindowFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace qm;
using namespace qmtest;

namespace {

// A change may lay out the panel, its list and each new row a few times;
// a fit that feeds back into itself asks without end.
constexpr int panelLayoutRequestsPerWidget = 6;

// 900 by 600 is below the window's minimum: the window keeps its smallest size.
const QSize panelWindowSizes[] = { { 900, 600 }, { 1440, 900 }, { 1920, 1080 }, { 2560, 1440 } };

struct SearchPanelFit : WindowFixture {
    GlobalSearchOverlay* overlay = nullptr;
    std::unique_ptr<LayoutRequestCounter> counter;

    void openPanel(QSize windowSize)
    {
        open();
        window->resize(windowSize);
        root->selection().setShowGlobalSearch(true);
        overlay = root->searchOverlay();
        counter = std::make_unique<LayoutRequestCounter>();
        ASSERT_TRUE(counter->settle());
    }
    bool searchDone() const
    {
        const GlobalSearchEngine& engine = root->searchEngine();
        return !engine.isSearching() && !engine.hasPendingSearch();
    }
    // Each change: the text arrives, the search runs, the panel settles.
    void settleAfter(const std::function<void()>& change)
    {
        counter->reset();
        change();
        ASSERT_TRUE(counter->settle([this] { return searchDone(); }));
        EXPECT_LE(counter->most(), panelLayoutRequestsPerWidget) << qPrintable(counter->busiestName());
    }
    void setText(const QString& text)
    {
        overlay->field()->setText(text);
        Q_EMIT overlay->field()->textEdited(text);
    }
    void typeKeys(const QString& text)
    {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(overlay->field(), &press);
        }
    }

    void expectSettledPanel()
    {
        ASSERT_TRUE(overlay->isVisible());
        EXPECT_EQ(overlay->width(), GlobalSearchOverlay::panelWidth);
        EXPECT_GE(overlay->height(), GlobalSearchOverlay::minimumPanelHeight);
        EXPECT_LE(overlay->height(), GlobalSearchOverlay::maximumPanelHeight);
        // The rows in the engine's order.
        QList<QUuid> shown, expected;
        for (SearchResultRow* row : overlay->rows()) shown.append(row->result().id);
        for (const SearchResult& r : SearchOverlayRules::flatResults(root->searchEngine().results()))
            expected.append(r.id);
        EXPECT_EQ(shown, expected);
        if (overlay->resultList()->isHidden()) return;
        // The scroll bar shows exactly when the rows do not fit, and then
        // the panel stands at its maximum.
        QScrollArea* list = overlay->resultList();
        const int content = list->widget()->sizeHint().height();
        const bool fits = content <= list->viewport()->height();
        EXPECT_EQ(list->verticalScrollBar()->isVisible(), !fits);
        if (!fits) {
            EXPECT_EQ(overlay->height(), GlobalSearchOverlay::maximumPanelHeight);
        }
        for (SearchResultRow* row : overlay->rows()) {
            EXPECT_LE(row->mapTo(list->viewport(), QPoint(row->width(), 0)).x(), list->viewport()->width())
                << qPrintable(row->result().primaryText);
            if (fits) {
                const QRect inViewport(row->mapTo(list->viewport(), QPoint(0, 0)), row->size());
                EXPECT_TRUE(list->viewport()->rect().contains(inViewport)) << qPrintable(row->result().primaryText);
            }
        }
    }
};

const ResultSet resultSets[] = {
    { "kestrel", Found::contacts, 1, false },       { "osprey", Found::contacts, 5, true },
    { "plover", Found::contacts, 14, false },       { "heron", Found::contacts, 40, true },
    { "curlew", Found::contacts, 200, false },      { "merlin", Found::companies, 5, false },
    { "avocet", Found::companies, 14, true },       { "godwit", Found::opportunities, 1, true },
    { "dunlin", Found::opportunities, 14, false },  { "bittern", Found::drafts, 5, true },
    { "grebe", Found::drafts, 14, false },          { "lapwing", Found::events, 5, false },
    { "shrike", Found::events, 14, true },          { "puffin", Found::everything, 5, false },
    { "gannet", Found::everything, 40, true },      { "fulmar", Found::everything, 200, false },
};

TEST_F(SearchPanelFit, EveryResultSetOnEveryWindowSize)
{
    for (const ResultSet& set : resultSets) addResultSet(store, set);
    addHarbourRecords(store);
    QStringList queries = { QStringLiteral("zzqqxx"), QStringLiteral("harbor") }; // none, and the harbour
    for (const ResultSet& set : resultSets) queries.append(QString::fromLatin1(set.word));
    openPanel(panelWindowSizes[0]);
    for (const QSize size : panelWindowSizes) {
        window->resize(size);
        for (const QString& query : queries) {
            SCOPED_TRACE(qPrintable(QStringLiteral("%1 on %2x%3").arg(query).arg(size.width()).arg(size.height())));
            settleAfter([&] { setText(query); });
            if (query == QStringLiteral("zzqqxx")) {
                EXPECT_FALSE(overlay->noResultsNotice()->isHidden());
            } else {
                EXPECT_FALSE(overlay->rows().isEmpty());
            }
            expectSettledPanel();
        }
    }
}

// The word arrives typed key by key, whole, or through accessibility, on
// the store where the panel's content ends near its maximum height.
TEST_F(SearchPanelFit, TheHarbourSearchSettlesHoweverTheTextArrives)
{
    addHarbourRecords(store);
    const QString word = QStringLiteral("harbor");
    const std::pair<const char*, std::function<void(SearchPanelFit&)>> arrivals[] = {
        { "typed key by key", [&](SearchPanelFit& t) { t.typeKeys(word); } },
        { "set whole", [&](SearchPanelFit& t) { t.setText(word); } },
        { "set through accessibility",
          [&](SearchPanelFit& t) {
              QAccessible::queryAccessibleInterface(t.overlay->field())->setText(QAccessible::Value, word);
          } },
    };
    openPanel({ 1440, 900 });
    for (const auto& arrival : arrivals) {
        SCOPED_TRACE(arrival.first);
        settleAfter([&] { setText(QString()); });
        settleAfter([&] { arrival.second(*this); });
        EXPECT_EQ(root->selection().globalSearchText(), word);
        EXPECT_FALSE(overlay->rows().isEmpty());
        expectSettledPanel();
    }
}

// A layout request, to the panel or to its list's content, only asks for a
// fit: the panel keeps its size while the request is handled, and takes the
// size it wants on the next turn of the event loop, once.
TEST_F(SearchPanelFit, ALayoutRequestFitsThePanelOnTheNextTurnNeverWithinIt)
{
    addResultSet(store, { "osprey", Found::contacts, 5, true });
    openPanel(panelWindowSizes[1]);
    settleAfter([&] { setText(QStringLiteral("osprey")); });
    const int wanted = overlay->height();
    ASSERT_GT(wanted, GlobalSearchOverlay::minimumPanelHeight);
    const struct {
        const char* name;
        QWidget* target;
    } targets[] = { { "the panel", overlay }, { "the list's content", overlay->resultList()->widget() } };
    for (const auto& t : targets) {
        SCOPED_TRACE(t.name);
        overlay->resize(GlobalSearchOverlay::panelWidth, GlobalSearchOverlay::minimumPanelHeight);
        QEvent request(QEvent::LayoutRequest);
        QApplication::sendEvent(t.target, &request);
        EXPECT_EQ(overlay->height(), GlobalSearchOverlay::minimumPanelHeight);
        ASSERT_TRUE(counter->settle());
        EXPECT_EQ(overlay->height(), wanted);
    }
}

} // namespace
