// The dashboard across all active events: header with the number of events
// and the portfolio's figures, the attention items, the pipeline by event,
// the table of events and the recent activity across them. Built once; every
// store change updates its figures and rows in place, and rows a table lacks
// are made a few dozen a turn (a portfolio of thousands of events shows its
// first rows at once, the rest over later turns). Its rows and links
// move the window's selection through the navigator, whose deferred step
// lives on the selection, not on this view. When a read of the store fails,
// the figures show a dash, the attention items say they could not be read,
// and the lists stay as last read under a line that says so; the context's
// retryReads() reads them again (once shown, when hidden then).
#pragma once

#include "views/dashboards/AttentionItems.h"
#include "views/dashboards/EventTable.h"
#include "views/dashboards/PipelineOverview.h"
#include "views/dashboards/PortfolioFigures.h"
#include "views/kit/RefreshPace.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace qm {

class Contact;
class Event;

class ActionRow;
class StatTile;
struct ViewServices;

class PortfolioDashboardView : public QWidget {
    Q_OBJECT
public:
    explicit PortfolioDashboardView(ViewServices& services, QWidget* parent = nullptr);
    ~PortfolioDashboardView() override;

    // The active events, latest start date first.
    QList<Event*> events() const;
    const PortfolioFigures& figures() const
    {
        ensureCurrent();
        return figures_;
    }
    // Rows a turn of the event loop makes: a table of thousands of events
    // gets its rows over several turns, its first ones at once, so that no
    // turn makes them all (about a millisecond of the main thread a row).
    static constexpr qsizetype rowsPerTurn = 50;

    // Computes the figures and updates the rows. The view first does so on
    // the turn of the event loop after it is shown (so the window appears
    // before any figure over all contacts is computed), or when something
    // asks for what it shows; after that once a burst of store changes
    // while it shows (at the pace of RefreshPace: at once after a quiet
    // spell, else after three times what the last refresh cost, so that a
    // portfolio of thousands of events takes a bounded share of the main
    // thread while they are stored), and once it shows again after changes
    // made while it was hidden.
    void refresh();
    int refreshCount() const { return refreshes_; }
    // Whether rows of a table are still to be made on later turns.
    bool makesMoreRows() const { return moreRowsQueued_; }

    // For tests and accessibility: what is shown.
    QString subtitle() const;
    QList<StatTile*> visibleTiles() const;
    // The attention rows by kind (present or not), in their fixed order.
    QList<ActionRow*> attentionRows() const
    {
        ensureCurrent();
        return attentionRows_;
    }
    bool allCaughtUpShown() const;
    // Whether the last refresh met a read that failed, and the lines that
    // then say so (in the header, and in place of the attention items).
    bool showsUnread() const
    {
        ensureCurrent();
        return unread_;
    }
    QLabel* unreadLine() const { return unreadLine_; }
    QLabel* unreadAttentionLine() const { return unreadAttention_; }
    QWidget* pipelineBlock() const
    {
        ensureCurrent();
        return pipelineBlock_;
    }
    QString pipelineSummaryText() const;
    QStringList pipelineRowNames() const;
    // The clickable rows of the event table, in order, and their names.
    QList<QAbstractButton*> eventRows() const;
    QStringList eventRowNames() const;
    QWidget* activityBlock() const
    {
        ensureCurrent();
        return activityBlock_;
    }
    QStringList activityNames() const;
    // The company and contact links of activity row i.
    QAbstractButton* activityCompanyLink(int i) const;
    QAbstractButton* activityContactLink(int i) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct PipelineRow;
    struct EventRow;
    struct ActivityRow;
    // A run of rows made in one turn, in a widget of their own: a list of
    // thousands of rows is a few dozen siblings to lay out and paint over.
    struct RowBlock {
        QWidget* widget;
        QVBoxLayout* column;
        qsizetype first; // the index of its first row
    };
    void buildHeader(QVBoxLayout* column);
    void buildAttention(QVBoxLayout* column);
    void buildPipeline(QVBoxLayout* column);
    void buildEventTable(QVBoxLayout* column);
    void buildActivity(QVBoxLayout* column);
    // Runs the first refresh if it has not run yet.
    void ensureCurrent() const;
    void refreshHeader();
    void refreshAttention();
    void refreshPipeline(PipelineOverview overview);
    void refreshEventTable(QList<EventTableRow> rows);
    // Make up to `count` rows more, in a block of their own, and fill the
    // rows from `from` on with what was last read.
    void makePipelineRows(qsizetype count);
    void fillPipelineRows(qsizetype from);
    void makeEventRows(qsizetype count);
    void fillEventRows(qsizetype from);
    // The rows still missing: one more turn's worth of one table, queued;
    // and all of them at once, for those who ask what is shown.
    void queueMoreRows();
    void makeMoreRows(qsizetype count);
    void completeRows() const;
    // More rows show than before: the page is laid out at once, from the top.
    void layOutGrownRows();
    void refreshActivity();
    // What shows while the figures could not be read.
    void showUnread(const QString& error);
    void openAttentionItem(int index);
    void showContactEvent(int activityIndex, int mode);

    ViewServices& services_;
    QWidget* page_ = nullptr; // what the view's scroll area scrolls
    ContactFiguresCache figuresCache_; // connected before anything can change
    PortfolioFigures figures_;
    QList<AttentionItem> attention_;
    int refreshes_ = 0;
    bool computed_ = false; // the first refresh has run
    bool stale_ = false;    // the store changed since the last refresh
    RefreshPace pace_{ 0 };
    QTimer* paced_ = nullptr; // the refresh of the changes of a burst
    bool unread_ = false;   // the last refresh met a read that failed
    bool shownOnce_ = false; // the lists have shown what was read
    QLabel* unreadLine_ = nullptr;
    QLabel* unreadAttention_ = nullptr;
    QWidget* eventTableBlock_ = nullptr;

    QLabel* subtitle_ = nullptr;
    StatTile* eventsTile_ = nullptr;
    QWidget* eventsRule_ = nullptr;
    StatTile* contactsTile_ = nullptr;
    StatTile* metTile_ = nullptr;
    StatTile* pipelineTile_ = nullptr;
    QWidget* pipelineRule_ = nullptr;

    QList<ActionRow*> attentionRows_;
    QList<QWidget*> attentionRules_; // after rows 1 to 3
    QWidget* allCaughtUp_ = nullptr;

    QWidget* pipelineBlock_ = nullptr;
    QLabel* pipelineAmount_ = nullptr;
    QLabel* pipelineSummary_ = nullptr;
    QVBoxLayout* pipelineRowsColumn_ = nullptr;
    QList<PipelineRow*> pipelineRows_;
    QList<RowBlock> pipelineBlocks_;
    PipelineOverview pipeline_; // as last read

    QVBoxLayout* eventRowsColumn_ = nullptr;
    QList<EventRow*> eventRows_;
    QList<RowBlock> eventBlocks_;
    QList<EventTableRow> table_; // as last read
    qsizetype shownEventRows_ = 0;
    qsizetype shownPipelineRows_ = 0;
    QList<QWidget*> grownRows_; // hosts of rows that show more rows since the page was laid out
    bool moreRowsQueued_ = false;

    QWidget* activityBlock_ = nullptr;
    QList<ActivityRow*> activityRows_;
    QList<Contact*> activityContacts_;
};

} // namespace qm
