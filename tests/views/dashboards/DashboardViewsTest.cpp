#include "views/dashboards/ActionRow.h"
#include "views/dashboards/ActivityActionCell.h"
#include "views/dashboards/DashboardParts.h"
#include "views/dashboards/EventDashboardView.h"
#include "views/dashboards/PortfolioDashboardView.h"
#include "views/dashboards/PipelineOverview.h"
#include "views/dashboards/RowButton.h"
#include "views/drafts/ReportViewer.h"

#include <QPlainTextEdit>
#include "views/dashboards/StatTile.h"
#include "views/dashboards/TextLink.h"
#include "views/kit/BrandFont.h"
#include "views/kit/DateText.h"
#include "views/kit/LineLimitedText.h"
#include "views/main/ListPane.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowNavigator.h"
#include "views/main/WindowSelection.h"

#include "../WindowFixture.h"
#include "DashboardFixture.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTimeZone>
#include <limits>

using namespace qm;
using namespace qmtest;

namespace {

// A press and release of the left button at a point of the widget.
void clickAt(QWidget* w, QPoint at)
{
    const QPointF local(at), global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

QStringList tileTexts(const QList<StatTile*>& tiles)
{
    QStringList out;
    for (const StatTile* t : tiles) out << t->label() + QLatin1Char('=') + t->valueText();
    return out;
}

QStringList visibleTitles(const QList<ActionRow*>& rows, const QWidget* within)
{
    QStringList out;
    for (const ActionRow* r : rows)
        if (r->isVisibleTo(within)) out << r->title();
    return out;
}

// A dashboard over the fixture's store, outside a window.
struct Services {
    DashboardStore store;
    StoreWindowData data{ store.ctx };
    WindowSelection selection;
    WindowNavigator navigator{ selection, data };
    ViewServices services{ store.ctx, &data, &selection, &navigator };
};

TEST(EventDashboardViewTest, ShowsTheFiguresAndFollowsTheStoreInPlace)
{
    Services s;
    EventDashboardView view(s.store.alpha, s.services);
    view.resize(1000, 800);
    EXPECT_EQ(tileTexts(view.visibleTiles()),
              QStringList({ "Contacts=6", "Met=3", "Targets=1", "Pipeline=$3K" }));
    EXPECT_EQ(visibleTitles(view.nextActionRows(), &view),
              QStringList({ "Review 3 drafts", "Fix 2 missing emails", "Follow up with 2 high-priority contacts",
                            "Export 2 CRM-ready contacts", "Review 2 contacts with data issues",
                            "Assign owners to 2 contacts" }));
    EXPECT_FALSE(view.allCaughtUpShown());
    EXPECT_EQ(view.opportunityTitles(), QStringList({ "Rollout", "Pilot", "Idea" }));
    EXPECT_FALSE(view.viewAllOpportunitiesLink()->isVisibleTo(&view));
    EXPECT_EQ(view.reportPreviewText(), QStringLiteral("Strong turnout."));
    EXPECT_EQ(view.priorityNames(), QStringList({ "Ana Reis", "Eve Gil", "Ben Ott" }));
    EXPECT_EQ(view.activityNames(), QStringList({ "Ben Ott", "Fay Hu", "Ana Reis", "Dee Fox", "Cy Dunn", "Eve Gil" }));

    // Ben is met in person now; a sixth tier-A contact; a newer report.
    ActionRow* highPriority = view.nextActionRows()[2];
    const int refreshes = view.refreshCount();
    s.store.ben->setStatus(QStringLiteral("met"));
    for (int i = 0; i < 3; ++i)
        s.store.addContact(s.store.alpha, QStringLiteral("New%1").arg(i), QStringLiteral("Lead"),
                           [](Contact::Fields& f) { f.tier = QStringLiteral("A"); });
    for (int i = 0; i < 3; ++i)
        s.store.addOpportunity(s.store.alpha, QStringLiteral("More%1").arg(i), 10, QStringLiteral("USD"));
    s.store.addReport(s.store.alpha, QStringLiteral("Fresh"), QStringLiteral("Body\r\nline two\r\n\r\nlater"),
                      DashboardStore::at(3, 13));
    ASSERT_TRUE(waitUntil([&] { return view.refreshCount() > refreshes; }));
    EXPECT_EQ(view.nextActionRows()[2], highPriority); // the same row, new text
    EXPECT_EQ(highPriority->title(), QStringLiteral("Follow up with 4 high-priority contacts"));
    EXPECT_EQ(tileTexts(view.visibleTiles()).mid(0, 2), QStringList({ "Contacts=9", "Met=4" }));
    EXPECT_EQ(view.reportPreviewText(), QStringLiteral("Body line two"));
    EXPECT_EQ(view.viewAllOpportunitiesLink()->text(), QStringLiteral("View all 6 opportunities"));
    EXPECT_EQ(view.viewAllPriorityLink()->text(), QStringLiteral("View all 6 priority contacts"));

    // Rows lead to the lists of the same event.
    view.nextActionRows()[0]->click();
    EXPECT_EQ(s.selection.listMode(), ListMode::Drafts);
    view.viewAllOpportunitiesLink()->click();
    EXPECT_EQ(s.selection.listMode(), ListMode::Opportunities);
    view.viewAllPriorityLink()->click();
    EXPECT_EQ(s.selection.listMode(), ListMode::Contacts);

    // The whole report opens read-only; its own CR LF text is kept.
    view.viewFullReportButton()->click();
    auto* sheet = qobject_cast<ReportViewer*>(view.reportSheet());
    ASSERT_TRUE(sheet);
    const QString shown = sheet->content()->toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Body"))) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("later"))) << qPrintable(shown);
    sheet->close();
}

// A priority contact's score is shown as the whole number it is, however
// large (never cut to 32 bits), or not at all when it is no finite number
// within 64 bits; the order is the scores' own.
TEST(EventDashboardViewTest, APriorityScoreIsShownAsTheNumberItIs)
{
    const struct {
        const char* name;
        double score;
        QString shown;
    } cases[] = {
        { "past 32 bits", 3e9, QLocale().toString(qint64(3'000'000'000)) },
        { "below -32 bits", -3e9, QLocale().toString(qint64(-3'000'000'000)) },
        { "a fraction", 87.9, QStringLiteral("87") },
        { "past 64 bits", 1e300, QString() },
        { "infinite", std::numeric_limits<double>::infinity(), QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Services s;
        for (Contact* tierA : { s.store.ana, s.store.eve, s.store.ben }) tierA->setTier(QStringLiteral("C"));
        s.store.addContact(s.store.alpha, QStringLiteral("Max"), QStringLiteral("Big"), [&](Contact::Fields& f) {
            f.tier = QStringLiteral("A");
            f.overallScore = c.score;
        });
        EventDashboardView view(s.store.alpha, s.services);
        view.resize(1000, 800);
        ASSERT_EQ(view.priorityNames(), QStringList{ QStringLiteral("Max Big") });
        EXPECT_EQ(view.priorityScores(), QStringList{ c.shown });
    }
}

TEST(EventDashboardViewTest, TheReportCardPreviewStopsAtFourLinesWithAnEllipsis)
{
    Services s;
    EventDashboardView view(s.store.alpha, s.services);
    view.resize(700, 900);
    view.show();
    pump();
    LineLimitedText* preview = view.reportPreview();
    const int line = preview->fontMetrics().lineSpacing();
    // Height for width settles over a few layout passes; wait for them, not for a fixed number.
    EXPECT_TRUE(waitUntil([&] { return preview->height() == line; })) << preview->height(); // "Strong turnout."
    EXPECT_FALSE(preview->isTruncated());
    // The date as the one date helper writes it ("Mar 12, 2026 at 2:00 PM").
    EXPECT_EQ(view.reportDateLabel()->text(), abbreviatedDateTimeText(s.store.summary->generatedAt()));
    EXPECT_TRUE(view.reportDateLabel()->text().contains(QStringLiteral(" at ")));

    QString longText;
    for (int i = 0; i < 40; ++i) longText += QStringLiteral("Meeting %1 went well. ").arg(i);
    s.store.addReport(s.store.alpha, QStringLiteral("Long"), QStringLiteral("## Summary\n") + longText,
                      DashboardStore::at(3, 14));
    ASSERT_TRUE(waitUntil([&] { return preview->text().startsWith(QStringLiteral("Meeting 0")); }));
    EXPECT_TRUE(waitUntil([&] { return preview->height() == 4 * line; })) << preview->height();
    const QStringList lines = preview->shownLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    EXPECT_TRUE(preview->isTruncated());
    for (const QString& l : lines) EXPECT_LE(preview->fontMetrics().horizontalAdvance(l), preview->width());

    // Wider, the same four lines hold more of the text.
    view.resize(1100, 900);
    EXPECT_TRUE(waitUntil([&] {
        return preview->shownLines().join(u' ').size() > lines.join(u' ').size();
    }));
    EXPECT_TRUE(waitUntil([&] { return preview->height() == 4 * line; })) << preview->height();
}

TEST(EventDashboardViewTest, AnEmptyEventShowsHeaderAndNextActionsOnly)
{
    Services s;
    EventDashboardView view(s.store.beta, s.services);
    EXPECT_EQ(tileTexts(view.visibleTiles()), QStringList({ "Contacts=0", "Met=0", "Targets=0" }));
    EXPECT_TRUE(view.allCaughtUpShown());
    EXPECT_TRUE(visibleTitles(view.nextActionRows(), &view).isEmpty());
    for (QWidget* block : { view.opportunitiesBlock(), view.reportBlock(), view.priorityBlock(), view.activityBlock() })
        EXPECT_FALSE(block->isVisibleTo(&view));
}

TEST(PortfolioDashboardViewTest, ShowsTheActiveEvents)
{
    Services s;
    PortfolioDashboardView view(s.services);
    EXPECT_EQ(view.subtitle(), QStringLiteral("Across 2 events"));
    EXPECT_EQ(tileTexts(view.visibleTiles()),
              QStringList({ "Events=2", "Contacts=6", "Met=3", "Pipeline=$3K" }));
    EXPECT_EQ(visibleTitles(view.attentionRows(), &view),
              QStringList({ "2 contacts missing email across 1 event", "2 opportunities without next steps" }));
    EXPECT_EQ(view.pipelineSummaryText(), QStringLiteral("3 opportunities across 1 event"));
    EXPECT_EQ(view.pipelineRowNames(), QStringList({ "Alpha Expo" }));
    EXPECT_EQ(view.eventRowNames(), QStringList({ "Alpha Expo", "Beta Days" }));
    EXPECT_EQ(view.activityNames(), QStringList({ "Ben Ott", "Fay Hu", "Ana Reis", "Dee Fox", "Cy Dunn", "Eve Gil" }));

    // Archiving Alpha leaves Beta alone: one event, nothing pending, no pipeline, no activity.
    const QList<QAbstractButton*> rowsBefore = view.eventRows();
    s.store.alpha->setIsArchived(true);
    ASSERT_TRUE(waitUntil([&] { return view.subtitle() == QStringLiteral("Across 1 event"); }));
    EXPECT_EQ(tileTexts(view.visibleTiles()), QStringList({ "Contacts=0", "Met=0" }));
    EXPECT_TRUE(view.allCaughtUpShown());
    EXPECT_FALSE(view.pipelineBlock()->isVisibleTo(&view));
    EXPECT_FALSE(view.activityBlock()->isVisibleTo(&view));
    EXPECT_EQ(view.eventRowNames(), QStringList({ "Beta Days" }));
    EXPECT_EQ(view.eventRows().first(), rowsBefore.first()); // rows are reused, not rebuilt
}

// Hidden behind another page, the portfolio does not recompute on every
// change (an event archived, unarchived, a contact edited); it catches up
// once, when it shows again.
TEST(PortfolioDashboardViewTest, AHiddenPortfolioCatchesUpOnceWhenShownAgain)
{
    Services s;
    PortfolioDashboardView view(s.services);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.refreshCount() == 1; }));
    view.hide();
    s.store.alpha->setIsArchived(true);
    s.store.alpha->setIsArchived(false);
    s.store.alpha->setIsArchived(true);
    pump();
    EXPECT_EQ(view.refreshCount(), 1);

    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.refreshCount() == 2; }));
    EXPECT_EQ(view.subtitle(), QStringLiteral("Across 1 event"));
    pump();
    EXPECT_EQ(view.refreshCount(), 2);

    // Shown, it follows each change.
    s.store.alpha->setIsArchived(false);
    ASSERT_TRUE(waitUntil([&] { return view.refreshCount() == 3; }));
    EXPECT_EQ(view.subtitle(), QStringLiteral("Across 2 events"));
}

// The event table's row buttons made so far (the attention rows and the
// activity's links are row buttons too).
QList<RowButton*> eventRowButtons(const QWidget& view)
{
    QList<RowButton*> out;
    for (RowButton* b : view.findChildren<RowButton*>())
        if (!dynamic_cast<ActionRow*>(b) && !dynamic_cast<TextLink*>(b)) out << b;
    return out;
}

QStringList namesOf(const QList<Event*>& events)
{
    QStringList out;
    for (const Event* e : events) out << e->name();
    return out;
}

// More events than a turn makes rows for: the first rows show at once, the
// rest on later turns, each filled with what the latest refresh read (not
// the one that queued it); rows no longer needed hide with their blocks.
TEST(PortfolioDashboardViewTest, ManyEventsGetTheirRowsOverTurnsAndShowTheLatestRead)
{
    Services s;
    const int extra = int(PortfolioDashboardView::rowsPerTurn) * 2 + 7;
    QList<Event*> shows;
    for (int i = 0; i < extra; ++i) {
        Event* e = s.store.addEvent(QStringLiteral("Show %1").arg(i, 3, 10, QLatin1Char('0')),
                                    QDateTime(QDate(2025, 1, 1).addDays(i), QTime(9, 0), QTimeZone::utc()),
                                    std::nullopt, std::nullopt);
        auto* o = new Opportunity(QStringLiteral("Deal"), QStringLiteral("Acme"), e);
        o->setValue(1000.0 * (i + 1));
        s.store.ctx->insert(o);
        shows << e;
    }
    ASSERT_TRUE(s.store.ctx->save());
    PortfolioDashboardView view(s.services);
    view.resize(1200, 900);
    const auto madeRows = [&] { return eventRowButtons(view).size(); };

    view.refresh();
    EXPECT_EQ(madeRows(), PortfolioDashboardView::rowsPerTurn);
    EXPECT_TRUE(view.makesMoreRows());
    // Changes read before the rows they touch are made.
    int told = 0;
    QObject::connect(s.store.ctx, &ModelContext::entitiesChanged, &view, [&told] { ++told; });
    shows[0]->setName(QStringLiteral("Show renamed"));
    shows[1]->setIsArchived(true);
    ASSERT_TRUE(waitUntil([&] { return told > 0; }));
    view.refresh();
    ASSERT_TRUE(waitUntil([&] { return !view.makesMoreRows(); }));
    const int refreshes = view.refreshCount();
    const QList<Event*> active = view.events();
    ASSERT_EQ(active.size(), extra + 1); // Alpha and Beta; one show archived
    EXPECT_EQ(madeRows(), active.size());
    EXPECT_EQ(view.eventRowNames(), namesOf(active));
    EXPECT_TRUE(view.eventRowNames().contains(QStringLiteral("Show renamed")));
    QStringList pipelineNames;
    for (const EventPipelineRow& row : PipelineOverview::compute(active).rows) pipelineNames << row.name;
    EXPECT_EQ(view.pipelineRowNames(), pipelineNames);
    EXPECT_EQ(view.refreshCount(), refreshes); // as the later turns left them

    // Fewer events: the rows past them hide, and so do their blocks.
    for (qsizetype i = 2; i < shows.size(); ++i) shows[i]->setIsArchived(true);
    view.refresh();
    EXPECT_FALSE(view.makesMoreRows());
    EXPECT_EQ(view.eventRowNames(), namesOf(view.events()));
    int visible = 0;
    for (const RowButton* b : eventRowButtons(view)) visible += b->isVisibleTo(&view) ? 1 : 0;
    EXPECT_EQ(visible, view.events().size());
    EXPECT_EQ(madeRows(), active.size()); // kept for later, not made again
}

// Asked what it shows, the view makes the rows still to come at once.
TEST(PortfolioDashboardViewTest, AskedForItsRowsItMakesThemAll)
{
    Services s;
    const int extra = int(PortfolioDashboardView::rowsPerTurn) + 3;
    for (int i = 0; i < extra; ++i)
        s.store.addEvent(QStringLiteral("Fair %1").arg(i, 3, 10, QLatin1Char('0')),
                         QDateTime(QDate(2025, 3, 1).addDays(i), QTime(9, 0), QTimeZone::utc()), std::nullopt,
                         std::nullopt);
    ASSERT_TRUE(s.store.ctx->save());
    PortfolioDashboardView view(s.services);
    view.refresh();
    ASSERT_TRUE(view.makesMoreRows());
    EXPECT_EQ(view.eventRows().size(), extra + 2);
    EXPECT_EQ(view.eventRowNames(), namesOf(view.events()));
}

// The column of a six-column row that holds the widget.
QWidget* columnOf(QWidget* w)
{
    while (w && w->parentWidget() && !dynamic_cast<SixColumnRow*>(w->parentWidget())) w = w->parentWidget();
    return w && w->parentWidget() ? w : nullptr;
}

TEST(PortfolioDashboardViewTest, TableColumnsShareTheWidthAndTextsThatFitAreWhole)
{
    Services s;
    s.store.alpha->setName(QStringLiteral("Congress Days"));
    s.store.alpha->setLocation(QStringLiteral("Oslo Spektrum"));
    s.store.ctx->save();
    PortfolioDashboardView view(s.services);
    view.resize(1500, 1400);
    view.show();
    pump();
    int checked = 0;
    for (QLabel* plain : view.findChildren<QLabel*>()) {
        auto* label = dynamic_cast<ColumnLabel*>(plain); // not a QObject class of its own
        if (!label || !label->isVisibleTo(&view) || label->fullText().isEmpty()) continue;
        QWidget* column = columnOf(label);
        ASSERT_TRUE(column);
        SCOPED_TRACE(label->fullText().toStdString());
        // Six equal columns across the row.
        EXPECT_NEAR(column->width(), column->parentWidget()->width() / 6.0, 2.0);
        // The room it has: to the column's end, less what stands after it
        // on the same line.
        const QRect at(label->mapTo(column, QPoint(0, 0)), label->size());
        int end = column->width();
        for (QWidget* other : column->findChildren<QWidget*>()) {
            const QRect o(other->mapTo(column, QPoint(0, 0)), other->size());
            if (other->isVisibleTo(column) && !other->isAncestorOf(label) && !label->isAncestorOf(other)
                && o.left() > at.right() && o.top() < at.bottom() && o.bottom() > at.top())
                end = std::min(end, o.left());
        }
        const int room = end - at.left();
        if (label->fontMetrics().horizontalAdvance(label->fullText()) <= room - 4) {
            EXPECT_EQ(label->shownText(), label->fullText());
            ++checked;
        }
    }
    EXPECT_GE(checked, 4); // names and places of both tables
}

TEST(PortfolioDashboardViewTest, ARecentActivityRowReusedForAnotherContactLaysOutAfresh)
{
    Services s;
    PortfolioDashboardView view(s.services);
    view.resize(1200, 1400);
    view.show();
    pump();
    // Both links stand in the middle of their row, as the other cells do.
    const auto centred = [&](int i) {
        bool ok = true;
        for (QAbstractButton* link : { view.activityCompanyLink(i), view.activityContactLink(i) }) {
            QWidget* row = columnOf(link)->parentWidget();
            const int linkMiddle = link->mapTo(row, link->rect().center()).y();
            ok = ok && std::abs(linkMiddle - row->rect().center().y()) <= 1;
        }
        return ok;
    };
    const int shown = int(view.activityNames().size());
    ASSERT_GE(shown, 3);
    for (int i = 0; i < shown; ++i) EXPECT_TRUE(centred(i)) << i;

    // The rows go with the event's activity and come back for other
    // contacts: longer and shorter texts, an empty company.
    s.store.alpha->setIsArchived(true);
    ASSERT_TRUE(waitUntil([&] { return !view.activityBlock()->isVisibleTo(&view); }));
    s.store.ben->setCompany(QString());
    s.store.ana->setMetAt(DashboardStore::at(3, 20));
    s.store.ana->setCompany(QStringLiteral("A much longer company name than before"));
    s.store.alpha->setIsArchived(false);
    ASSERT_TRUE(waitUntil([&] { return view.activityBlock()->isVisibleTo(&view); }));
    pump();
    for (int i = 0; i < shown; ++i) EXPECT_TRUE(centred(i)) << i;
}

TEST(PortfolioDashboardViewTest, RecentActivityCellsStayInsideTheirColumns)
{
    Services s;
    PortfolioDashboardView view(s.services);
    view.show();
    // The list pane of a 1280-point window, then a wide one.
    for (int width : { 760, 1019, 1600 }) {
        SCOPED_TRACE(width);
        view.resize(width, 1400);
        // Laid out once every shown cell stands in its sixth of the row.
        ASSERT_TRUE(waitUntil([&] {
            int shown = 0;
            for (ActivityActionCell* cell : view.findChildren<ActivityActionCell*>()) {
                if (!cell->isVisibleTo(&view)) continue;
                if (columnOf(cell)->width() < width / 8) return false;
                ++shown;
            }
            return shown == view.activityNames().size() && shown > 0;
        }));
        QStringList actions;
        for (ActivityActionCell* cell : view.findChildren<ActivityActionCell*>()) {
            if (!cell->isVisibleTo(&view)) continue;
            QWidget* column = columnOf(cell);
            ASSERT_TRUE(column);
            const QRect at(cell->mapTo(column, QPoint(0, 0)), cell->size());
            EXPECT_GE(at.left(), 0) << cell->text().toStdString();
            EXPECT_LE(at.right(), column->width() - 1) << cell->text().toStdString();
            // The text is whole where it fits, else cut with an ellipsis.
            const int needed = QFontMetrics(BrandFont::bodyRegular()).horizontalAdvance(cell->text()) + 6 + 6;
            if (needed <= at.width()) {
                EXPECT_EQ(cell->shownText(), cell->text());
            } else {
                EXPECT_TRUE(cell->shownText().endsWith(QChar(0x2026))) << cell->shownText().toStdString();
            }
            actions << cell->text();
        }
        EXPECT_TRUE(actions.contains(QStringLiteral("Promoted to Target")));
        for (int i = 0; i < view.activityNames().size(); ++i)
            for (QAbstractButton* link : { view.activityCompanyLink(i), view.activityContactLink(i) }) {
                QWidget* column = columnOf(link);
                const QRect at(link->mapTo(column, QPoint(0, 0)), link->size());
                EXPECT_GE(at.left(), 0);
                EXPECT_LE(at.right(), column->width() - 1);
            }
    }
}

// The user's road through the window: the portfolio, an attention item, an
// event row and an activity link; then a change made in the contact list
// reaches the portfolio in place and is in the store file when it is opened again.
using DashboardRoadTest = WindowFixture;

TEST_F(DashboardRoadTest, FromThePortfolioToTheRightEventAndContact)
{
    const QString storePath = store.storePath();
    const QUuid carlID = store.ces->contacts().first()->id();
    open();
    ListPane* pane = root->listPane();
    WindowSelection& selection = root->selection();
    auto portfolio = [&] { return qobject_cast<PortfolioDashboardView*>(pane->contentWidget()); };
    ASSERT_TRUE(portfolio());
    EXPECT_EQ(portfolio()->eventRowNames(), QStringList({ "Web Summit 2026", "CES Las Vegas", "Founders Meetup" }));

    // The opportunities without next steps lie in the summit: its opportunity list.
    ActionRow* nextSteps = portfolio()->attentionRows()[int(AttentionItem::Kind::missingNextSteps)];
    ASSERT_TRUE(nextSteps->isVisibleTo(portfolio()));
    EXPECT_EQ(nextSteps->title(), QStringLiteral("2 opportunities without next steps"));
    clickAt(nextSteps, QPoint(nextSteps->width() - 40, nextSteps->height() / 2)); // the blank before the chevron
    EXPECT_EQ(selection.selectedEvent(), store.summit->id());
    ASSERT_TRUE(waitUntil([&] { return selection.listMode() == ListMode::Opportunities; }));
    EXPECT_EQ(pane->content(), ListPaneRules::Content::Opportunities);

    // Back to the portfolio; the CES row opens that event's dashboard, once it
    // is laid out where the user sees it.
    selection.setSelectedEvent(std::nullopt);
    ASSERT_TRUE(waitUntil([&] {
        const PortfolioDashboardView* shown = portfolio();
        if (!shown || shown->eventRows().size() != 3) return false;
        const QAbstractButton* row = shown->eventRows().at(1);
        return row->isVisible() && !row->rect().isEmpty();
    }));
    QAbstractButton* cesRow = portfolio()->eventRows().at(1);
    clickAt(cesRow, QPoint(cesRow->width() / 2, cesRow->height() / 2));
    EXPECT_EQ(selection.selectedEvent(), store.ces->id());
    EXPECT_EQ(selection.listMode(), ListMode::Dashboard);
    pump();
    auto* dashboard = qobject_cast<EventDashboardView*>(pane->contentWidget());
    ASSERT_TRUE(dashboard);
    EXPECT_EQ(dashboard->activityNames(), QStringList({ "Carl Diaz" }));

    // Back again; Carl's name in the recent activity opens CES's contact list.
    selection.setSelectedEvent(std::nullopt);
    pump();
    PortfolioDashboardView* view = portfolio();
    ASSERT_TRUE(view);
    const int carlRow = int(view->activityNames().indexOf(QStringLiteral("Carl Diaz")));
    ASSERT_GE(carlRow, 0);
    view->activityContactLink(carlRow)->click();
    EXPECT_EQ(selection.selectedEvent(), store.ces->id());
    ASSERT_TRUE(waitUntil([&] { return selection.listMode() == ListMode::Contacts; }));
    EXPECT_EQ(selection.selectedContact(), std::nullopt); // the link selects no contact itself

    // The user picks Carl in the list, and clears his e-mail address.
    auto* list = pane->contentWidget()->findChild<QAbstractItemView*>();
    ASSERT_TRUE(list);
    QModelIndex carlIndex;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        if (list->model()->index(r, 0).data().toString() == QStringLiteral("Carl Diaz"))
            carlIndex = list->model()->index(r, 0);
    ASSERT_TRUE(carlIndex.isValid());
    list->setCurrentIndex(carlIndex);
    EXPECT_EQ(selection.selectedContact(), carlID);
    Contact* carl = root->services().data->contact(carlID);
    ASSERT_TRUE(carl);
    carl->setEmail(QString());

    // The portfolio counts it, in place.
    selection.setSelectedEvent(std::nullopt);
    pump();
    view = portfolio();
    ASSERT_TRUE(view);
    ActionRow* email = view->attentionRows()[int(AttentionItem::Kind::missingEmail)];
    EXPECT_EQ(email->title(), QStringLiteral("1 contact missing email across 1 event"));
    const int refreshes = view->refreshCount();
    carl->setEmail(QStringLiteral("carl@gamma.example"));
    ASSERT_TRUE(waitUntil([&] { return view->refreshCount() > refreshes; }));
    EXPECT_EQ(portfolio(), view);
    EXPECT_FALSE(email->isVisibleTo(view));
    carl->setEmail(QString());
    QString error;
    ASSERT_TRUE(root->services().context->save(&error)) << qPrintable(error);
    app.reset();

    auto reopened = qm::makeContainer(storePath, &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    StoreWindowData data(reopened->mainContext());
    Contact* stored = data.contact(carlID);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->email(), QString());
}

} // namespace
