#include "views/main/EventSidebar.h"

#include "views/main/PaneWidgets.h"

#include "platform/AppSettings.h"
#include "platform/MediaFolders.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/ContextMenu.h"
#include "views/handles/PairingControl.h"
#include "views/kit/PlainLabel.h"
#include "views/main/StoreWindowData.h"
#include "views/handles/SyncControl.h"
#include "views/kit/SystemSymbol.h"
#include "views/main/WindowSelection.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "platform/store/ModelContext.h"
#include "views/main/PairingFooter.h"
#include "views/main/SidebarRow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace qm {

namespace {

class DisclosureButton : public QAbstractButton {
public:
    SystemSymbol* chevron;
    DisclosureButton(const QString& text, bool open, QWidget* parent) : QAbstractButton(parent)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(6);
        chevron = new SystemSymbol(Symbol::chevronRight, 10, BrandColor::textSecondary(), this);
        chevron->setFont(makeBrandFont(10, BrandWeight::Semibold));
        chevron->setRotation(open ? 90 : 0);
        row->addWidget(chevron);
        auto* label = plainLabel(text, BrandFont::caption(), BrandColor::textSecondary(), this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
        row->addStretch(1);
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

    auto queue = [this] {
        if (refreshQueued_) return;
        refreshQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            refreshQueued_ = false;
            refresh();
        });
    };
    // Only events and their contacts show here (names, dates, counts).
    if (data_.context())
        connect(data_.context(), &ModelContext::entitiesChanged, this, [queue](const QSet<QString>& types) {
            if (types.contains(Event::entity().name) || types.contains(Contact::entity().name)) queue();
        });
    connect(&selection_, &WindowSelection::selectedEventChanged, this, queue);
    connect(&sync_, &SyncControl::eventSyncTimestampsChanged, this, queue);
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

bool EventSidebar::RowSpec::operator==(const RowSpec& o) const
{
    const SidebarRow::Content& a = content;
    const SidebarRow::Content& b = o.content;
    return selected == o.selected && a.kind == b.kind && a.eventID == b.eventID && a.title == b.title &&
           a.detail == b.detail && a.count == b.count && a.syncDot == b.syncDot && a.syncTooltip == b.syncTooltip;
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

void EventSidebar::refresh()
{
    const QList<Event*> events = data_.eventsByStartDate();
    QVector<SidebarEvent> all;
    for (Event* e : events) all.append(StoreWindowData::summary(e));
    const QVector<SidebarEvent> active = SidebarRules::activeEvents(all);
    const QVector<SidebarEvent> archived = SidebarRules::archivedEvents(all);

    // First event: the count rising from zero selects it (not at start).
    if (lastActiveCount_ >= 0 && active.size() != lastActiveCount_) {
        if (const auto first = SidebarRules::firstEventSelection(lastActiveCount_, active, selection_.selectedEvent())) {
            lastActiveCount_ = active.size();
            selection_.setSelectedEvent(first);
            return; // the selection change refreshes again
        }
    }
    lastActiveCount_ = active.size();

    const auto selected = selection_.selectedEvent();
    const QHash<QUuid, QDateTime> synced = sync_.eventSyncTimestamps();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QLocale locale;

    QVector<RowSpec> specs;
    specs.append({ { SidebarRow::Kind::Portfolio, {}, tr("Portfolio"), {}, SidebarRules::portfolioCountText(active.size()),
                     {}, {} },
                   !selected.has_value() });
    for (const SidebarEvent& e : active) {
        SidebarRow::Content c{ SidebarRow::Kind::Active, e.id, e.name, {}, SidebarRules::contactCountText(e.contactCount),
                               {}, {} };
        if (e.startDate) c.detail = SidebarRules::startDateText(*e.startDate, locale);
        if (synced.contains(e.id)) {
            c.syncDot = SidebarRules::syncDotColor(synced.value(e.id), now);
            c.syncTooltip = SidebarRules::syncTooltip(synced.value(e.id));
        }
        specs.append({ c, selected == e.id });
    }
    for (const SidebarEvent& e : archived)
        specs.append({ { SidebarRow::Kind::Archived, e.id, e.name, {}, SidebarRules::contactCountText(e.contactCount),
                         {}, {} },
                       selected == e.id });
    const QString disclosureText = archived.isEmpty() ? QString() : SidebarRules::archivedDisclosureText(archived.size());
    footer_->refresh();
    // Nothing that shows changed: the rows stay as they are.
    if (built_ && specs == shownRows_ && disclosureText == shownDisclosure_) return;
    built_ = true;
    shownRows_ = specs;
    shownDisclosure_ = disclosureText;
    ++rowRebuilds_;

    // A row with the keyboard focus (kept while a question or a menu is in
    // front) hands it to its successor: the row of the same event, archived
    // or not; the disclosure while that row is folded away; else the
    // selected row. The focus stays in the sidebar, where the user was.
    std::optional<std::pair<SidebarRow::Kind, QUuid>> focused;
    for (SidebarRow* row : rows())
        if (row == window()->focusWidget()) focused = std::make_pair(row->content().kind, row->content().eventID);
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    disclosure_ = nullptr;
    archivedBox_ = nullptr;
    archivedList_ = nullptr;

    auto addRow = [&](const RowSpec& spec, QWidget* host, QVBoxLayout* into) {
        auto* row = new SidebarRow(spec.content, spec.selected, host);
        const QUuid id = spec.content.eventID;
        const bool portfolio = spec.content.kind == SidebarRow::Kind::Portfolio;
        connect(row, &SidebarRow::clicked, this, [this, id, portfolio] {
            selection_.setSelectedEvent(portfolio ? std::nullopt : std::optional<QUuid>(id));
        });
        if (!portfolio) ContextMenu::offer(row, [this, id](QMenu* menu) { fillContextMenu(id, menu); });
        into->addWidget(row);
    };

    addRow(specs.first(), listHost_, list_);
    auto* header = plainLabel(tr("Events"), makeBrandFont(11, BrandWeight::Semibold), BrandColor::textTertiary(), listHost_);
    header->setContentsMargins(10, 10, 10, 2);
    list_->addWidget(header);
    for (const RowSpec& spec : specs)
        if (spec.content.kind == SidebarRow::Kind::Active) addRow(spec, listHost_, list_);

    if (!archived.isEmpty()) {
        auto* disclosure = new DisclosureButton(disclosureText, showArchived_, listHost_);
        disclosure->setAccessibleName(disclosureText);
        disclosure->setCheckable(true);
        disclosure->setChecked(showArchived_);
        connect(disclosure, &QAbstractButton::clicked, this, [this] { setShowArchived(!showArchived_); });
        disclosure_ = disclosure;
        list_->addWidget(disclosure);
        archivedBox_ = new QWidget(listHost_);
        archivedList_ = new QVBoxLayout(archivedBox_);
        archivedList_->setContentsMargins(0, 0, 0, 0);
        archivedList_->setSpacing(list_->spacing());
        for (const RowSpec& spec : specs)
            if (spec.content.kind == SidebarRow::Kind::Archived) addRow(spec, archivedBox_, archivedList_);
        list_->addWidget(archivedBox_);
        setArchivedOpenness(showArchived_ ? 1.0 : 0.0);
    }
    list_->addStretch(1);

    if (!focused) return;
    QWidget* next = nullptr;
    const bool portfolio = focused->first == SidebarRow::Kind::Portfolio;
    for (SidebarRow* row : rows())
        if ((row->content().kind == SidebarRow::Kind::Portfolio) == portfolio && row->content().eventID == focused->second)
            next = row;
    if (!next && !showArchived_ && disclosure_)
        for (const SidebarEvent& e : archived)
            if (e.id == focused->second) next = disclosure_;
    if (!next)
        for (SidebarRow* row : rows())
            if (row->isSelected()) next = row;
    // Once shown: the new rows show from the event loop.
    if (next) QTimer::singleShot(0, next, [next] { next->setFocus(); });
}

void EventSidebar::fillContextMenu(const QUuid& eventID, QMenu* menu)
{
    Event* e = data_.event(eventID);
    if (!e) return;
    if (e->isArchived())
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
    Event* e = data_.event(eventID);
    if (!e) return;
    e->setIsArchived(true);
    QVector<SidebarEvent> all;
    for (Event* ev : data_.eventsByStartDate()) all.append(StoreWindowData::summary(ev));
    selection_.setSelectedEvent(
        SidebarRules::selectionAfterArchive(eventID, selection_.selectedEvent(), SidebarRules::activeEvents(all)));
    refresh();
}

void EventSidebar::unarchive(const QUuid& eventID)
{
    if (Event* e = data_.event(eventID)) e->setIsArchived(false);
    refresh();
}

bool EventSidebar::requestDelete(const QUuid& eventID)
{
    Event* e = data_.event(eventID);
    if (!e) return false;
    const QString title = tr("Delete \"%1\" from this Mac?").arg(e->name());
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
    const QList<Event*> snapshot = data_.eventsByStartDate();
    QTimer::singleShot(0, this, [this, eventID, snapshot, selectedBefore] {
        Event* event = nullptr;
        for (Event* e : snapshot)
            if (e->id() == eventID) event = e;
        EventDeletion::run(event, removeMedia_, this, [this, eventID, snapshot, selectedBefore](bool deleted, const QString& error) {
            if (!deleted) {
                // The event is back: so is the selection it had.
                if (selectedBefore == eventID && !selection_.selectedEvent()) selection_.setSelectedEvent(eventID);
                refresh();
                Q_EMIT deleteFailed(error);
                return;
            }
            QVector<SidebarEvent> summaries;
            for (Event* e : snapshot) summaries.append(StoreWindowData::summary(e));
            const auto selected = selection_.selectedEvent();
            Event* selectedRecord = selected ? data_.event(*selected) : nullptr;
            const bool selectedDeleted = selected && (!selectedRecord || selectedRecord->isDeleted());
            selection_.setSelectedEvent(SidebarRules::selectionAfterDelete(eventID, selected, selectedDeleted, summaries));
            refresh();
        });
    });
}

void EventSidebar::importCompleted(const QVector<QUuid>& eventIDs)
{
    QVector<SidebarEvent> all;
    for (Event* e : data_.eventsByStartDate()) all.append(StoreWindowData::summary(e));
    if (const auto choice = SidebarRules::importSelection(eventIDs, SidebarRules::activeEvents(all)))
        selection_.setSelectedEvent(*choice);
}

void EventSidebar::onLinkStateChanged()
{
    const LinkState previous = LinkState(lastLinkState_);
    const LinkState current = pairing_.state();
    lastLinkState_ = int(current);
    const qint64 active = data_.activeEvents().size();
    if (SidebarRules::opensImportAfterPairing(previous, current, active))
        QTimer::singleShot(importAfterPairingDelayMsec, this, &EventSidebar::importRequested);
    footer_->refresh();
}

} // namespace qm
