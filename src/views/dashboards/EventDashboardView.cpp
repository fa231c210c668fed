/*
 * Builds the widgets of its six sections once, in the constructor, and afterwards only fills,
 * shows or hides them. Each section has a build method and a refresh method, and the refresh
 * methods all work from stats_, which refresh() replaces as a whole after a successful read.
 * Changes in the store and retries lead to refresh(), while a change of the pipeline stages redoes
 * the opportunities alone. A failed read goes to showUnread() instead, which leaves stats_ as it
 * was. Clicks either set the window's list mode or open the latest report in a sheet.
 */
#include "views/dashboards/EventDashboardView.h"

#include "views/dashboards/ActionRow.h"
#include "views/dashboards/ActivityActionCell.h"
#include "views/dashboards/ActivityFeed.h"
#include "views/dashboards/DashboardParts.h"
#include "views/dashboards/DashboardText.h"
#include "views/dashboards/EventStatsCache.h"
#include "views/dashboards/NextActions.h"
#include "views/dashboards/ReportCard.h"
#include "views/dashboards/StarRating.h"
#include "views/dashboards/StatTile.h"
#include "views/dashboards/TextLink.h"
#include "views/drafts/ReportViewer.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/ColorHex.h"
#include "views/kit/DateText.h"
#include "views/kit/LineLimitedText.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/ScorePill.h"
#include "views/kit/SectionCard.h"
#include "views/kit/StatusDot.h"
#include "views/kit/SystemSymbol.h"
#include "views/kit/TierBadge.h"
#include "views/main/StoreRead.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/PipelineManager.h"
#include "model/SavedReport.h"
#include "platform/store/ModelContext.h"
#include "services/CurrencyText.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

namespace qm {

namespace {

// Both limits belong to the higher band: 70 gives the accent colour, 69 and 40 the pending one, 39
// and anything lower the inactive one.
QColor scoreColor(qint64 score)
{
    if (score >= 70) return BrandColor::accent();
    if (score >= 40) return BrandColor::pending();
    return BrandColor::inactive();
}

} // namespace

// Holds pointers to one table row's widgets without owning them. The member must be called row, as
// showRows() and textsOfVisibleRows() reach the row's widget by that name.
struct EventDashboardView::OppRow {
    SixColumnRow* row;
    ColumnLabel* title;
    ColumnLabel* company;
    StatusDot* dot;
    QLabel* stage;
    QLabel* value;
};

// The score label can be hidden on its own while the row stays visible, so readers of the row must
// check it separately.
struct EventDashboardView::PriorityRow {
    QWidget* row;
    TierBadge* badge;
    QLabel* name;
    QLabel* company;
    QLabel* score;
};

struct EventDashboardView::ActivityRow {
    SixColumnRow* row;
    ActivityActionCell* action;
    ColumnLabel* name;
    ColumnLabel* company;
    QLabel* status;
    StarRating* rating;
};

// The order matters: the build methods create the widgets that refresh() uses without null checks,
// so they all run before the first refresh(). They also run while stats_ still holds its defaults,
// so nothing they set may depend on the event's figures.
EventDashboardView::EventDashboardView(Event* event, ViewServices& services, QWidget* parent)
    : QWidget(parent), event_(event), services_(services), figures_(std::make_unique<EventStatsCache>(event))
{
    setAccessibleName(tr("Event dashboard"));
    QVBoxLayout* column = dashboardColumn(this);
    buildHeader(column);
    buildNextActions(column);
    buildOpportunities(column);
    buildReport(column);
    buildPriority(column);
    buildActivity(column);
    column->addStretch(1);

    // Static, so the set is made once and shared by all dashboards. A record type whose values the
    // rows show must be listed here, or its changes leave the view stale.
    static const QSet<QString> watched = { Event::entity().name, Contact::entity().name,
                                           Opportunity::entity().name, FollowUpDraft::entity().name,
                                           SavedReport::entity().name };
    connect(services_.context, &ModelContext::entitiesChanged, this, [this](const QSet<QString>& names) {
        if (names.intersects(watched)) refresh();
    });
    // Stage colours come from the PipelineManager and not from the store, so a change there needs
    // no new read: the rows are filled again from the stats_ at hand.
    connect(&PipelineManager::shared(), &PipelineManager::stagesChanged, this,
            &EventDashboardView::refreshOpportunities);
    // A retry matters only after a failure; when the last refresh read everything, the signal is
    // ignored and the store is not read again.
    connect(services_.context, &ModelContext::retryReads, this, [this] {
        if (unread_) refresh();
    });
    refresh();
}

// Deletes only the row structs, which are no QObjects and have no parent to delete them; their
// widgets go with the widget tree. The destructor stands here because the structs and
// EventStatsCache are only declared in the header, and deleting them needs their full types.
EventDashboardView::~EventDashboardView()
{
    qDeleteAll(oppRows_);
    qDeleteAll(priorityRows_);
    qDeleteAll(activityRows_);
}

// The action rows and both "View all" links end here. The int must have been converted from a
// ListMode, as it is cast straight back.
void EventDashboardView::setListMode(int mode) { services_.selection->setListMode(ListMode(mode)); }

// ---- header

void EventDashboardView::buildHeader(QLayout* column)
{
    auto* card = new HeaderCard(this);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    name_ = plainLabel(QString(), BrandFont::titleLarge(), BrandColor::textPrimary(), card);
    titles->addWidget(name_);
    location_ = plainLabel(QString(), makeBrandFont(15), BrandColor::textSecondary());
    locationLine_ = symbolText(Symbol::mappinAndEllipse, 11, location_, 4, card);
    titles->addWidget(locationLine_);
    dates_ = plainLabel(QString(), makeBrandFont(15), BrandColor::textSecondary());
    dateLine_ = symbolText(Symbol::calendar, 11, dates_, 4, card);
    titles->addWidget(dateLine_);
    unreadLine_ = makeUnreadLine(QString(), card);
    titles->addWidget(unreadLine_);
    card->column()->addLayout(titles);

    QHBoxLayout* tiles = tileRow();
    // The tiles share a stretch of 1 and the rules have none, so the tiles divide the width
    // evenly, also when the pipeline tile is hidden and three remain.
    contactsTile_ = new StatTile(tr("Contacts"), false, card);
    metTile_ = new StatTile(tr("Met"), false, card);
    targetsTile_ = new StatTile(tr("Targets"), false, card);
    pipelineTile_ = new StatTile(tr("Pipeline"), true, card);
    // Kept as a member, unlike the other two rules, because it has to appear and vanish together
    // with the pipeline tile.
    pipelineRule_ = verticalRule(card);
    tiles->addWidget(contactsTile_, 1);
    tiles->addWidget(verticalRule(card));
    tiles->addWidget(metTile_, 1);
    tiles->addWidget(verticalRule(card));
    tiles->addWidget(targetsTile_, 1);
    tiles->addWidget(pipelineRule_);
    tiles->addWidget(pipelineTile_, 1);
    card->column()->addLayout(tiles);
    column->addWidget(card);
}

// Runs only after a successful read. Setting the values here also replaces the unread state that
// showUnread() may have given the tiles, and showPipelineTile() decides afresh whether the tile it
// forced visible stays.
void EventDashboardView::refreshHeader()
{
    setTextIfChanged(name_, event_->name());
    const auto location = event_->location();
    // Only a missing location hides the line; one that is present but empty still counts as a
    // location.
    locationLine_->setVisible(location.has_value());
    setTextIfChanged(location_, location.value_or(QString()));
    const auto start = event_->startDate();
    const auto end = event_->endDate();
    // A range needs both ends: with just a start or just an end the whole line is hidden, and its
    // label keeps its former text unseen.
    dateLine_->setVisible(start && end);
    if (start && end)
        setTextIfChanged(dates_, tr("%1 \u2013 %2").arg(abbreviatedDateText(*start),
                                                        abbreviatedDateText(*end)));
    contactsTile_->setValue(stats_.contactCount);
    metTile_->setValue(stats_.metContactCount);
    targetsTile_->setValue(stats_.targetCount);
    showPipelineTile(pipelineTile_, pipelineRule_, stats_.pipelineTotal, stats_.pipelineCurrency);
}

QList<StatTile*> EventDashboardView::visibleTiles() const
{
    // Visibility is asked relative to this view, so the answer holds even while the window itself
    // is not on screen.
    return visibleWithin({ contactsTile_, metTile_, targetsTile_, pipelineTile_ }, this);
}

// ---- next actions

void EventDashboardView::buildNextActions(QLayout* column)
{
    auto* card = new SectionCard(std::nullopt, std::nullopt, nullptr, this);
    QVBoxLayout* stack = actionCardColumn(card, tr("NEXT ACTIONS"));
    // Taken from the default stats_, so only the number of rows and their icon, colour and mode
    // are used here; titles and presence follow in refreshNextActions().
    const QList<NextAction> rows = NextActions::rows(stats_);
    for (int i = 0; i < rows.size(); ++i) {
        const NextAction& a = rows[i];
        auto* row = new ActionRow(a.icon, colorFromHex(a.colorHex), card);
        // Copied out because the lambda outlives the local list that a refers to.
        const int mode = int(a.mode);
        connect(row, &QAbstractButton::clicked, this, [this, mode] { setListMode(mode); });
        // Gives each row exactly one rule at the same index in actionRules_: the last row has its
        // rule before it, the others after them. With six rows, rules 0 to 4 follow rows 0 to 4
        // and rule 5 precedes row 5, so no rule trails the list.
        if (i == rows.size() - 1) {
            QWidget* rule = horizontalRule(card);
            actionRules_.append(rule);
            stack->addWidget(rule);
        }
        stack->addWidget(row);
        actionRows_.append(row);
        if (i < rows.size() - 1) {
            QWidget* rule = horizontalRule(card);
            actionRules_.append(rule);
            stack->addWidget(rule);
        }
    }
    allCaughtUp_ = allCaughtUpLine(NextActions::allCaughtUpText(), card);
    stack->addWidget(allCaughtUp_);
    unreadActions_ = makeUnreadLine(UnreadText::line(), card);
    stack->addWidget(unreadActions_);
    column->addWidget(card);
}

// Matches rows to widgets by index, so NextActions::rows() must return as many entries, in the
// same order, as it did at build time. Absent actions therefore stay in the list and are told
// apart by present().
void EventDashboardView::refreshNextActions()
{
    const QList<NextAction> rows = NextActions::rows(stats_);
    bool any = false;
    for (int i = 0; i < rows.size(); ++i) {
        actionRows_[i]->setVisible(rows[i].present());
        // Hiding the rule under the same index with its row keeps absent actions from leaving
        // stray lines behind.
        actionRules_[i]->setVisible(rows[i].present());
        if (rows[i].present()) actionRows_[i]->setTitle(rows[i].title);
        any = any || rows[i].present();
    }
    allCaughtUp_->setVisible(!any);
    // Takes back the line that showUnread() puts in place of the rows.
    unreadActions_->setVisible(false);
}

bool EventDashboardView::allCaughtUpShown() const { return allCaughtUp_->isVisibleTo(this); }

// ---- opportunities

void EventDashboardView::buildOpportunities(QLayout* column)
{
    const HeadedCard block =
        tableCard(tr("OPPORTUNITIES"), { tr("opportunity"), tr("company"), tr("stage"), tr("value") }, this);
    oppBlock_ = block.block;
    QVBoxLayout* content = block.card->contentLayout();
    // A fixed pool of five rows, reused by every refresh. The threshold of 6 in
    // refreshOpportunities() goes with this number: change one and the other must follow.
    for (int i = 0; i < 5; ++i) {
        auto* r = new OppRow;
        r->row = new SixColumnRow(3, block.card);
        r->title = new ColumnLabel(makeBrandFont(15, BrandWeight::Medium), BrandColor::textPrimary());
        r->company = new ColumnLabel(BrandFont::bodyRegular(), BrandColor::textPrimary());
        auto* stage = new QWidget;
        auto* stageRow = new QHBoxLayout(stage);
        stageRow->setContentsMargins(0, 0, 0, 0);
        stageRow->setSpacing(4);
        r->dot = new StatusDot(6, Qt::gray, stage);
        r->stage = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textPrimary(), stage);
        stageRow->addWidget(r->dot);
        stageRow->addWidget(r->stage);
        r->value = plainLabel(QString(), roundedDigitsFont(15), BrandColor::accent());
        r->value->setFont(BrandFont::bodyEmphasis());
        // Four cells, in the order of the four heads above; the row fills its last two columns
        // with empty space so that it stays aligned with the head row.
        r->row->addCells({ r->title, r->company, stage, r->value });
        content->addWidget(r->row);
        oppRows_.append(r);
    }
    oppLinkRule_ = horizontalRule(block.card);
    content->addWidget(oppLinkRule_);
    viewAllOpps_ = new TextLink(BrandFont::caption(), BrandColor::accent(), block.card);
    viewAllOpps_->setContentsMargins(0, 2, 0, 0);
    connect(viewAllOpps_, &QAbstractButton::clicked, this, [this] { setListMode(int(ListMode::Opportunities)); });
    content->addWidget(viewAllOpps_);
    column->addWidget(oppBlock_);
}

// Called from refresh() and also directly when the stages change, so it may rely on nothing but
// stats_ and the widgets.
void EventDashboardView::refreshOpportunities()
{
    const QList<Opportunity*>& list = stats_.opportunitiesByValue;
    oppBlock_->setVisible(!list.isEmpty());
    // showRows() walks the pool and not the list, so a longer list is cut and a shorter one hides
    // the spare rows: 8 opportunities fill all five, 2 fill the first two.
    showRows(oppRows_, list.size(), [&](OppRow* r, qsizetype i) {
        const Opportunity* o = list[i];
        r->title->setFullText(o->title());
        r->company->setFullText(o->companyName());
        const auto stage = PipelineManager::shared().stage(o->stage());
        // A stage name the PipelineManager does not know gets a grey dot, while the stored name is
        // still shown beside it.
        r->dot->setColor(stage ? colorFromHex(stage->colorHex) : QColor(Qt::gray));
        setTextIfChanged(r->stage, o->stage());
        const auto value = o->value();
        // Tests whether a value is present, not its size: an amount of 0 is written as currency,
        // and only a missing one becomes the dash.
        setTextIfChanged(r->value, value ? currencyText(*value, o->currency()) : DashboardText::missing());
        // Set in both cases because the label is reused and may still carry the other colour from
        // an earlier record.
        setLabelColor(r->value, value ? BrandColor::accent() : BrandColor::textTertiary());
    });
    // Appears only when some opportunities do not fit: with 5 all are on view and there is no
    // link, with 6 it reads "View all 6 opportunities".
    const bool more = list.size() >= 6;
    oppLinkRule_->setVisible(more);
    viewAllOpps_->setVisible(more);
    if (more)
        viewAllOpps_->setLinkText(tr("View all %1 opportunities").arg(DashboardText::count(list.size())));
}

QStringList EventDashboardView::opportunityTitles() const
{
    // Returns whole titles, even where a narrow column paints them cut.
    return textsOfVisibleRows(oppRows_, this, [](const OppRow* r) { return r->title->fullText(); });
}

// ---- latest report

void EventDashboardView::buildReport(QLayout* column)
{
    const HeadedCard block = headedCard(tr("LATEST REPORT"), this);
    reportBlock_ = block.block;
    QVBoxLayout* content = block.card->contentLayout();

    auto* top = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    reportType_ = plainLabel(QString(), BrandFont::bodyEmphasis(), BrandColor::textPrimary(), block.card);
    titles->addWidget(reportType_);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(8);
    // Takes the label pointer by reference, so that each call fills in the member it is given. It
    // returns the wrapping item because hiding an entry must take its symbol along.
    auto metaItem = [&](Symbol symbol, QLabel*& label) {
        label = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary());
        QWidget* item = symbolText(symbol, 10, label, 3, block.card, false);
        meta->addWidget(item);
        return item;
    };
    metaItem(Symbol::calendar, reportDate_);
    // The only item kept, since a report may lack a provider; date and detail level are shown for
    // each report.
    providerItem_ = metaItem(Symbol::vovavivs, provider_);
    metaItem(Symbol::docPlaintext, detailLevel_);
    meta->addStretch(1);
    titles->addLayout(meta);
    top->addLayout(titles, 1);
    sectionsBadge_ = plainLabel(QString(), BrandFont::caption(), BrandColor::accent(), block.card);
    sectionsBadge_->setContentsMargins(8, 3, 8, 3);
    sectionsBadge_->setStyleSheet(QStringLiteral("QLabel { background: rgba(45,95,63,26); border-radius: 10px; }"));
    top->addWidget(sectionsBadge_, 0, Qt::AlignTop);
    content->addLayout(top);
    content->addWidget(horizontalRule(block.card));

    // Four lines at most; a longer preview ends with an ellipsis.
    preview_ = new LineLimitedText(4, BrandFont::bodyRegular(), withOpacity(BrandColor::textPrimary(), 0.8),
                                   block.card);
    content->addWidget(preview_);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    viewReport_ = new TextLink(makeBrandFont(15, BrandWeight::Medium), BrandColor::accent(), block.card);
    viewReport_->setSymbol(Symbol::docRichtext, 12);
    viewReport_->setLinkText(tr("View Full Report"));
    // The report is looked up at the time of the click, so the link needs no new connection when a
    // refresh brings a later report.
    connect(viewReport_, &QAbstractButton::clicked, this, &EventDashboardView::openLatestReport);
    footer->addWidget(viewReport_);
    footer->addStretch(1);
    earlierReports_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), block.card);
    footer->addWidget(earlierReports_);
    content->addLayout(footer);
    column->addWidget(reportBlock_);
}

void EventDashboardView::refreshReport()
{
    const SavedReport* report = stats_.latestReport;
    reportBlock_->setVisible(report != nullptr);
    // Without a report the block is hidden and its labels keep their old texts, which the next
    // report overwrites.
    if (!report) return;
    setTextIfChanged(reportType_, report->reportType());
    setTextIfChanged(reportDate_, abbreviatedDateTimeText(report->generatedAt()));
    const auto provider = ReportCard::providerText(report);
    providerItem_->setVisible(provider.has_value());
    setTextIfChanged(provider_, provider.value_or(QString()));
    setTextIfChanged(detailLevel_, ReportCard::detailLevelText(report->detailLevel()));
    const auto badge = ReportCard::sectionsBadge(report);
    sectionsBadge_->setVisible(badge.has_value());
    setTextIfChanged(sectionsBadge_, badge.value_or(QString()));
    preview_->setText(ReportCard::preview(report->reportContent()));
    const auto earlier = ReportCard::earlierReportsText(stats_.savedReportCount);
    earlierReports_->setVisible(earlier.has_value());
    setTextIfChanged(earlierReports_, earlier.value_or(QString()));
}

QString EventDashboardView::reportPreviewText() const { return preview_->text(); }

// Shows at most one sheet at a time. The dialog deletes itself when closed, and sheet_ is a
// QPointer, so it turns null then and never dangles.
void EventDashboardView::openLatestReport()
{
    SavedReport* report = stats_.latestReport;
    if (!report) return;
    if (sheet_) sheet_->close();
    auto* sheet = new ReportViewer(report, services_.context, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet_ = sheet;
    // Returns at once instead of waiting for the dialog, so refreshes go on while the report is
    // open.
    sheet->open();
}

// ---- priority contacts

void EventDashboardView::buildPriority(QLayout* column)
{
    const HeadedCard block = headedCard(tr("PRIORITY CONTACTS"), this);
    priorityBlock_ = block.block;
    QVBoxLayout* content = block.card->contentLayout();
    for (int i = 0; i < 5; ++i) {
        auto* r = new PriorityRow;
        r->row = new QWidget(block.card);
        auto* row = new QHBoxLayout(r->row);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(12);
        r->badge = new TierBadge(std::nullopt, r->row);
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        r->name = plainLabel(QString(), BrandFont::bodyEmphasis(), palette().color(QPalette::WindowText), r->row);
        r->company = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), r->row);
        names->addWidget(r->name);
        names->addWidget(r->company);
        r->score = plainLabel(QString(), roundedDigitsFont(14), BrandColor::accent(), r->row);
        // A fixed width with right alignment keeps the scores in one column, whatever their number
        // of digits.
        r->score->setFixedWidth(32);
        r->score->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(r->badge);
        row->addLayout(names);
        row->addStretch(1);
        row->addWidget(r->score);
        content->addWidget(r->row);
        priorityRows_.append(r);
    }
    viewAllPriority_ = new TextLink(BrandFont::caption(), BrandColor::accent(), block.card);
    connect(viewAllPriority_, &QAbstractButton::clicked, this, [this] { setListMode(int(ListMode::Contacts)); });
    content->addWidget(viewAllPriority_);
    column->addWidget(priorityBlock_);
}

void EventDashboardView::refreshPriority()
{
    const QList<Contact*>& list = stats_.priorityContacts;
    priorityBlock_->setVisible(!list.isEmpty());
    // Each shown row is refilled completely, as the contact at an index can differ from one
    // refresh to the next.
    showRows(priorityRows_, list.size(), [&](PriorityRow* r, qsizetype i) {
        const Contact* c = list[i];
        r->badge->setTier(c->tier());
        setTextIfChanged(r->name, c->fullName());
        setTextIfChanged(r->company, c->displayCompany());
        // The score as the whole number it is, as the lists show it; none
        // for one that is no finite number within 64 bits.
        const std::optional<qint64> score = ScorePill::value(c->overallScore());
        // A hidden label keeps the text of an earlier contact, which is why priorityScores()
        // checks its visibility before reading it.
        r->score->setVisible(score.has_value());
        if (score) {
            setTextIfChanged(r->score, DashboardText::count(*score));
            setLabelColor(r->score, scoreColor(*score));
        }
    });
    // The total comes from its own figure in the stats, not from the length of the list: a count
    // of 12 gives "View all 12 priority contacts" above 5, the number of rows built.
    const qint64 all = stats_.priorityContactCount;
    const bool more = all >= 6;
    viewAllPriority_->setVisible(more);
    if (more) viewAllPriority_->setLinkText(tr("View all %1 priority contacts").arg(DashboardText::count(all)));
}

QStringList EventDashboardView::priorityNames() const
{
    return textsOfVisibleRows(priorityRows_, this, [](const PriorityRow* r) { return r->name->text(); });
}

QStringList EventDashboardView::priorityScores() const
{
    // A row without a score adds an empty string instead of being skipped, so index i here is the
    // same contact as index i in priorityNames().
    return textsOfVisibleRows(priorityRows_, this,
                              [](const PriorityRow* r) { return r->score->isVisibleTo(r->row) ? r->score->text() : QString(); });
}

// ---- recent activity

void EventDashboardView::buildActivity(QLayout* column)
{
    const HeadedCard block = tableCard(
        tr("RECENT ACTIVITY"), { tr("action"), tr("contact"), tr("company"), tr("status"), tr("rating") }, this);
    activityBlock_ = block.block;
    QVBoxLayout* content = block.card->contentLayout();
    // Sized by the limit that EventStats itself declares, so raising it there adds rows here as
    // well.
    for (int i = 0; i < EventStats::recentActivityLimit; ++i) {
        auto* r = new ActivityRow;
        r->row = new SixColumnRow(3, block.card);
        r->action = new ActivityActionCell;
        r->name = new ColumnLabel(makeBrandFont(15, BrandWeight::Medium), palette().color(QPalette::WindowText));
        r->company = new ColumnLabel(BrandFont::bodyRegular(), BrandColor::textPrimary());
        r->status = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textSecondary());
        r->rating = new StarRating(9);
        r->row->addCells({ r->action, r->name, r->company, r->status, r->rating });
        content->addWidget(r->row);
        activityRows_.append(r);
    }
    column->addWidget(activityBlock_);
}

void EventDashboardView::refreshActivity()
{
    const QList<Contact*>& list = stats_.recentActivityContacts;
    activityBlock_->setVisible(!list.isEmpty());
    showRows(activityRows_, list.size(), [&](ActivityRow* r, qsizetype i) {
        const Contact* c = list[i];
        const bool met = ActivityFeed::isMet(c);
        r->action->setContact(c);
        r->name->setFullText(c->fullName());
        r->company->setFullText(c->displayCompany());
        setTextIfChanged(r->status, met ? tr("Met") : tr("Not Met"));
        // Font and colour are set on both branches, since a reused row may have shown a contact of
        // the other kind before.
        r->status->setFont(met ? BrandFont::bodyEmphasis() : BrandFont::bodyRegular());
        setLabelColor(r->status, met ? BrandColor::accent() : BrandColor::textSecondary());
        const auto rating = c->interactionRating();
        // A missing rating and one of 0 or less are treated alike and passed on as no rating; 3 is
        // passed on as 3.
        r->rating->setFilled(rating && *rating > 0 ? std::optional<int>(*rating) : std::nullopt);
    });
}

QStringList EventDashboardView::activityNames() const
{
    return textsOfVisibleRows(activityRows_, this, [](const ActivityRow* r) { return r->name->fullText(); });
}

// ----

void EventDashboardView::refresh()
{
    // Counts attempts, including those that fail.
    ++refreshes_;
    // Passes the cache along, so that it carries over from one computation to the next.
    const StoreRead<EventStats> read =
        watchedRead(services_.context, [this] { return EventStats::compute(event_, figures_.get()); });
    if (read.failed()) {
        showUnread(read.error());
        return;
    }
    stats_ = read.value();
    // The rows read their records' values as they show them.
    const ReadWatch shown(services_.context);
    refreshHeader();
    refreshNextActions();
    refreshOpportunities();
    refreshReport();
    refreshPriority();
    refreshActivity();
    // Set once and never cleared: from here on, a later failure leaves the lists standing instead
    // of hiding them.
    shownOnce_ = true;
    // Asked only after all sections are filled, so that it covers every read they made. A full
    // success sets unread_ to false, which also ends the reaction to retryReads().
    unread_ = shown.failed();
    if (unread_) setTextIfChanged(unreadLine_, tr("Could not be read; the lists below are as last read"));
    unreadLine_->setToolTip(unread_ ? plainToolTip(shown.error()) : QString());
    unreadLine_->setVisible(unread_);
}

// Changes only what is shown, so the lists and their links keep working from the last stats_. The
// next successful refresh() undoes each step here.
void EventDashboardView::showUnread(const QString& error)
{
    unread_ = true;
    // All four tiles are shown, the pipeline one included, because whether there is a pipeline is
    // unknown as well.
    for (StatTile* tile : { contactsTile_, metTile_, targetsTile_, pipelineTile_ }) {
        tile->setUnread();
        tile->setVisible(true);
    }
    pipelineRule_->setVisible(true);
    for (ActionRow* row : std::as_const(actionRows_)) row->setVisible(false);
    for (QWidget* rule : std::as_const(actionRules_)) rule->setVisible(false);
    // Hidden along with the rows, since "all caught up" would claim something that was not read.
    allCaughtUp_->setVisible(false);
    unreadActions_->setVisible(true);
    unreadActions_->setToolTip(plainToolTip(error));
    // Lists never read show nothing rather than rows without records.
    if (!shownOnce_)
        for (QWidget* block : { oppBlock_, reportBlock_, priorityBlock_, activityBlock_ }) block->setVisible(false);
    // Speaks of lists "as last read" only if there was an earlier read; on a first failure the
    // blocks are hidden and the general line is used.
    setTextIfChanged(unreadLine_, shownOnce_ ? tr("Could not be read; the lists below are as last read")
                                             : UnreadText::line());
    unreadLine_->setToolTip(plainToolTip(error));
    unreadLine_->setVisible(true);
}

} // namespace qm
