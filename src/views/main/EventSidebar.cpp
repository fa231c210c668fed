#include "views/main/EventSidebar.h"

#include "views/main/PaneWidgets.h"

#include "platform/AppSettings.h"
#include "platform/MediaFolders.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/ContextMenu.h"
#include "views/kit/DeferredFit.h"
#include "views/kit/LayoutOrder.h"
#include "views/handles/PairingControl.h"
#include "views/kit/PlainLabel.h"
#include "views/main/StoreWindowData.h"
#include "views/main/WindowCommand.h"
#include "views/handles/SyncControl.h"
#include "views/kit/SystemSymbol.h"
#include "views/kit/UnreadText.h"
#include "views/main/WindowSelection.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "platform/store/ModelContext.h"
#include "views/main/PairingFooter.h"
#include "views/main/SidebarRow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHash>
#include <QLabel>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QTimeZone>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace qm {

namespace {

class DisclosureButton : public QAbstractButton {
public:
    SystemSymbol* chevron;
    QLabel* label;
    DisclosureButton(const QString& text, bool open, QWidget* parent) : QAbstractButton(parent)
    {
        setText(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(6);
        chevron = new SystemSymbol(Symbol::chevronRight, 10, BrandColor::textSecondary(), this);
        chevron->setFont(makeBrandFont(10, BrandWeight::Semibold));
        chevron->setRotation(open ? 90 : 0);
        row->addWidget(chevron);
        label = plainLabel(text, BrandFont::caption(), BrandColor::textSecondary(), this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
        row->addStretch(1);
    }
    void setTitle(const QString& text)
    {
        if (text == this->text()) return;
        setText(text);
        setAccessibleName(text);
        label->setText(text);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

EventSidebar::EventSidebar(WindowSelection& selection, StoreWindowData& data, PairingControl& pairing,
                           SyncControl& sync, AppSettings& settings, QWidget* parent)
    : QWidget(parent), selection_(selection), data_(data), pairing_(pairing), sync_(sync),
      removeMedia_([](const QUuid& id) { deleteEventMediaFolder(id); }), lastLinkState_(int(pairing.state()))
{
    setFixedWidth(fixedWidth);
    fillBackground(this, QColor(0xF0, 0xEC, 0xE7));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setAccessibleName(tr("Events"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listHost_ = new QWidget;
    listHost_->setAutoFillBackground(false);
    list_ = new QVBoxLayout(listHost_);
    list_->setContentsMargins(4, 8, 4, 8);
    list_->setSpacing(2);
    scroll->setWidget(listHost_);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    footer_ = new PairingFooter(pairing, settings, this);
    footer_->watchSync(sync);
    outer->addWidget(footer_);
    connect(footer_, &PairingFooter::pairRequested, this, &EventSidebar::pairRequested);
    connect(footer_, &PairingFooter::importRequested, this, &EventSidebar::importRequested);
    connect(footer_, &PairingFooter::settingsRequested, this, &EventSidebar::settingsRequested);

    archiveAnimation_ = new QVariantAnimation(this);
    archiveAnimation_->setDuration(200);
    archiveAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(archiveAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setArchivedOpenness(v.toDouble()); });
    connect(archiveAnimation_, &QVariantAnimation::finished, this, [this] {
        if (disclosure_) disclosure_->setChecked(showArchived_);
    });

    // Store changes coalesce: the first after a quiet spell shows on the next
    // turn of the event loop, those of a burst together once in the pace's
    // pause (storeRefreshMsec, or more for a costly refresh of many events).
    // A selection shows on the next turn in any case.
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setSingleShot(true);
    connect(refreshTimer_, &QTimer::timeout, this, &EventSidebar::refresh);
    const auto storeChanged = [this] {
        storeChangePending_ = true;
        queueRefresh(pace_.waitMsec());
    };
    // Only events and their contacts show here (names, dates, counts).
    if (data_.context())
        connect(data_.context(), &ModelContext::entitiesChanged, this, [storeChanged](const QSet<QString>& types) {
            if (types.contains(Event::entity().name) || types.contains(Contact::entity().name)) storeChanged();
        });
    connect(&selection_, &WindowSelection::selectedEventChanged, this, [this] { queueRefresh(0); });
    // What could not be read is read again as the store is tried again.
    if (data_.context())
        connect(data_.context(), &ModelContext::retryReads, this, [this] {
            if (showsUnread()) refresh();
        });
    connect(&sync_, &SyncControl::eventSyncTimestampsChanged, this, storeChanged);
    connect(&pairing_, &PairingControl::stateChanged, this, &EventSidebar::onLinkStateChanged);
    refresh();
}

void EventSidebar::setConfirm(ConfirmFunction confirm)
{
    confirm_ = confirm;
    footer_->setConfirm(std::move(confirm));
}

QList<SidebarRow*> EventSidebar::rows() const
{
    QList<SidebarRow*> out;
    for (int i = 0; i < list_->count(); ++i)
        if (auto* row = qobject_cast<SidebarRow*>(list_->itemAt(i)->widget())) out.append(row);
    if (archivedList_ && showArchived_)
        for (int i = 0; i < archivedList_->count(); ++i)
            if (auto* row = qobject_cast<SidebarRow*>(archivedList_->itemAt(i)->widget())) out.append(row);
    return out;
}

void EventSidebar::setArchivedOpenness(double openness)
{
    if (!archivedBox_) return;
    const int full = archivedBox_->layout()->sizeHint().height();
    archivedBox_->setMaximumHeight(int(full * openness + 0.5));
    archivedBox_->setVisible(openness > 0);
    if (auto* d = dynamic_cast<DisclosureButton*>(disclosure_)) d->chevron->setRotation(90 * openness);
}

void EventSidebar::setShowArchived(bool show)
{
    if (showArchived_ == show) return;
    showArchived_ = show;
    archiveAnimation_->stop();
    archiveAnimation_->setStartValue(show ? 0.0 : 1.0);
    archiveAnimation_->setEndValue(show ? 1.0 : 0.0);
    archiveAnimation_->start();
}

// Every event and its summary: unread when the list or an event's own
// values could not be read (a contact count alone that could not be read is
// none in its summary).
StoreRead<QVector<SidebarEvent>> EventSidebar::readEvents() const
{
    const StoreRead<QList<Event*>> events = data_.eventsByStartDate();
    if (events.failed()) return StoreRead<QVector<SidebarEvent>>::unread(events.error());
    QVector<SidebarEvent> all;
    all.reserve(events.value().size());
    for (const StoreRead<SidebarEvent>& summary : StoreWindowData::summaries(events.value())) {
        if (summary.failed()) return StoreRead<QVector<SidebarEvent>>::unread(summary.error());
        all.append(summary.value());
    }
    return all;
}

bool EventSidebar::showsUnread() const
{
    if (!unreadError_.isEmpty()) return true;
    for (const SidebarEvent& e : known_)
        if (!e.contactCount) return true;
    return false;
}

void EventSidebar::keepTextsFor(const QLocale& locale)
{
    // Asked once a refresh: what the system's time zone is costs a look at
    // the system's files, too much to ask for every row.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (locale.name() == textsLocale_ && zone == textsZone_ && dateTexts_.size() + syncTips_.size() <= 8192) return;
    dateTexts_.clear();
    syncTips_.clear();
    textsLocale_ = locale.name();
    textsZone_ = zone;
}

QString EventSidebar::startDateText(const QDateTime& start, const QLocale& locale)
{
    // Formatting a date, and finding its local day, cost far more than the
    // rest of a row.
    const qint64 at = start.toMSecsSinceEpoch();
    auto found = dateTexts_.constFind(at);
    if (found == dateTexts_.constEnd()) found = dateTexts_.insert(at, SidebarRules::startDateText(start, locale));
    return *found;
}

QString EventSidebar::syncTooltip(const QDateTime& syncedAt)
{
    const qint64 at = syncedAt.toMSecsSinceEpoch();
    auto found = syncTips_.constFind(at);
    if (found == syncTips_.constEnd()) found = syncTips_.insert(at, SidebarRules::syncTooltip(syncedAt));
    return *found;
}

void EventSidebar::queueRefresh(int waitMsec)
{
    if (refreshTimer_->isActive() && refreshTimer_->remainingTime() <= waitMsec) return;
    refreshTimer_->start(waitMsec);
}

void EventSidebar::refresh()
{
    refreshTimer_->stop();
    if (storeChangePending_) {
        storeChangePending_ = false;
        pace_.began();
    }
    const RefreshPace::Timed timed(pace_);
    // A list that could not be read leaves the rows last read, marked as not
    // current, until a retry reads it.
    const StoreRead<QVector<SidebarEvent>> read = readEvents();
    unreadError_ = read.failed() ? read.error() : QString();
    if (read.ok()) known_ = read.value();
    const QVector<SidebarEvent> active = SidebarRules::activeEvents(known_);
    const QVector<SidebarEvent> archived = SidebarRules::archivedEvents(known_);

    // First event: the count rising from zero selects it (not at start, and
    // not from a list that could not be read).
    if (read.ok() && lastActiveCount_ >= 0 && active.size() != lastActiveCount_) {
        if (const auto first = SidebarRules::firstEventSelection(lastActiveCount_, active, selection_.selectedEvent())) {
            lastActiveCount_ = active.size();
            selection_.setSelectedEvent(first);
            return; // the selection change refreshes again
        }
    }
    if (read.ok()) lastActiveCount_ = active.size();

    const auto selected = selection_.selectedEvent();
    const QHash<QUuid, QDateTime> synced = sync_.eventSyncTimestamps();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QLocale locale;
    keepTextsFor(locale);

    const auto row = [](SidebarRow::Kind kind, const QUuid& id, const QString& title, const QString& count,
                        const QString& countAbout) {
        SidebarRow::Content c;
        c.kind = kind;
        c.eventID = id;
        c.title = title;
        c.count = count;
        c.countAbout = countAbout;
        return c;
    };
    const auto contactsAbout = [](const SidebarEvent& e) {
        return e.contactCount ? QString() : UnreadText::about(tr("Contacts"));
    };
    QVector<RowSpec> specs;
    specs.append({ row(SidebarRow::Kind::Portfolio, {}, tr("Portfolio"),
                       read.ok() ? SidebarRules::portfolioCountText(active.size()) : UnreadText::figure(),
                       read.ok() ? QString() : UnreadText::about(tr("Events"))),
                   !selected.has_value() });
    for (const SidebarEvent& e : active) {
        SidebarRow::Content c = row(SidebarRow::Kind::Active, e.id, e.name, SidebarRules::contactCountText(e.contactCount),
                                    contactsAbout(e));
        if (e.startDate) c.detail = startDateText(*e.startDate, locale);
        if (const auto at = synced.constFind(e.id); at != synced.constEnd()) {
            c.syncDot = SidebarRules::syncDotColor(*at, now);
            c.syncTooltip = syncTooltip(*at);
        }
        specs.append({ c, selected == e.id });
    }
    for (const SidebarEvent& e : archived)
        specs.append({ row(SidebarRow::Kind::Archived, e.id, e.name, SidebarRules::contactCountText(e.contactCount),
                           contactsAbout(e)),
                       selected == e.id });
    const QString disclosureText = archived.isEmpty() ? QString() : SidebarRules::archivedDisclosureText(archived.size());
    // Rows kept from an earlier read say that they may not be current.
    const QString unreadText = read.ok() ? QString()
        : known_.isEmpty()               ? UnreadText::line()
                                         : tr("Could not be read; the events as last read");
    footer_->refresh();
    // Nothing that shows changed: the rows stay as they are.
    if (built_ && specs == shownRows_ && disclosureText == shownDisclosure_ && unreadText == shownUnread_) return;
    built_ = true;
    shownRows_ = specs;
    shownDisclosure_ = disclosureText;
    shownUnread_ = unreadText;
    ++rowRebuilds_;

    // The rows are updated in place: a row whose event is still shown keeps
    // its widget (its focus and place), new events get rows at their place
    // and the rows of events gone are removed. The lists are laid out once,
    // from the event loop, not once for each row shown: while they change,
    // their layouts wait.
    list_->setEnabled(false);
    if (archivedList_) archivedList_->setEnabled(false);
    QVector<SidebarRow*> gone;
    if (!portfolioRow_) {
        portfolioRow_ = makeRow(specs.first(), listHost_);
        list_->insertWidget(0, portfolioRow_);
        portfolioRow_->show();
        header_ = plainLabel(tr("Events"), makeBrandFont(11, BrandWeight::Semibold), BrandColor::textTertiary(), listHost_);
        header_->setContentsMargins(10, 10, 10, 2);
        list_->insertWidget(1, header_);
        header_->show();
        list_->addStretch(1);
    } else {
        portfolioRow_->setContent(specs.first().content, specs.first().selected);
    }
    if (unreadText.isEmpty() && unreadLine_) {
        list_->removeWidget(unreadLine_);
        unreadLine_->hide();
        unreadLine_->deleteLater();
        unreadLine_ = nullptr;
    } else if (!unreadText.isEmpty()) {
        if (!unreadLine_) {
            unreadLine_ = plainLabel(unreadText, BrandFont::caption(), BrandColor::danger(), listHost_);
            unreadLine_->setWordWrap(true);
            unreadLine_->setContentsMargins(10, 0, 10, 4);
            list_->insertWidget(list_->indexOf(header_) + 1, unreadLine_);
            unreadLine_->show();
        }
        unreadLine_->setText(unreadText);
        unreadLine_->setToolTip(plainToolTip(unreadError_));
    }
    QVector<RowSpec> activeSpecs, archivedSpecs;
    for (const RowSpec& spec : specs) {
        if (spec.content.kind == SidebarRow::Kind::Active) activeSpecs.append(spec);
        if (spec.content.kind == SidebarRow::Kind::Archived) archivedSpecs.append(spec);
    }
    placeRows(activeRows_, activeSpecs, listHost_, list_, list_->indexOf(unreadLine_ ? unreadLine_ : header_) + 1, gone);

    if (archived.isEmpty()) {
        if (disclosure_) {
            gone += archivedRows_;
            archivedRows_.clear();
            for (QWidget* w : { static_cast<QWidget*>(disclosure_), archivedBox_ }) {
                list_->removeWidget(w);
                w->hide();
                w->deleteLater();
            }
            disclosure_ = nullptr;
            archivedBox_ = nullptr;
            archivedList_ = nullptr;
        }
    } else {
        if (!disclosure_) {
            auto* disclosure = new DisclosureButton(disclosureText, showArchived_, listHost_);
            disclosure->setCheckable(true);
            disclosure->setChecked(showArchived_);
            connect(disclosure, &QAbstractButton::clicked, this, [this] { setShowArchived(!showArchived_); });
            disclosure_ = disclosure;
            const int beforeStretch = list_->count() - 1;
            list_->insertWidget(beforeStretch, disclosure);
            disclosure->show();
            archivedBox_ = new QWidget(listHost_);
            archivedList_ = new QVBoxLayout(archivedBox_);
            archivedList_->setContentsMargins(0, 0, 0, 0);
            archivedList_->setSpacing(list_->spacing());
            archivedList_->setEnabled(false);
            list_->insertWidget(beforeStretch + 1, archivedBox_);
        }
        if (auto* d = dynamic_cast<DisclosureButton*>(disclosure_)) d->setTitle(disclosureText);
        placeRows(archivedRows_, archivedSpecs, archivedBox_, archivedList_, 0, gone);
        setArchivedOpenness(showArchived_ ? 1.0 : 0.0);
    }

    // A row with the keyboard focus (kept while a question or a menu is in
    // front) that goes hands it to its successor: the row of the same event,
    // archived or not; the disclosure while that row is folded away; else
    // the selected row. The focus stays in the sidebar, where the user was.
    QWidget* const focus = window()->focusWidget();
    SidebarRow* const focusedRow = qobject_cast<SidebarRow*>(focus);
    if (focusedRow && gone.contains(focusedRow)) {
        const bool portfolio = focusedRow->content().kind == SidebarRow::Kind::Portfolio;
        const QUuid id = focusedRow->content().eventID;
        QWidget* next = nullptr;
        for (SidebarRow* row : rows())
            if ((row->content().kind == SidebarRow::Kind::Portfolio) == portfolio && row->content().eventID == id)
                next = row;
        if (!next && !showArchived_ && disclosure_)
            for (const SidebarEvent& e : archived)
                if (e.id == id) next = disclosure_;
        if (!next)
            for (SidebarRow* row : rows())
                if (row->isSelected()) next = row;
        if (next) next->setFocus();
    }
    for (SidebarRow* row : std::as_const(gone)) {
        row->hide();
        row->deleteLater();
    }

    list_->setEnabled(true);
    if (archivedList_) archivedList_->setEnabled(true);
    requestDeferredFit(this, [this] {
        // The layout passes and the painting that follow count with the refresh.
        pace_.spentUntilSettled(this);
        if (archivedList_) archivedList_->activate();
        list_->activate();
    });
}

SidebarRow* EventSidebar::makeRow(const RowSpec& spec, QWidget* host)
{
    auto* row = new SidebarRow(spec.content, spec.selected, host);
    const QUuid id = spec.content.eventID;
    const bool portfolio = spec.content.kind == SidebarRow::Kind::Portfolio;
    connect(row, &SidebarRow::clicked, this, [this, id, portfolio] {
        selection_.setSelectedEvent(portfolio ? std::nullopt : std::optional<QUuid>(id));
    });
    if (!portfolio) ContextMenu::offer(row, [this, id](QMenu* menu) { fillContextMenu(id, menu); });
    return row;
}

void EventSidebar::placeRows(QVector<SidebarRow*>& shown, const QVector<RowSpec>& wanted, QWidget* host,
                             QVBoxLayout* into, int first, QVector<SidebarRow*>& gone)
{
    QHash<QUuid, SidebarRow*> byEvent;
    for (SidebarRow* row : std::as_const(shown)) byEvent.insert(row->content().eventID, row);
    QVector<SidebarRow*> next;
    next.reserve(wanted.size());
    QList<QWidget*> order;
    order.reserve(wanted.size());
    for (const RowSpec& spec : wanted) {
        SidebarRow* row = byEvent.take(spec.content.eventID);
        if (row)
            row->setContent(spec.content, spec.selected);
        else
            row = makeRow(spec, host);
        next.append(row);
        order.append(row);
    }
    // Each row at its place; the rows already there stay where they are.
    placeInOrder(into, first, int(shown.size()), order);
    for (SidebarRow* row : std::as_const(byEvent)) gone.append(row);
    // New rows shown here rather than from the event loop, each with a layout pass of its own.
    for (SidebarRow* row : std::as_const(next))
        if (row->isHidden()) row->show();
    shown = next;
}

void EventSidebar::fillContextMenu(const QUuid& eventID, QMenu* menu)
{
    // Whether the event is archived chooses the command: unread, none is offered.
    const StoreRead<std::optional<bool>> archived = watchedRead(data_.context(), [&]() -> std::optional<bool> {
        const Event* e = data_.event(eventID);
        return e ? std::optional<bool>(e->isArchived()) : std::nullopt;
    });
    if (archived.failed()) {
        menu->addAction(tr("The event could not be read"))->setEnabled(false);
        return;
    }
    if (!archived.value()) return;
    if (*archived.value())
        addMenuCommand(menu, symbolIcon(Symbol::trayAndArrowUp, BrandColor::textPrimary()), tr("Unarchive"), this,
                       [this, eventID] { unarchive(eventID); });
    else
        addMenuCommand(menu, symbolIcon(Symbol::archivebox, BrandColor::textPrimary()), tr("Archive Event"), this,
                       [this, eventID] { archive(eventID); });
    menu->addSeparator();
    addMenuCommand(menu, symbolIcon(Symbol::trash, BrandColor::textPrimary()), tr("Delete from Mac"), this,
                   [this, eventID] { requestDelete(eventID); });
}

void EventSidebar::archive(const QUuid& eventID)
{
    WindowCommand::run(data_.context(), this, tr("Archive Event"), SidebarRules::archiveChange(data_, eventID, true),
                       [this, eventID](const ChangeOutcome& outcome) {
                           if (outcome.stored()) {
                               // Unread, the events as last read stand for the list, with this one archived.
                               noteArchived(eventID, true);
                               selection_.setSelectedEvent(SidebarRules::selectionAfterArchive(
                                   eventID, selection_.selectedEvent(), SidebarRules::activeEvents(known_)));
                           }
                           refresh();
                       });
}

void EventSidebar::unarchive(const QUuid& eventID)
{
    WindowCommand::run(data_.context(), this, tr("Unarchive"), SidebarRules::archiveChange(data_, eventID, false),
                       [this, eventID](const ChangeOutcome& outcome) {
                           if (outcome.stored()) noteArchived(eventID, false);
                           refresh();
                       });
}

void EventSidebar::noteArchived(const QUuid& eventID, bool archived)
{
    const StoreRead<QVector<SidebarEvent>> read = readEvents();
    if (read.ok()) {
        known_ = read.value();
        return;
    }
    for (SidebarEvent& e : known_)
        if (e.id == eventID) e.isArchived = archived;
}

bool EventSidebar::requestDelete(const QUuid& eventID)
{
    // The question names the event as stored, never a name that could not be read.
    const StoreRead<std::optional<QString>> name = watchedRead(data_.context(), [&]() -> std::optional<QString> {
        const Event* e = data_.event(eventID);
        return e ? std::optional<QString>(e->name()) : std::nullopt;
    });
    if (name.failed()) {
        Q_EMIT deleteFailed(tr("The store could not be read (%1); nothing was deleted").arg(name.error()));
        return false;
    }
    if (!name.value()) return false;
    const QString title = tr("Delete \"%1\" from this Mac?").arg(*name.value());
    const QString message = tr("This removes the event and all its contacts, notes, and drafts from this Mac. Your "
                               "iPhone data is not affected \u2014 re-import anytime via the sidebar.");
    if (!confirm_(this, title, message, tr("Delete from Mac"))) return false;
    deleteNow(eventID);
    return true;
}

void EventSidebar::deleteNow(const QUuid& eventID)
{
    Q_EMIT willDeleteEvent(eventID);
    const std::optional<QUuid> selectedBefore = selection_.selectedEvent();
    if (selectedBefore == eventID) selection_.setSelectedEvent(std::nullopt);
    // The order before the deletion chooses what is selected after it; the
    // events as last read stand for it when it cannot be read.
    const StoreRead<QList<Event*>> snapshot = data_.eventsByStartDate();
    const QVector<SidebarEvent> lastRead = known_;
    QTimer::singleShot(0, this, [this, eventID, snapshot, lastRead, selectedBefore] {
        const auto failed = [this, eventID, selectedBefore](const QString& error) {
            // The event is back: so is the selection it had.
            if (selectedBefore == eventID && !selection_.selectedEvent()) selection_.setSelectedEvent(eventID);
            refresh();
            Q_EMIT deleteFailed(error);
        };
        const StoreRead<Event*> found = watchedRead(data_.context(), [&]() -> Event* {
            if (snapshot.ok())
                for (Event* e : snapshot.value())
                    if (e->id() == eventID) return e;
            return data_.event(eventID);
        });
        if (found.failed()) {
            failed(tr("The store could not be read (%1); nothing was deleted").arg(found.error()));
            return;
        }
        EventDeletion::run(found.value(), removeMedia_, this,
                           [this, eventID, snapshot, lastRead, failed](bool deleted, const QString& error) {
            if (!deleted) {
                failed(error);
                return;
            }
            QVector<SidebarEvent> summaries;
            if (snapshot.ok()) {
                for (const StoreRead<SidebarEvent>& summary : StoreWindowData::summaries(snapshot.value()))
                    if (summary.ok()) summaries.append(summary.value());
            } else {
                summaries = lastRead;
            }
            const auto selected = selection_.selectedEvent();
            // A selected event that could not be read is no deleted one: the selection stays.
            const StoreRead<bool> selectedDeleted = watchedRead(data_.context(), [&] {
                const Event* selectedRecord = selected ? data_.event(*selected) : nullptr;
                return selected && (!selectedRecord || selectedRecord->isDeleted());
            });
            if (selectedDeleted.ok())
                selection_.setSelectedEvent(
                    SidebarRules::selectionAfterDelete(eventID, selected, selectedDeleted.value(), summaries));
            refresh();
        });
    });
}

void EventSidebar::importCompleted(const QVector<QUuid>& eventIDs)
{
    // The imported events are new: with the list unread the selection stays.
    const StoreRead<QVector<SidebarEvent>> read = readEvents();
    if (read.failed()) return;
    if (const auto choice = SidebarRules::importSelection(eventIDs, SidebarRules::activeEvents(read.value())))
        selection_.setSelectedEvent(*choice);
}

void EventSidebar::onLinkStateChanged()
{
    const LinkState previous = LinkState(lastLinkState_);
    const LinkState current = pairing_.state();
    lastLinkState_ = int(current);
    // Whether there is an active event must be read: unread, nothing opens.
    const StoreRead<QList<Event*>> active = data_.activeEvents();
    if (active.ok()
        && SidebarRules::opensImportAfterPairing(previous, current, active.value().size(), sync_.asksEventsAgain()))
        QTimer::singleShot(importAfterPairingDelayMsec, this, &EventSidebar::importRequested);
    footer_->refresh();
}

} // namespace qm
