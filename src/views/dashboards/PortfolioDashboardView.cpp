/*
 * Shows the whole portfolio on one page: header tiles, attention items, a pipeline table, an event
 * table and recent activity. The constructor builds the empty widgets; refresh() reads the events,
 * computes its results into locals and hands them to the refresh methods, or calls showUnread()
 * when a read failed. Store changes set stale_, and a paced timer, a show event or an accessor's
 * ensureCurrent() brings the page up to date. The pipeline and event tables make their rows in
 * portions over several turns of the event loop and reuse them in later refreshes; completeRows()
 * makes the rest at once for accessors.
 */
#include "views/dashboards/PortfolioDashboardView.h"

#include "views/dashboards/ActionRow.h"
#include "views/dashboards/ActivityActionCell.h"
#include "views/dashboards/ActivityFeed.h"
#include "views/dashboards/CompactCurrencyText.h"
#include "views/dashboards/DashboardParts.h"
#include "views/dashboards/DashboardText.h"
#include "views/dashboards/RowButton.h"
#include "views/dashboards/StarRating.h"
#include "views/dashboards/StatTile.h"
#include "views/dashboards/TextLink.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/ColorHex.h"
#include "views/kit/DeferredFit.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SectionCard.h"
#include "views/kit/StatusDot.h"
#include "views/kit/SystemSymbol.h"
#include "views/kit/UnreadText.h"
#include "views/main/StoreRead.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowNavigator.h"
#include "views/main/WindowSelection.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "platform/store/ModelContext.h"

#include <QCoreApplication>
#include <QTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// Rows change while the layouts of their column and blocks wait: they are
// laid out once, from the event loop, not once for each row made or shown (a
// shown widget lays out the layout it is in, and those above it). An owner
// has one deferred fit (the column's own widget here).
template <class Block, class Change>
void changeRowsLaidOutOnce(QVBoxLayout* column, const QList<Block>& blocks, Change change)
{
    column->setEnabled(false);
    for (const Block& b : blocks) b.column->setEnabled(false);
    change();
    // change() may have appended a block to the same list, so this loop can cover one more block
    // than the loop that disabled them.
    for (const Block& b : blocks) b.column->setEnabled(true);
    column->setEnabled(true);
    // The deferred step keeps a reference to the caller's list, so that list must outlive it, as
    // the view's own members do. Blocks are activated before the column that holds them.
    requestDeferredFit(column->parentWidget(), [column, &blocks] {
        for (const Block& b : blocks) b.column->activate();
        column->activate();
    });
}

// The page grows to what it now holds and is laid out once, from the top,
// before the event loop lays out any layout in it: one laid out first in the
// room it had would squeeze every row below it, each laid out again as the
// page grows.
void growPageFirst(QWidget* page, const QList<QWidget*>& changedHosts)
{
    for (QWidget* host : changedHosts) {
        host->layout()->invalidate();
        // Size hints are cached at each level, so every widget between the host and the page must
        // report the change before the page's minimum is asked for below.
        for (QWidget* w = host; w && w != page; w = w->parentWidget()) w->updateGeometry();
    }
    // Grows in either direction but does not shrink: a page of 800 by 600 whose minimum is 700 by
    // 900 becomes 800 by 900.
    page->resize(page->size().expandedTo(page->minimumSizeHint()));
    page->layout()->activate();
}

// A new block at the end of a rows column and of its blocks, its rows spaced
// as the column's, the first of them row `first` of the table.
template <class Block> Block addRowBlock(QVBoxLayout* column, QList<Block>& blocks, qsizetype first)
{
    auto* widget = new QWidget(column->parentWidget());
    // Shown by showBlocks() while the layouts wait, not from the event loop.
    widget->hide();
    auto* rows = new QVBoxLayout(widget);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(column->spacing());
    column->addWidget(widget);
    // The list and the caller get separate copies of the block, but both point to the same widget
    // and layout. `first` must be the number of rows made before this block, since showBlocks()
    // compares it with the number shown.
    blocks.append(Block{ widget, rows, first });
    return blocks.last();
}

// A block shows while one of its rows does.
template <class Block> void showBlocks(const QList<Block>& blocks, qsizetype shownRows)
{
    // With blocks starting at rows 0 and 20, showing 20 rows hides the second block (20 < 20 is
    // false), while showing 21 brings it back.
    for (const Block& b : blocks) b.widget->setVisible(b.first < shownRows);
}

} // namespace

// The widgets of one pipeline row. The row at index i shows entry i of pipeline_.rows, and a
// refresh refills it rather than making a new one.
struct PortfolioDashboardView::PipelineRow {
    SixColumnRow* row;
    ColumnLabel* name;
    QLabel* count;
    QLabel* value;
};

// The widgets of one event row and the event it shows at present. eventID changes whenever the row
// is refilled, and the click handler reads it at the time of the click.
struct PortfolioDashboardView::EventRow {
    RowButton* button;
    QWidget* rule;
    ColumnLabel* name;
    QWidget* locationItem;
    ColumnLabel* location;
    QWidget* dateItem;
    QLabel* date;
    QLabel* met;
    QLabel* opps;
    QLabel* pipeline;
    QLabel* drafts;
    StarRating* rating;
    QUuid eventID;
};

// The widgets of one recent contact's row. All of these rows are made in the constructor, so their
// number does not change afterwards.
struct PortfolioDashboardView::ActivityRow {
    SixColumnRow* row;
    ColumnLabel* event;
    ActivityActionCell* action;
    TextLink* company;
    TextLink* contact;
};

PortfolioDashboardView::PortfolioDashboardView(ViewServices& services, QWidget* parent)
    : QWidget(parent), services_(services), figuresCache_(services.context)
{
    setAccessibleName(tr("Portfolio dashboard"));
    QVBoxLayout* column = dashboardColumn(this);
    page_ = column->parentWidget();
    buildHeader(column);
    buildAttention(column);
    buildPipeline(column);
    buildEventTable(column);
    buildActivity(column);
    column->addStretch(1);

    static const QSet<QString> watched = { Event::entity().name, Contact::entity().name,
                                           Opportunity::entity().name, FollowUpDraft::entity().name };
    paced_ = new QTimer(this);
    paced_->setSingleShot(true);
    // The conditions are checked again when the timer fires, because the view may have been hidden
    // or refreshed while it ran. If it was hidden, stale_ stays set and showEvent() takes over.
    connect(paced_, &QTimer::timeout, this, [this] {
        if (stale_ && isVisible()) refresh();
    });
    connect(services_.context, &ModelContext::entitiesChanged, this, [this](const QSet<QString>& names) {
        // Before the first computation there is nothing to bring up to date, as that run reads
        // everything anyway. Changes to entities outside the watched set are ignored.
        if (!computed_ || !names.intersects(watched)) return;
        // Hidden (another page of the window shows), it computes again only
        // once it shows or something asks for what it shows; shown, once a
        // burst at the pace's pause.
        stale_ = true;
        if (!isVisible()) return;
        const int wait = pace_.waitMsec();
        // A running timer is restarted only to fire sooner, so a stream of changes cannot keep
        // pushing the refresh back. With 300 ms left, a wait of 500 leaves it alone and a wait of
        // 100 restarts it at 100.
        if (!paced_->isActive() || paced_->remainingTime() > wait) paced_->start(wait);
    });
    connect(services_.context, &ModelContext::retryReads, this, [this] {
        // A retry matters only after a failed read. A hidden view just marks itself stale and
        // reads again when it is next shown or asked.
        if (!computed_ || !unread_) return;
        if (isVisible())
            refresh();
        else
            stale_ = true;
    });
}

void PortfolioDashboardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The queued call goes through ensureCurrent(), which tests the flags again, so a refresh that
    // happens in between is not repeated.
    if (computed_ && !stale_) return;
    // On the next turn of the event loop, once the window is up.
    QMetaObject::invokeMethod(this, [this] { ensureCurrent(); }, Qt::QueuedConnection);
}

void PortfolioDashboardView::ensureCurrent() const
{
    // Lets the const accessors compute on demand: they call this first, so their answers reflect
    // pending changes even while the view is hidden or the timer is still running.
    if (!computed_ || stale_) const_cast<PortfolioDashboardView*>(this)->refresh();
}

PortfolioDashboardView::~PortfolioDashboardView()
{
    // The row structs are not QObjects, so Qt's parent ownership does not free them. Their widgets
    // belong to the widget tree and are not deleted here.
    qDeleteAll(pipelineRows_);
    qDeleteAll(eventRows_);
    qDeleteAll(activityRows_);
}

QList<Event*> PortfolioDashboardView::events() const
{
    FetchDescriptor<Event> d;
    // Archived events are left out here, and thereby out of every figure and list on the page. The
    // latest start date comes first, which sets the order handed to all the computations.
    d.predicate = [](const Event* e) { return !e->isArchived(); };
    d.sortBy.push_back(SortDescriptor<Event>::by(&Event::startDate, SortOrder::Reverse));
    return services_.context->fetch(d);
}

void PortfolioDashboardView::refresh()
{
    ++refreshes_;
    // The flags are set before anything is read, so a change reported during the run marks the
    // view stale again instead of being wiped at the end. computed_ becomes true even if the reads
    // fail; the retry handler depends on that.
    computed_ = true;
    stale_ = false;
    // This run covers whatever the pending timer was waiting to do.
    paced_->stop();
    pace_.began();
    // Its run, and the layout passes and painting that follow it, count as
    // its cost.
    pace_.spentUntilSettled(this);
    // Everything shown is read first: a read that failed leaves the lists as
    // last read and says the figures could not be read.
    const ReadWatch read(services_.context);
    const QList<Event*> list = events();
    // Every event's opportunities are read: in a few statements, not one each.
    services_.context->loadLists(list, Event::P_opportunities);
    // The contact figures are computed once and shared by the header figures, the attention items
    // and the event table, so these agree with one another.
    const ContactFigures contacts = ContactFigures::compute(list, PortfolioFigures::recentLimit, true, &figuresCache_);
    // Results go into locals first, so a failed read leaves figures_, attention_ and the tables'
    // data as they were, matching the rows still on screen.
    PortfolioFigures figures = PortfolioFigures::compute(list, contacts);
    QList<AttentionItem> attention = AttentionItems::items(list, contacts);
    PipelineOverview pipeline = PipelineOverview::compute(list);
    QList<EventTableRow> table = EventTable::rows(list, contacts);
    if (read.failed()) {
        showUnread(read.error());
        return;
    }
    // figures_ must be in place before the refresh methods run: the header, the pipeline section
    // and the activity list all take their data from it.
    figures_ = std::move(figures);
    attention_ = std::move(attention);
    // The rows read their records' values as they show them.
    const ReadWatch shown(services_.context);
    refreshHeader();
    refreshAttention();
    refreshPipeline(std::move(pipeline));
    refreshEventTable(std::move(table));
    refreshActivity();
    // Runs after both tables have been filled, so the page is grown once for the two of them
    // together.
    layOutGrownRows();
    shownOnce_ = true;
    // Records can still fail to load while the rows read them. The new contents stay on screen in
    // that case, but the line is shown and unread_ lets the next retry run the refresh again.
    unread_ = shown.failed();
    if (unread_) setTextIfChanged(unreadLine_, tr("Could not be read; the lists below are as last read"));
    unreadLine_->setToolTip(unread_ ? plainToolTip(shown.error()) : QString());
    unreadLine_->setVisible(unread_);
}

void PortfolioDashboardView::showUnread(const QString& error)
{
    // Replaces figures and attention items with their unread state, since an old count or "all
    // caught up" would be misleading here. Lists that were filled earlier stay as they are.
    unread_ = true;
    // All four tiles are shown, including those that refreshHeader() may have hidden; the next
    // successful refresh decides their visibility anew.
    for (StatTile* tile : { eventsTile_, contactsTile_, metTile_, pipelineTile_ }) {
        tile->setUnread();
        tile->setVisible(true);
    }
    eventsRule_->setVisible(true);
    pipelineRule_->setVisible(true);
    for (ActionRow* row : std::as_const(attentionRows_)) row->setVisible(false);
    for (QWidget* rule : std::as_const(attentionRules_)) rule->setVisible(false);
    allCaughtUp_->setVisible(false);
    unreadAttention_->setVisible(true);
    unreadAttention_->setToolTip(plainToolTip(error));
    // Lists never read show nothing rather than rows without records.
    if (!shownOnce_) {
        // shownOnce_ is set by the first refresh whose reads succeed. Until then the three list
        // sections are hidden whole, and the line reads differently because there are no earlier
        // lists to refer to.
        subtitle_->clear();
        for (QWidget* block : { pipelineBlock_, eventTableBlock_, activityBlock_ }) block->setVisible(false);
    }
    setTextIfChanged(unreadLine_, shownOnce_ ? tr("Could not be read; the lists below are as last read")
                                             : UnreadText::line());
    unreadLine_->setToolTip(plainToolTip(error));
    unreadLine_->setVisible(true);
}

// ---- header

void PortfolioDashboardView::buildHeader(QVBoxLayout* column)
{
    auto* card = new HeaderCard(this);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(plainLabel(tr("Portfolio"), BrandFont::titleLarge(), BrandColor::textPrimary(), card));
    subtitle_ = plainLabel(QString(), makeBrandFont(15), BrandColor::textSecondary(), card);
    titles->addWidget(subtitle_);
    unreadLine_ = makeUnreadLine(QString(), card);
    titles->addWidget(unreadLine_);
    card->column()->addLayout(titles);

    QHBoxLayout* tiles = tileRow();
    eventsTile_ = new StatTile(tr("Events"), false, card);
    // The rules beside the Events and Pipeline tiles are kept as members because they are shown
    // and hidden along with those tiles. The one between Contacts and Met needs no member, as both
    // its neighbours stay visible.
    eventsRule_ = verticalRule(card);
    contactsTile_ = new StatTile(tr("Contacts"), false, card);
    metTile_ = new StatTile(tr("Met"), false, card);
    pipelineRule_ = verticalRule(card);
    pipelineTile_ = new StatTile(tr("Pipeline"), true, card);
    // The tiles share the width equally through their stretch of 1, and hidden ones take no room,
    // so the remaining tiles widen.
    tiles->addWidget(eventsTile_, 1);
    tiles->addWidget(eventsRule_);
    tiles->addWidget(contactsTile_, 1);
    tiles->addWidget(verticalRule(card));
    tiles->addWidget(metTile_, 1);
    tiles->addWidget(pipelineRule_);
    tiles->addWidget(pipelineTile_, 1);
    card->column()->addLayout(tiles);
    column->addWidget(card);
}

void PortfolioDashboardView::refreshHeader()
{
    setTextIfChanged(subtitle_, PortfolioFigures::subtitle(figures_.eventCount));
    // With no event or a single one, the Events tile and its rule are hidden. Setting both on
    // every refresh also undoes showUnread(), which shows them regardless of the count.
    const bool manyEvents = figures_.eventCount >= 2;
    eventsTile_->setVisible(manyEvents);
    eventsRule_->setVisible(manyEvents);
    eventsTile_->setValue(figures_.eventCount);
    contactsTile_->setValue(figures_.contactCount);
    metTile_->setValue(figures_.metCount);
    showPipelineTile(pipelineTile_, pipelineRule_, figures_.pipelineTotal, figures_.pipelineCurrency);
}

QString PortfolioDashboardView::subtitle() const
{
    ensureCurrent();
    return subtitle_->text();
}

QList<StatTile*> PortfolioDashboardView::visibleTiles() const
{
    ensureCurrent();
    // Lists the tiles in their order on the page, leaving out those that are hidden.
    return visibleWithin({ eventsTile_, contactsTile_, metTile_, pipelineTile_ }, this);
}

// ---- attention items

void PortfolioDashboardView::buildAttention(QVBoxLayout* column)
{
    auto* card = new SectionCard(std::nullopt, std::nullopt, nullptr, this);
    QVBoxLayout* stack = actionCardColumn(card, tr("ATTENTION ITEMS"));
    // The order must match the integer values of AttentionItem::Kind: refreshAttention() uses the
    // kind as an index into these rows, and a click passes the row's index back as the kind.
    const struct {
        Symbol icon;
        const char* color;
    } kinds[] = { { Symbol::personFillQuestionmark, "B8841F" },
                  { Symbol::at, "B8841F" },
                  { Symbol::exclamationmarkTriangle, "D4953D" },
                  { Symbol::tag, "B8841F" } };
    for (int i = 0; i < 4; ++i) {
        auto* row = new ActionRow(kinds[i].icon, colorFromHex(QLatin1String(kinds[i].color)), card);
        connect(row, &QAbstractButton::clicked, this, [this, i] { openAttentionItem(i); });
        stack->addWidget(row);
        attentionRows_.append(row);
        // Three rules separate four rows, rule i standing directly below row i.
        if (i < 3) {
            QWidget* rule = horizontalRule(card);
            attentionRules_.append(rule);
            stack->addWidget(rule);
        }
    }
    allCaughtUp_ = allCaughtUpLine(AttentionItems::allCaughtUpText(), card);
    stack->addWidget(allCaughtUp_);
    unreadAttention_ = makeUnreadLine(UnreadText::line(), card);
    stack->addWidget(unreadAttention_);
    column->addWidget(card);
}

void PortfolioDashboardView::refreshAttention()
{
    bool present[4] = { false, false, false, false };
    for (const AttentionItem& item : attention_) {
        // The kind indexes fixed arrays without a check, so it must lie between 0 and 3. A new
        // kind needs another entry in the table of buildAttention() and larger bounds here.
        const int k = int(item.kind);
        present[k] = true;
        attentionRows_[k]->setTitle(item.title);
    }
    for (int k = 0; k < 4; ++k) {
        attentionRows_[k]->setVisible(present[k]);
        if (k < 3) {
            bool later = false;
            for (int j = k + 1; j < 4; ++j) later = later || present[j];
            // A rule shows only between two visible rows. With kinds 0 and 2 present, rule 0 shows
            // because row 2 follows, rule 1 is hidden with its row, and rule 2 is hidden because
            // nothing comes after it.
            attentionRules_[k]->setVisible(present[k] && later);
        }
    }
    allCaughtUp_->setVisible(attention_.isEmpty());
    // Clears what an earlier showUnread() left behind.
    unreadAttention_->setVisible(false);
}

bool PortfolioDashboardView::allCaughtUpShown() const
{
    ensureCurrent();
    // isVisibleTo() asks whether the line would show if this view did, so the answer is also right
    // while the view is hidden.
    return allCaughtUp_->isVisibleTo(this);
}

void PortfolioDashboardView::openAttentionItem(int kind)
{
    for (const AttentionItem& item : attention_) {
        // `kind` is the row's fixed index, not a position in attention_, which holds just the
        // items that are present; hence the search.
        if (int(item.kind) != kind) continue;
        // The event with the most contacts without a tier is counted again;
        // counted from a read that failed it is none, and the figures say so.
        const StoreRead<std::optional<QUuid>> target =
            item.kind == AttentionItem::Kind::untiered
                ? watchedRead(services_.context, [this] { return AttentionItems::untieredTarget(events()); })
                : StoreRead<std::optional<QUuid>>(item.eventID);
        if (target.failed()) {
            showUnread(target.error());
            return;
        }
        // No event qualifies any more, so the click does nothing.
        if (!target.value()) return;
        // The selection and the mode are copied into locals for the callback, which then needs
        // neither this view nor the item, whose list a refresh may replace.
        WindowSelection* selection = services_.selection;
        const ListMode mode = item.mode;
        services_.navigator->navigateToEvent(*target.value(), [selection, mode] { selection->setListMode(mode); });
        return;
    }
}

// ---- pipeline overview

void PortfolioDashboardView::buildPipeline(QVBoxLayout* column)
{
    const HeadedCard block = headedCard(tr("PIPELINE OVERVIEW"), this);
    pipelineBlock_ = block.block;
    QVBoxLayout* content = block.card->contentLayout();
    auto* summary = new QWidget(block.card);
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(0, 0, 0, 8);
    summaryColumn->setSpacing(2);
    pipelineAmount_ = plainLabel(QString(), roundedDigitsFont(28), BrandColor::accent(), summary);
    pipelineSummary_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), summary);
    summaryColumn->addWidget(pipelineAmount_);
    summaryColumn->addWidget(pipelineSummary_);
    content->addWidget(summary);
    content->addWidget(horizontalRule(block.card));
    QWidget* head = tableHeaderRow({ tr("Event"), tr("Opportunities"), tr("Value") }, block.card);
    head->setContentsMargins(0, 2, 0, 2);
    content->addWidget(head);
    content->addWidget(horizontalRule(block.card));
    // The rows get a column of their own below the amount and the headings, so their layout can be
    // held back while they change without touching the rest of the card.
    pipelineRowsColumn_ = rowsColumn(content, block.card);
    column->addWidget(pipelineBlock_);
}

void PortfolioDashboardView::refreshPipeline(PipelineOverview overview)
{
    // Kept even when the section is hidden, which is why queueMoreRows() and makeMoreRows() test
    // the section as well as the row counts.
    pipeline_ = std::move(overview);
    const bool shown = figures_.pipelineTotal > 0;
    pipelineBlock_->setVisible(shown);
    // Rows made earlier are left untouched, as they are hidden along with the section and refilled
    // once the total is above 0 again.
    if (!shown) return;
    setTextIfChanged(pipelineAmount_, compactCurrencyText(figures_.pipelineTotal, figures_.pipelineCurrency));
    setTextIfChanged(pipelineSummary_, pipeline_.summary());
    changeRowsLaidOutOnce(pipelineRowsColumn_, pipelineBlocks_, [this] {
        // Makes at most one portion of the missing rows. If the list has shrunk, say to 3 with 10
        // rows made, the difference is -7 and nothing is made; filling then hides the 7 left over.
        makePipelineRows(std::min(pipeline_.rows.size() - pipelineRows_.size(), rowsPerTurn));
        fillPipelineRows(0);
    });
    queueMoreRows();
}

void PortfolioDashboardView::makePipelineRows(qsizetype count)
{
    if (count <= 0) return;
    // The block starts at the current number of rows, so this must be read before any row is
    // appended.
    const RowBlock block = addRowBlock(pipelineRowsColumn_, pipelineBlocks_, pipelineRows_.size());
    for (qsizetype i = 0; i < count; ++i) {
        auto* r = new PipelineRow;
        r->row = new SixColumnRow(2, block.widget);
        r->name = new ColumnLabel(BrandFont::bodyRegular(), BrandColor::textPrimary());
        r->count = plainLabel(QString(), roundedDigitsFont(14), BrandColor::textPrimary());
        r->value = plainLabel(QString(), roundedDigitsFont(14), BrandColor::accent());
        r->row->addCells({ r->name, r->count, r->value });
        block.column->addWidget(r->row);
        pipelineRows_.append(r);
    }
}

void PortfolioDashboardView::fillPipelineRows(qsizetype from)
{
    // While rows are still being made there may be fewer rows than entries, and after a shrink
    // there may be more, so the smaller number is what can be shown.
    const qsizetype shown = std::min(pipeline_.rows.size(), pipelineRows_.size());
    // Only growth is noted for layOutGrownRows(), since hiding rows does not ask for a taller
    // page.
    if (shown > shownPipelineRows_) grownRows_.append(pipelineRowsColumn_->parentWidget());
    shownPipelineRows_ = shown;
    for (qsizetype i = from; i < pipelineRows_.size(); ++i) {
        PipelineRow* r = pipelineRows_[i];
        r->row->setVisible(i < shown);
        // Surplus rows keep their old texts while hidden; reading an entry for them would run past
        // the end of the list.
        if (i >= shown) continue;
        const EventPipelineRow& row = pipeline_.rows[i];
        r->name->setFullText(row.name);
        setTextIfChanged(r->count, DashboardText::count(row.oppCount));
        setTextIfChanged(r->value, compactCurrencyText(row.total, row.currency));
    }
    showBlocks(pipelineBlocks_, shown);
}

QString PortfolioDashboardView::pipelineSummaryText() const
{
    ensureCurrent();
    return pipelineSummary_->text();
}

QStringList PortfolioDashboardView::pipelineRowNames() const
{
    ensureCurrent();
    // Some rows may still be waiting for a later turn of the event loop, so they are made now to
    // give the full list.
    completeRows();
    return textsOfVisibleRows(pipelineRows_, this, [](const PipelineRow* r) { return r->name->fullText(); });
}

// ---- event table

void PortfolioDashboardView::buildEventTable(QVBoxLayout* column)
{
    const HeadedCard block = tableCard(
        tr("YOUR EVENTS"), { tr("Event"), tr("Met"), tr("Opps"), tr("Pipeline"), tr("Drafts"), tr("Avg Rating") },
        this);
    eventRowsColumn_ = rowsColumn(block.card->contentLayout(), block.card);
    eventTableBlock_ = block.block;
    column->addWidget(block.block);
}

void PortfolioDashboardView::refreshEventTable(QList<EventTableRow> rows)
{
    table_ = std::move(rows);
    // Shown even when there are no events; this also brings the section back after a failed first
    // read hid it.
    eventTableBlock_->setVisible(true);
    changeRowsLaidOutOnce(eventRowsColumn_, eventBlocks_, [this] {
        makeEventRows(std::min(table_.size() - eventRows_.size(), rowsPerTurn));
        fillEventRows(0);
    });
    queueMoreRows();
}

void PortfolioDashboardView::makeEventRows(qsizetype count)
{
    if (count <= 0) return;
    const RowBlock block = addRowBlock(eventRowsColumn_, eventBlocks_, eventRows_.size());
    QWidget* host = block.widget;
    for (qsizetype i = 0; i < count; ++i) {
        auto* r = new EventRow;
        r->button = new RowButton(host);
        auto* line = new SixColumnRow(8, r->button);
        auto* buttonLayout = new QHBoxLayout(r->button);
        buttonLayout->setContentsMargins(0, 0, 0, 0);
        buttonLayout->addWidget(line);
        // Clicks on the labels and stars inside the line must reach the button beneath it, or just
        // its uncovered parts would respond.
        line->setAttribute(Qt::WA_TransparentForMouseEvents);

        auto* nameCell = new QWidget;
        auto* nameColumn = new QVBoxLayout(nameCell);
        nameColumn->setContentsMargins(0, 0, 0, 0);
        nameColumn->setSpacing(2);
        r->name = new ColumnLabel(makeBrandFont(15, BrandWeight::Medium), BrandColor::textPrimary(), nameCell);
        nameColumn->addWidget(r->name);
        auto* detail = new QHBoxLayout;
        detail->setSpacing(6);
        r->location = new ColumnLabel(BrandFont::caption(), BrandColor::textSecondary());
        r->location->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        r->locationItem = symbolText(Symbol::mappin, 13, r->location, 3, nameCell, false);
        r->date = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary());
        r->dateItem = symbolText(Symbol::calendar, 13, r->date, 3, nameCell, false);
        detail->addWidget(r->locationItem);
        detail->addWidget(r->dateItem);
        detail->addStretch(1);
        nameColumn->addLayout(detail);
        // With its width hint ignored, a long event name or location cannot widen the cell.
        nameCell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addCell(nameCell, {});
        r->met = plainLabel(QString(), roundedDigitsFont(14), BrandColor::textPrimary());
        r->opps = plainLabel(QString(), roundedDigitsFont(14), BrandColor::textPrimary());
        r->pipeline = plainLabel(QString(), roundedDigitsFont(14), BrandColor::accent());
        r->drafts = plainLabel(QString(), roundedDigitsFont(14), BrandColor::textPrimary());
        r->rating = new StarRating(10);
        line->addCells({ r->met, r->opps, r->pipeline, r->drafts, r->rating });
        r->rule = horizontalRule(host);
        block.column->addWidget(r->button);
        block.column->addWidget(r->rule);
        // The handler holds the row, not an event, because a refresh can give the same row to
        // another event. The row struct lives until the view is destroyed.
        connect(r->button, &QAbstractButton::clicked, this, [this, r] {
            // Select the event, then its dashboard.
            services_.selection->setSelectedEvent(r->eventID);
            services_.selection->setListMode(ListMode::Dashboard);
        });
        eventRows_.append(r);
    }
}

void PortfolioDashboardView::fillEventRows(qsizetype from)
{
    const qsizetype shown = std::min(table_.size(), eventRows_.size());
    if (shown > shownEventRows_) grownRows_.append(eventRowsColumn_->parentWidget());
    shownEventRows_ = shown;
    for (qsizetype i = from; i < eventRows_.size(); ++i) {
        EventRow* r = eventRows_[i];
        // From here on `shown` means this one row; the number of rows shown is read from
        // shownEventRows_.
        const bool shown = i < shownEventRows_;
        r->button->setVisible(shown);
        // The last event of the whole table has no rule, as opposed to the last row made so far:
        // with 20 of 50 rows made, row 19 has one because 19 < 49.
        r->rule->setVisible(shown && i < table_.size() - 1);
        if (!shown) continue;
        const EventTableRow& row = table_[i];
        // Must be updated together with the texts, or a click would open the event this row showed
        // before.
        r->eventID = row.id;
        r->name->setFullText(row.name);
        r->button->setAccessibleName(row.name);
        r->locationItem->setVisible(row.location.has_value());
        r->location->setFullText(row.location.value_or(QString()));
        r->dateItem->setVisible(!row.startDateText.isEmpty());
        setTextIfChanged(r->date, row.startDateText);
        setTextIfChanged(r->met, row.metText);
        setTextIfChanged(r->opps, DashboardText::count(row.opportunityCount));
        setTextIfChanged(r->pipeline, row.pipelineText);
        setLabelColor(r->pipeline, row.hasPipeline ? BrandColor::accent() : BrandColor::textTertiary());
        setTextIfChanged(r->drafts, DashboardText::count(row.draftCount));
        // Without an average the stars get no value at all, which is distinct from a rating of
        // zero filled stars.
        r->rating->setFilled(row.averageRating ? std::optional<int>(row.filledStars) : std::nullopt);
    }
    showBlocks(eventBlocks_, shownEventRows_);
}

void PortfolioDashboardView::queueMoreRows()
{
    // At most one call is pending, however many refreshes ask for more rows.
    if (moreRowsQueued_) return;
    // isHidden() tests the section's own state, whereas isVisible() would also be false while the
    // whole dashboard is hidden.
    const bool pipelineShort = !pipelineBlock_->isHidden() && pipelineRows_.size() < pipeline_.rows.size();
    if (!pipelineShort && eventRows_.size() >= table_.size()) return;
    moreRowsQueued_ = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared first so that the call at the end can queue the next turn. With portions of 20,
        // a table of 50 gets 20 rows from the refresh, then 20, then 10, and the chain ends when
        // nothing is missing.
        moreRowsQueued_ = false;
        makeMoreRows(rowsPerTurn);
        layOutGrownRows();
        queueMoreRows();
    }, Qt::QueuedConnection);
}

// Rows of one table at a time, the pipeline's first: the rows made fill in
// what was last read, as the rows before them did, and the row before them
// shows its rule again.
void PortfolioDashboardView::makeMoreRows(qsizetype count)
{
    // The same test as in queueMoreRows(). A hidden pipeline section that lacks rows must not hold
    // up the event table, whose turn would otherwise not come.
    if (!pipelineBlock_->isHidden() && pipelineRows_.size() < pipeline_.rows.size()) {
        changeRowsLaidOutOnce(pipelineRowsColumn_, pipelineBlocks_, [this, count] {
            const qsizetype from = pipelineRows_.size();
            makePipelineRows(std::min(pipeline_.rows.size() - from, count));
            fillPipelineRows(from);
        });
    } else if (eventRows_.size() < table_.size()) {
        changeRowsLaidOutOnce(eventRowsColumn_, eventBlocks_, [this, count] {
            const qsizetype from = eventRows_.size();
            makeEventRows(std::min(table_.size() - from, count));
            // Starts one row early to refill the row above the new ones; the lower bound of 0
            // covers a table that had no rows yet.
            fillEventRows(std::max<qsizetype>(from - 1, 0));
        });
    }
}

void PortfolioDashboardView::layOutGrownRows()
{
    if (grownRows_.isEmpty()) return;
    growPageFirst(page_, grownRows_);
    // Emptied once laid out, so a later refresh that shows no additional rows skips this work.
    grownRows_.clear();
}

void PortfolioDashboardView::completeRows() const
{
    auto* self = const_cast<PortfolioDashboardView*>(this);
    // The larger of the two sizes is enough to finish either table in one call. Each call serves
    // one table, hence two calls; if the pipeline is already complete, the first finishes the
    // event table and the second finds nothing to do. A turn still queued then has no rows left to
    // make.
    const qsizetype all = std::max(table_.size(), pipeline_.rows.size());
    self->makeMoreRows(all); // the pipeline's
    self->makeMoreRows(all); // the table's
    self->layOutGrownRows();
}

QList<QAbstractButton*> PortfolioDashboardView::eventRows() const
{
    ensureCurrent();
    completeRows();
    QList<QAbstractButton*> out;
    // Filling shows rows from index 0 up to this count without gaps, so the buttons come out in
    // the table's order.
    for (qsizetype i = 0; i < shownEventRows_; ++i) out << eventRows_[i]->button;
    return out;
}

QStringList PortfolioDashboardView::eventRowNames() const
{
    ensureCurrent();
    completeRows();
    QStringList out;
    for (qsizetype i = 0; i < shownEventRows_; ++i) out << eventRows_[i]->name->fullText();
    return out;
}

// ---- recent activity

void PortfolioDashboardView::buildActivity(QVBoxLayout* column)
{
    const HeadedCard block =
        tableCard(tr("RECENT ACTIVITY"), { tr("Event"), tr("Action"), tr("Company"), tr("Contact") }, this);
    activityBlock_ = block.block;
    QVBoxLayout* content = block.card->contentLayout();
    // One row is made for each contact the limit allows, the same limit refresh() passes when it
    // computes the contact figures. No rows are added later, so this section needs no portions.
    for (int i = 0; i < PortfolioFigures::recentLimit; ++i) {
        auto* r = new ActivityRow;
        r->row = new SixColumnRow(2, block.card);
        r->event = new ColumnLabel(BrandFont::bodyRegular(), BrandColor::textSecondary());
        r->action = new ActivityActionCell(Qt::AlignHCenter);
        r->company = new TextLink(BrandFont::bodyRegular(), BrandColor::accent());
        r->contact = new TextLink(makeBrandFont(15, BrandWeight::Medium), BrandColor::accent());
        // The links capture the row's index rather than a contact; showContactEvent() looks up
        // whoever the row shows when it is clicked.
        connect(r->company, &QAbstractButton::clicked, this,
                [this, i] { showContactEvent(i, int(ListMode::Companies)); });
        connect(r->contact, &QAbstractButton::clicked, this,
                [this, i] { showContactEvent(i, int(ListMode::Contacts)); });
        r->row->addCell(r->event);
        r->row->addCell(r->action, Qt::AlignLeft | Qt::AlignVCenter); // fills its column, centres itself
        r->row->addCells({ r->company, r->contact });
        content->addWidget(r->row);
        activityRows_.append(r);
    }
    column->addWidget(activityBlock_);
}

void PortfolioDashboardView::refreshActivity()
{
    // This copy is what the links index into, so it has to be replaced in the same step as the
    // rows' texts.
    activityContacts_ = figures_.recentContacts;
    activityBlock_->setVisible(!activityContacts_.isEmpty());
    showRows(activityRows_, activityContacts_.size(), [&](ActivityRow* r, qsizetype i) {
        const Contact* c = activityContacts_[i];
        const Event* e = c->event();
        // A contact may have no event; the row then shows a placeholder, and its links take the
        // branch without an event in showContactEvent().
        r->event->setFullText(e ? e->name() : tr("Unknown Event"));
        r->action->setContact(c);
        r->company->setLinkText(c->displayCompany());
        r->contact->setLinkText(c->fullName());
    });
}

QStringList PortfolioDashboardView::activityNames() const
{
    ensureCurrent();
    // Needs no completeRows(), because all activity rows exist from the start.
    return textsOfVisibleRows(activityRows_, this, [](const ActivityRow* r) { return r->contact->text(); });
}

QAbstractButton* PortfolioDashboardView::activityCompanyLink(int i) const
{
    ensureCurrent();
    // Rows exist for indexes from 0 to recentLimit - 1, whether or not a contact fills them, and i
    // must be in that range.
    return activityRows_.value(i)->company;
}

QAbstractButton* PortfolioDashboardView::activityContactLink(int i) const
{
    ensureCurrent();
    return activityRows_.value(i)->contact;
}

void PortfolioDashboardView::showContactEvent(int activityIndex, int mode)
{
    // A row beyond the present contacts has nothing to open.
    if (activityIndex >= activityContacts_.size()) return;
    const Contact* c = activityContacts_[activityIndex];
    // The contact may have been deleted since the last refresh, so this is checked before its
    // event is read.
    if (c->isDeleted()) return;
    WindowSelection* selection = services_.selection;
    const ListMode listMode = ListMode(mode);
    if (const Event* e = c->event()) {
        // The mode is set from the callback given to the navigator, and the event's id is passed
        // rather than the event itself.
        services_.navigator->navigateToEvent(e->id(), [selection, listMode] { selection->setListMode(listMode); });
    } else {
        // Without an event there is nowhere to navigate, so the event selection is cleared first
        // and the list mode set directly after it.
        selection->setSelectedEvent(std::nullopt);
        selection->setListMode(listMode);
    }
}

} // namespace qm
