// The dashboard of one event: header with the event's place, dates and
// figures, the next actions, its largest opportunities, the latest report,
// the priority contacts and the recent activity. Built once for its event;
// every store change updates its figures and rows in place. When a read of
// the store fails, the figures show a dash, the next actions say they could
// not be read, and the lists stay as last read under a line that says so;
// the context's retryReads() reads them again.
#pragma once

#include "views/dashboards/EventStats.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;

namespace qm {

class Event;
class EventStatsCache;

class ActionRow;
class LineLimitedText;
class SectionCard;
class StatTile;
class TextLink;
struct ViewServices;

class EventDashboardView : public QWidget {
    Q_OBJECT
public:
    EventDashboardView(Event* event, ViewServices& services, QWidget* parent = nullptr);
    ~EventDashboardView() override;

    const EventStats& stats() const { return stats_; }
    // Re-reads the store and updates every figure and row in place.
    void refresh();
    int refreshCount() const { return refreshes_; }

    // For tests and accessibility: what is shown.
    QList<StatTile*> visibleTiles() const;
    QList<ActionRow*> nextActionRows() const { return actionRows_; }
    bool allCaughtUpShown() const;
    // Whether the last refresh met a read that failed, and the lines that
    // then say so (in the header, and in place of the next actions).
    bool showsUnread() const { return unread_; }
    QLabel* unreadLine() const { return unreadLine_; }
    QLabel* unreadActionsLine() const { return unreadActions_; }
    QWidget* opportunitiesBlock() const { return oppBlock_; }
    QWidget* reportBlock() const { return reportBlock_; }
    QWidget* priorityBlock() const { return priorityBlock_; }
    QWidget* activityBlock() const { return activityBlock_; }
    // Texts of the visible rows, top to bottom.
    QStringList opportunityTitles() const;
    QStringList priorityNames() const;
    QStringList priorityScores() const; // empty for a row without a score
    QStringList activityNames() const;
    QString reportPreviewText() const;
    LineLimitedText* reportPreview() const { return preview_; }
    QLabel* reportDateLabel() const { return reportDate_; }
    TextLink* viewFullReportButton() const { return viewReport_; }
    TextLink* viewAllOpportunitiesLink() const { return viewAllOpps_; }
    TextLink* viewAllPriorityLink() const { return viewAllPriority_; }
    QDialog* reportSheet() const { return sheet_; }

private:
    struct OppRow;
    struct PriorityRow;
    struct ActivityRow;
    void buildHeader(QLayout* column);
    void buildNextActions(QLayout* column);
    void buildOpportunities(QLayout* column);
    void buildReport(QLayout* column);
    void buildPriority(QLayout* column);
    void buildActivity(QLayout* column);
    void refreshHeader();
    void refreshNextActions();
    void refreshOpportunities();
    void refreshReport();
    void refreshPriority();
    void refreshActivity();
    // What shows while the figures could not be read.
    void showUnread(const QString& error);
    void openLatestReport();
    void setListMode(int mode);

    Event* event_;
    ViewServices& services_;
    EventStats stats_;
    std::unique_ptr<EventStatsCache> figures_; // the event's contact figures, kept between refreshes
    int refreshes_ = 0;
    bool unread_ = false; // the last refresh met a read that failed
    bool shownOnce_ = false; // the lists have shown what was read
    QLabel* unreadLine_ = nullptr;
    QLabel* unreadActions_ = nullptr;

    QLabel* name_ = nullptr;
    QWidget* locationLine_ = nullptr;
    QLabel* location_ = nullptr;
    QWidget* dateLine_ = nullptr;
    QLabel* dates_ = nullptr;
    StatTile* contactsTile_ = nullptr;
    StatTile* metTile_ = nullptr;
    StatTile* targetsTile_ = nullptr;
    StatTile* pipelineTile_ = nullptr;
    QWidget* pipelineRule_ = nullptr;

    QList<ActionRow*> actionRows_;
    QList<QWidget*> actionRules_; // after rows 1 to 5, before row 6
    QWidget* allCaughtUp_ = nullptr;

    QWidget* oppBlock_ = nullptr;
    QList<OppRow*> oppRows_;
    QWidget* oppLinkRule_ = nullptr;
    TextLink* viewAllOpps_ = nullptr;

    QWidget* reportBlock_ = nullptr;
    QLabel* reportType_ = nullptr;
    QLabel* reportDate_ = nullptr;
    QWidget* providerItem_ = nullptr;
    QLabel* provider_ = nullptr;
    QLabel* detailLevel_ = nullptr;
    QLabel* sectionsBadge_ = nullptr;
    LineLimitedText* preview_ = nullptr;
    TextLink* viewReport_ = nullptr;
    QLabel* earlierReports_ = nullptr;
    QPointer<QDialog> sheet_;

    QWidget* priorityBlock_ = nullptr;
    QList<PriorityRow*> priorityRows_;
    TextLink* viewAllPriority_ = nullptr;

    QWidget* activityBlock_ = nullptr;
    QList<ActivityRow*> activityRows_;
};

} // namespace qm
