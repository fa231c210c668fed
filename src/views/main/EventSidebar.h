// The left column of the main window: the portfolio row, the active events
// (latest start first), the archived events on demand and the pairing
// footer. It writes the window's selected event, archives, unarchives and
// deletes events, and selects an event by itself when the first one
// arrives or an import reports one.
#pragma once

#include "views/main/EventDeletion.h"
#include "views/main/SidebarRules.h"
#include "views/main/Confirmation.h"
#include "views/main/SidebarRow.h"
#include "views/main/StoreRead.h"
#include "views/kit/RefreshPace.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class QVariantAnimation;
class QAbstractButton;
class QMenu;
class QLabel;
class QLocale;
class QTimer;

namespace qm {

class AppSettings;
class PairingControl;
class PairingFooter;
class StoreWindowData;
class SyncControl;
class WindowSelection;

class EventSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 260;
    static constexpr int importAfterPairingDelayMsec = 500;
    // Store changes that come in a burst show together, once in this time at
    // most, or in a pause that grows with what a refresh costs (RefreshPace).
    static constexpr int storeRefreshMsec = 50;

    EventSidebar(WindowSelection& selection, StoreWindowData& data, PairingControl& pairing, SyncControl& sync,
                 AppSettings& settings, QWidget* parent = nullptr);

    void setConfirm(ConfirmFunction confirm);
    void setMediaRemover(EventDeletion::MediaRemover remover) { removeMedia_ = std::move(remover); }

    // The rows shown: portfolio, active events, then the archived events
    // while their section is open.
    QList<SidebarRow*> rows() const;
    QAbstractButton* archiveDisclosure() const { return disclosure_; }
    bool showsArchived() const { return showArchived_; }
    void setShowArchived(bool show);
    PairingFooter* footer() const { return footer_; }
    // Opens and closes the archived section: its height, and the chevron's
    // turn, over 0.2 seconds with an ease-in-out curve.
    QVariantAnimation* archiveAnimation() const { return archiveAnimation_; }
    // How many times what the rows show changed (a change nobody sees
    // changes none). The rows are updated in place: a row stays the same
    // widget while its event is shown.
    int rowRebuilds() const { return rowRebuilds_; }
    // The line that says the events could not be read (the rows shown are
    // those last read), while they could not; else null.
    QLabel* unreadLine() const { return unreadLine_; }
    // Whether the list or a count shown could not be read: the context's
    // retryReads() reads them again.
    bool showsUnread() const;

    // The row actions, also reached through the rows' context menus.
    void archive(const QUuid& eventID);
    void unarchive(const QUuid& eventID);
    // Asks first; true when the user confirmed.
    bool requestDelete(const QUuid& eventID);
    // The import sheet reports the events it imported.
    void importCompleted(const QVector<QUuid>& eventIDs);
    // The context menu of an event's row: archive or unarchive, and delete.
    void fillContextMenu(const QUuid& eventID, QMenu* menu);

    void refresh();

Q_SIGNALS:
    // Just before an event is deleted.
    void willDeleteEvent(const QUuid& eventID);
    void deleteFailed(const QString& error);
    void pairRequested();
    void importRequested();
    void settingsRequested();

private:
    void onLinkStateChanged();
    void deleteNow(const QUuid& eventID);
    void setArchivedOpenness(double openness);
    StoreRead<QVector<SidebarEvent>> readEvents() const;
    // The events as last read follow an archiving made here while the list
    // cannot be read.
    void noteArchived(const QUuid& eventID, bool archived);

    struct RowSpec {
        SidebarRow::Content content;
        bool selected = false;
        bool operator==(const RowSpec& o) const = default;
    };
    void queueRefresh(int waitMsec);
    // SidebarRules::startDateText() and syncTooltip(), kept by instant for
    // the locale and the time zone: a date's local text is made once, not
    // for every row at every refresh.
    QString startDateText(const QDateTime& start, const QLocale& locale);
    QString syncTooltip(const QDateTime& syncedAt);
    void keepTextsFor(const QLocale& locale);
    SidebarRow* makeRow(const RowSpec& spec, QWidget* host);
    // Brings the rows of one list to wanted, in its order, from the layout's
    // item first on: rows kept are updated, new ones made; the rows no longer
    // wanted are taken out of the layout and added to gone.
    void placeRows(QVector<SidebarRow*>& shown, const QVector<RowSpec>& wanted, QWidget* host, QVBoxLayout* into,
                   int first, QVector<SidebarRow*>& gone);

    WindowSelection& selection_;
    StoreWindowData& data_;
    PairingControl& pairing_;
    SyncControl& sync_;
    ConfirmFunction confirm_ = askForConfirmation;
    EventDeletion::MediaRemover removeMedia_;
    QVBoxLayout* list_;
    QWidget* listHost_;
    QAbstractButton* disclosure_ = nullptr;
    QWidget* archivedBox_ = nullptr;
    QVBoxLayout* archivedList_ = nullptr;
    QVariantAnimation* archiveAnimation_;
    QVector<RowSpec> shownRows_;
    QString shownDisclosure_;
    QString shownUnread_;
    QLabel* unreadLine_ = nullptr;
    SidebarRow* portfolioRow_ = nullptr;
    QLabel* header_ = nullptr;
    QVector<SidebarRow*> activeRows_;
    QVector<SidebarRow*> archivedRows_;
    QVector<SidebarEvent> known_; // the events as last read
    QHash<qint64, QString> dateTexts_; // start dates' texts by their instant, in textsLocale_ and textsZone_
    QHash<qint64, QString> syncTips_;  // the same for the sync dots' tooltips
    QString textsLocale_;
    QByteArray textsZone_;
    QString unreadError_;         // why the last read of them failed; empty when it did not
    bool built_ = false;
    int rowRebuilds_ = 0;
    PairingFooter* footer_;
    bool showArchived_ = false;
    qint64 lastActiveCount_ = -1;
    int lastLinkState_;
    QTimer* refreshTimer_;
    RefreshPace pace_{ storeRefreshMsec };
    bool storeChangePending_ = false;
};

} // namespace qm
