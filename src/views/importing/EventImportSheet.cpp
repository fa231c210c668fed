/*
 * Draws a modal dialog that asks the paired iPhone for its events, lets the user tick some and
 * imports them. flow_ holds the phase: service signals, store changes and row clicks are passed to
 * it with values from read, localEventIDs or both, and render then draws the page from the flow.
 * The list is first asked for when the sheet is shown, not in the constructor. shownRows_ and
 * rowWidgets_ are parallel lists that renderRows replaces together. Finishing or closing resets
 * the service's import state.
 */
#include "views/importing/EventImportSheet.h"

#include "model/Event.h"
#include "platform/store/ModelContext.h"
#include "platform/store/Projection.h"
#include "views/handles/SyncControl.h"
#include "views/kit/DeferredFit.h"
#include "views/kit/LayoutOrder.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/DateText.h"
#include "views/kit/Divider.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/ProgressSpinner.h"
#include "views/kit/SymbolButton.h"
#include "views/kit/SystemColor.h"
#include "views/kit/SystemSymbol.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QHideEvent>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

using Phase = EventImportFlow::Phase;

const QColor systemGreen(52, 199, 89);

// Empties the layout, nested layouts by recursion. takeAt gives up ownership, so the item must be
// deleted here, and its widget too, since a layout item does not own its widget. For a nested
// layout the item and the layout are one object, so the last delete covers both.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) delete w;
        if (QLayout* l = item->layout()) {
            clearLayout(l);
        }
        delete item;
    }
}

// Converts to local time before taking the day: 23:30 UTC on a Monday gives Tuesday at UTC+2.
QString mediumDate(const QDateTime& d) { return mediumDateText(d.toLocalTime().date()); }

// One offered event: a mark, the name and a line of details. A new event's
// row is a checkable button (its whole rectangle toggles it); a stored
// event's row is the same shape, disabled and dimmed; the row of an event
// whose snapshot could not be read (unreadBecause says why) is disabled,
// marked as not imported and says why beneath its details.
class ImportEventRow : public QAbstractButton {
public:
    // Builds the row in its final kind; a stored or unread row is not made tickable later, so a
    // change of kind needs a new widget. A non-empty unreadBecause is what marks the row as
    // unread.
    ImportEventRow(const EventListItem& item, bool stored, QWidget* parent, const QString& unreadBecause = {})
        : QAbstractButton(parent), id(item.id)
    {
        const bool unread = !unreadBecause.isEmpty();
        setCheckable(!stored && !unread);
        setEnabled(!stored && !unread);
        setAccessibleName(item.name);
        if (unread) setAccessibleDescription(unreadBecause);
        setCursor(stored || unread ? Qt::ArrowCursor : Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 2, 8, 2);
        row->setSpacing(10);
        if (unread)
            mark_ = new SystemSymbol(Symbol::xmark, 16, BrandColor::danger(), this);
        else
            mark_ = new SystemSymbol(Symbol::checkmarkCircleFill, 16,
                                     stored ? withOpacity(systemGreen, 0.5) : BrandColor::accent(), this);
        row->addWidget(mark_, 0, Qt::AlignVCenter);
        auto* text = new QVBoxLayout;
        text->setSpacing(3);
        QFont nameFont = BrandFont::caption();
        nameFont.setWeight(QFont::Medium);
        auto* name = plainLabel(item.name, nameFont, BrandColor::textPrimary(), this);
        text->addWidget(name);
        auto* details = new QHBoxLayout;
        details->setSpacing(8);
        const QColor detailColor = stored ? BrandColor::iconMuted() : SystemColor::secondaryLabel();
        auto part = [&](Symbol symbol, const QString& value) {
            auto* h = new QHBoxLayout;
            h->setSpacing(3);
            h->addWidget(new SystemSymbol(symbol, 9, detailColor, this));
            h->addWidget(plainLabel(value, BrandFont::footnote(), detailColor, this));
            details->addLayout(h);
        };
        if (item.startDate) part(Symbol::calendar, mediumDate(*item.startDate));
        if (!stored && item.location && !item.location->isEmpty()) part(Symbol::mappin, *item.location);
        details->addStretch(1);
        details->addWidget(plainLabel(QCoreApplication::translate("EventImportSheet", "%1 contacts").arg(item.contactCount),
                                      BrandFont::footnote(), detailColor, this));
        text->addLayout(details);
        if (unread) {
            QLabel* why = plainLabel(unreadBecause, BrandFont::footnote(), BrandColor::danger(), this);
            why->setWordWrap(true);
            text->addWidget(why);
        }
        row->addLayout(text, 1);
        // Lets a click anywhere in the row land on the button itself and not on a child. The
        // search finds what exists now, so children added after this line would be missed.
        for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (stored) {
            auto* dim = new QGraphicsOpacityEffect(this);
            dim->setOpacity(0.5);
            setGraphicsEffect(dim);
        }
        // shownChecked_ is still empty, which differs from false, so this first call draws the
        // empty circle. A stored or unread row is not checkable, so the mark chosen above stays.
        showChecked(false);
    }

    // Brings the tick and the mark in line with the flow's selection. An unchanged value costs
    // nothing, which matters because renderRows calls this for every row at each pass. setChecked
    // does not emit clicked, so the flow is not toggled back.
    void showChecked(bool on)
    {
        if (isCheckable() && shownChecked_ != on) {
            shownChecked_ = on;
            setChecked(on);
            mark_->setSymbol(on ? Symbol::checkmarkCircleFill : Symbol::circle);
            mark_->setColor(on ? BrandColor::accent() : SystemColor::secondaryLabel());
        }
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    const QUuid id;

protected:
    // QAbstractButton leaves paintEvent pure virtual, so it must be defined; it draws nothing
    // because the child widgets paint the row.
    void paintEvent(QPaintEvent*) override {}

private:
    SystemSymbol* mark_;
    std::optional<bool> shownChecked_;
};

// Makes a page with a stretch at the top and hands back its layout. The caller adds the content,
// then a second stretch, without which the content would sink to the bottom, and puts the page in
// the stack.
QWidget* centredPage(QWidget* parent, QVBoxLayout** layout, int spacing)
{
    auto* page = new QWidget(parent);
    auto* v = new QVBoxLayout(page);
    v->setSpacing(spacing);
    v->setContentsMargins(16, 16, 16, 16);
    v->addStretch(1);
    *layout = v;
    return page;
}

QLabel* wrapped(QLabel* label)
{
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

// Builds the pages up front; render fills them later. They must be added to pages_ in the order of
// the Phase values, since render uses the phase's number as the page index. The sheet keeps using
// sync and context, so both must outlive it.
EventImportSheet::EventImportSheet(SyncControl& sync, ModelContext& context, Completion onImportComplete,
                                   QWidget* parent)
    : QDialog(parent), sync_(sync), context_(context), onImportComplete_(std::move(onImportComplete))
{
    setWindowTitle(tr("Import Events"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    setMinimumHeight(sheetMinimumHeight);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->addWidget(plainLabel(tr("Import Events"), BrandFont::headline(), BrandColor::textPrimary(), this));
    header->addStretch(1);
    auto* closeButton = new SymbolButton(Symbol::xmarkCircleFill, SystemColor::secondaryLabel(), 16, this);
    closeButton->setAccessibleName(tr("Close"));
    closeButton->setToolTip(tr("Close"));
    connect(closeButton, &QPushButton::clicked, this, &EventImportSheet::reject);
    close_ = closeButton;
    header->addWidget(close_);
    v->addLayout(header);
    v->addWidget(horizontalDivider(this));
    storing_ = wrapped(plainLabel(QString(), BrandFont::footnote(), SystemColor::secondaryLabel(), this));
    storing_->setContentsMargins(16, 8, 16, 0);
    storing_->hide();
    v->addWidget(storing_);

    pages_ = new QStackedWidget(this);
    pages_->setMinimumHeight(200);
    v->addWidget(pages_, 1);

    // loading
    QVBoxLayout* l = nullptr;
    QWidget* loading = centredPage(pages_, &l, 12);
    auto* busy = new ProgressSpinner(32, SystemColor::secondaryLabel(), loading);
    busy->setAccessibleName(tr("Requesting events from iPhone..."));
    l->addWidget(busy, 0, Qt::AlignHCenter);
    l->addWidget(wrapped(plainLabel(tr("Requesting events from iPhone..."), BrandFont::caption(),
                                    SystemColor::secondaryLabel(), loading)));
    l->addStretch(1);
    pages_->addWidget(loading);

    // picking
    auto* picking = new QWidget(pages_);
    auto* pv = new QVBoxLayout(picking);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(0);
    localUnread_ = wrapped(plainLabel(QString(), BrandFont::footnote(), BrandColor::danger(), picking));
    localUnread_->setContentsMargins(16, 8, 16, 0);
    localUnread_->hide();
    pv->addWidget(localUnread_);
    scroll_ = new QScrollArea(picking);
    scroll_->setAccessibleName(tr("Events"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* listHost = new QWidget(scroll_);
    rows_ = new QVBoxLayout(listHost);
    rows_->setContentsMargins(8, 8, 8, 8);
    rows_->setSpacing(4);
    // The headers of the lists beneath the new events stay, hidden while
    // their list is empty; the rows go between them.
    QFont headerFont = BrandFont::footnote();
    headerFont.setWeight(QFont::DemiBold);
    unreadableHeader_ = plainLabel(tr("Could not be read from the iPhone"), headerFont, BrandColor::danger(), listHost);
    storedHeader_ = plainLabel(tr("Already on this Mac"), headerFont, BrandColor::textTertiary(), listHost);
    // Both headers are in the layout from the start, so renderRows can count on the row widgets
    // plus two items standing before the stretch.
    for (QLabel* header : { unreadableHeader_, storedHeader_ }) {
        header->setContentsMargins(8, 10, 8, 2);
        header->hide();
        rows_->addWidget(header);
    }
    rows_->addStretch(1);
    scroll_->setWidget(listHost);
    pv->addWidget(scroll_, 1);
    pv->addWidget(horizontalDivider(picking));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 10, 16, 10);
    selectedCount_ = plainLabel(QString(), BrandFont::footnote(), SystemColor::secondaryLabel(), picking);
    footer->addWidget(selectedCount_);
    footer->addStretch(1);
    import_ = new QPushButton(tr("Import Selected"), picking);
    import_->setAccessibleName(tr("Import Selected"));
    // Push buttons in a QDialog are auto-default, so plain Return could press this one while the
    // focus is elsewhere.
    import_->setAutoDefault(false);
    connect(import_, &QPushButton::clicked, this, &EventImportSheet::startImport);
    footer->addWidget(import_);
    pv->addLayout(footer);
    pages_->addWidget(picking);

    // importing
    QWidget* importing = centredPage(pages_, &l, 16);
    progress_ = new QProgressBar(importing);
    progress_->setTextVisible(false);
    progress_->setAccessibleName(tr("Import progress"));
    l->addWidget(progress_);
    progressText_ = wrapped(plainLabel(QString(), BrandFont::caption(), SystemColor::secondaryLabel(), importing));
    l->addWidget(progressText_);
    lastImported_ = wrapped(plainLabel(QString(), BrandFont::footnote(), BrandColor::textTertiary(), importing));
    l->addWidget(lastImported_);
    l->addStretch(1);
    pages_->addWidget(importing);

    // done
    QWidget* donePage = centredPage(pages_, &l, 12);
    l->addWidget(new SystemSymbol(Symbol::checkmarkCircleFill, 36, systemGreen, donePage), 0,
                 Qt::AlignHCenter);
    l->addWidget(wrapped(plainLabel(tr("Import Complete"), BrandFont::headline(), BrandColor::textPrimary(), donePage)));
    doneCount_ = wrapped(plainLabel(QString(), BrandFont::caption(), SystemColor::secondaryLabel(), donePage));
    l->addWidget(doneCount_);
    doneNames_ = new QVBoxLayout;
    doneNames_->setSpacing(4);
    doneNames_->setContentsMargins(0, 4, 0, 0);
    l->addLayout(doneNames_);
    done_ = new QPushButton(tr("Done"), donePage);
    done_->setAccessibleName(tr("Done"));
    done_->setAutoDefault(false);
    connect(done_, &QPushButton::clicked, this, &EventImportSheet::finish);
    l->addSpacing(8);
    l->addWidget(done_, 0, Qt::AlignHCenter);
    l->addStretch(1);
    pages_->addWidget(donePage);

    // failed
    QWidget* failedPage = centredPage(pages_, &l, 12);
    l->addWidget(new SystemSymbol(Symbol::exclamationmarkTriangleFill, 32, BrandColor::danger(), failedPage),
                 0, Qt::AlignHCenter);
    failedTitle_ = wrapped(plainLabel(QString(), BrandFont::headline(), BrandColor::textPrimary(), failedPage));
    l->addWidget(failedTitle_);
    failedText_ = wrapped(plainLabel(QString(), BrandFont::footnote(), SystemColor::secondaryLabel(), failedPage));
    l->addWidget(failedText_);
    failedNames_ = new QVBoxLayout;
    failedNames_->setSpacing(4);
    l->addLayout(failedNames_);
    failedReason_ = wrapped(plainLabel(QString(), BrandFont::footnote(), SystemColor::secondaryLabel(), failedPage));
    l->addWidget(failedReason_);
    retry_ = new QPushButton(tr("Try Again"), failedPage);
    retry_->setAccessibleName(tr("Try Again"));
    retry_->setAutoDefault(false);
    // Asks for the list again, after a failed import too: the import itself is not repeated from
    // here.
    connect(retry_, &QPushButton::clicked, this, [this] {
        flow_.retry();
        requestList();
    });
    l->addWidget(retry_, 0, Qt::AlignHCenter);
    l->addStretch(1);
    pages_->addWidget(failedPage);

    // empty
    QWidget* emptyPage = centredPage(pages_, &l, 12);
    emptyIconAll_ = new SystemSymbol(Symbol::checkmarkCircle, 32, systemGreen, emptyPage);
    emptyIconNone_ = new SystemSymbol(Symbol::tray, 32, SystemColor::secondaryLabel(), emptyPage);
    l->addWidget(emptyIconAll_, 0, Qt::AlignHCenter);
    l->addWidget(emptyIconNone_, 0, Qt::AlignHCenter);
    emptyTitle_ = wrapped(plainLabel(QString(), BrandFont::headline(), BrandColor::textPrimary(), emptyPage));
    l->addWidget(emptyTitle_);
    emptyText_ = wrapped(plainLabel(QString(), BrandFont::footnote(), SystemColor::secondaryLabel(), emptyPage));
    l->addWidget(emptyText_);
    l->addStretch(1);
    pages_->addWidget(emptyPage);

    // Command-Return presses the phase's main button.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(shortcut, &QShortcut::activated, this, [this] {
        // Calls the slots directly instead of clicking the buttons, so the enabled state must be
        // checked here. In other phases the keys do nothing.
        if (flow_.phase() == Phase::picking && import_->isEnabled()) startImport();
        else if (flow_.phase() == Phase::done) finish();
    });

    connect(&sync_, &SyncControl::availableEventsChanged, this, &EventImportSheet::onServiceChanged);
    connect(&sync_, &SyncControl::isLoadingEventListChanged, this, &EventImportSheet::onServiceChanged);
    connect(&sync_, &SyncControl::importProgressChanged, this, &EventImportSheet::onServiceChanged);
    connect(&sync_, &SyncControl::lastSyncErrorChanged, this, &EventImportSheet::onServiceChanged);
    connect(&sync_, &SyncControl::phoneChangesRefusedChanged, this, &EventImportSheet::onServiceChanged);
    // Store changes coalesce: the first after a quiet spell shows on the
    // next turn of the event loop, those of a burst together once in the
    // pace's pause (storeRefreshMsec, or more while a refresh costs more).
    storeRefresh_ = new QTimer(this);
    storeRefresh_->setSingleShot(true);
    connect(storeRefresh_, &QTimer::timeout, this, &EventImportSheet::refreshFromStore);
    connect(&context_, &ModelContext::entitiesChanged, this, [this](const QSet<QString>& names) {
        if (names.contains(Event::entity().name)) storeChanged();
    });
    // Events on this Mac that could not be read are read again with the
    // rest of the window's reads; once they are, the choice is made again.
    connect(&context_, &ModelContext::retryReads, this, [this] {
        // A non-empty localError_ is the sign that the last read failed; otherwise there is
        // nothing to read again.
        if (localError_.isEmpty() || !appeared_) return;
        localCurrent_ = false;
        flow_.localEventsRead(read(), localEventIDs());
        render();
    });
    storingPoll_ = new QTimer(this);
    storingPoll_->setInterval(storingPollMsec);
    connect(storingPoll_, &QTimer::timeout, this, &EventImportSheet::showStoring);
    render();
}

// Marks the known ids as out of date at once and plans one refresh. A pending refresh due no later
// than the new wait is left alone, so a steady stream of changes does not keep pushing it back:
// with a wait of 200 ms and 120 ms remaining it stays, while with 500 ms remaining it is restarted
// for 200 ms. Before the first show the mark is enough.
void EventImportSheet::storeChanged()
{
    localCurrent_ = false;
    if (!appeared_) return;
    const int wait = pace_.waitMsec();
    if (storeRefresh_->isActive() && storeRefresh_->remainingTime() <= wait) return;
    storeRefresh_->start(wait);
}

// A refresh already waiting was timed with the old floor, so it is started again with the new
// wait; an idle timer stays idle.
void EventImportSheet::setStoreRefreshMsec(int msec)
{
    pace_.setFloorMsec(msec);
    if (!storeRefresh_->isActive()) return;
    storeRefresh_->start(pace_.waitMsec());
}

// Gives the flow the new ids first, since render draws from it. The stop drops a refresh still
// waiting when the call does not come from the timer. timed lives until the method returns, so it
// spans both the flow's work and the drawing.
void EventImportSheet::refreshFromStore()
{
    storeRefresh_->stop();
    pace_.began();
    const RefreshPace::Timed timed(pace_);
    flow_.localEventsChanged(localEventIDs());
    render();
}

// Sets the text only when it differs, so the poll leaves the label alone while the count stands
// still. 1 takes the singular; 1200 is written with the locale's grouping, as 1,200 in English.
void EventImportSheet::showStoring()
{
    const int n = sync_.phoneChangesInHand();
    storing_->setVisible(n > 0);
    if (n <= 0) return;
    const QString text = n == 1 ? tr("Storing 1 change from the iPhone\u2026")
                                : tr("Storing %1 changes from the iPhone\u2026").arg(QLocale().toString(n));
    if (storing_->text() == text) return;
    storing_->setText(text);
    storing_->setAccessibleName(text);
}

EventImportFlow::Service EventImportSheet::read() const
{
    EventImportFlow::Service s;
    s.availableEvents = sync_.availableEvents();
    s.isLoadingEventList = sync_.isLoadingEventList();
    s.pendingImportCount = sync_.pendingImportCount();
    s.totalImportCount = sync_.totalImportCount();
    s.importedEventNames = sync_.importedEventNames();
    s.failedImportEventNames = sync_.failedImportEventNames();
    s.lastSyncError = sync_.lastSyncError();
    s.refusedEvents = sync_.phoneEventsRefused();
    return s;
}

// Gives the ids of the stored events, or no value while no whole read has succeeded. That differs
// from an empty set, which means that no event is stored here. Though const, it updates the cached
// ids, the error and localCurrent_, which storeChanged clears to force a new read.
EventImportFlow::LocalEvents EventImportSheet::localEventIDs() const
{
    // Read once for each change of the stored events, as their ids alone
    // (in SQL, no record made). A list cut short by a failed read is no
    // answer: the events last read whole stand for it, so that no stored
    // event is offered as new; before any whole read there are none, and
    // nothing is offered as new. A failed read is made again when next asked.
    if (localCurrent_) return knownLocal_;
    Projection<Event> columns;
    const ProjectedColumn<Event> id = columns.add(Event::idKey);
    // Must exist before project runs, so that it can notice a read that fails during it.
    const ReadWatch watch(&context_);
    QSet<QUuid> ids;
    QString error;
    const bool read =
        context_.project(FetchDescriptor<Event>{}, columns, [&](const ProjectedRow& row) { ids.insert(row.value(id).toUuid()); },
                         &error);
    // The ids gathered so far are dropped and localCurrent_ stays false, which is what makes the
    // next call read again.
    if (!read || watch.failed()) {
        localError_ = watch.failed() ? watch.error() : error;
        // The text must not stay empty: the retryReads handler takes an empty one as no failure
        // and would not read again.
        if (localError_.isEmpty()) localError_ = tr("the store could not be read");
        return knownLocal_;
    }
    localError_.clear();
    knownLocal_ = std::move(ids);
    localCurrent_ = true;
    return knownLocal_;
}

// Starts the poll at each show but asks for the list only at the first, so hiding and showing the
// sheet does not restart it. appeared_ also lets onServiceChanged through, which ignores signals
// until then.
void EventImportSheet::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The count of changes being stored is looked at while the sheet shows.
    showStoring();
    storingPoll_->start();
    if (appeared_) return;
    appeared_ = true;
    requestList();
}

void EventImportSheet::hideEvent(QHideEvent* e)
{
    storingPoll_->stop();
    QDialog::hideEvent(e);
}

// Signals the service sends from within the request are ignored through requesting_, as the flow
// would otherwise hear of changes before it knows of the request. The read that follows picks up
// their result, such as an error raised at once.
void EventImportSheet::requestList()
{
    requesting_ = true;
    sync_.requestEventList();
    requesting_ = false;
    flow_.listRequested(read());
    render();
}

// Reads the whole state again whichever signal came, so one handler serves them all.
void EventImportSheet::onServiceChanged()
{
    if (!appeared_ || requesting_) return;
    flow_.serviceChanged(read(), localEventIDs());
    render();
}

// The flow picks the ids; if it gives none, nothing is sent. It is told and drawn before
// importEvents, so signals sent during that call find it already past the start.
void EventImportSheet::startImport()
{
    const QList<QUuid> ids = flow_.startImport();
    if (ids.isEmpty()) return;
    render();
    sync_.importEvents(ids);
}

// The completion gets the imported ids before the service is reset, as signals from the reset
// could reach the flow through onServiceChanged. The callback may be empty. The dialog closes
// first, so a redraw after the reset is not seen.
void EventImportSheet::finish()
{
    if (onImportComplete_) onImportComplete_(flow_.importedIDs());
    QDialog::accept();
    sync_.resetImportState();
}

// The close button and the Escape key both end here, whatever the phase, since QDialog calls
// reject for Escape. The service is reset as in finish, but the completion is not called, even if
// some events were imported.
void EventImportSheet::reject()
{
    QDialog::reject();
    sync_.resetImportState();
}

QList<QAbstractButton*> EventImportSheet::eventRows() const { return rowWidgets_; }

// Reads the failed and empty titles from their labels, as render chooses between two wordings for
// each. Phases without a headline give an empty string.
QString EventImportSheet::headline() const
{
    switch (flow_.phase()) {
    case Phase::failed: return failedTitle_->text();
    case Phase::empty: return emptyTitle_->text();
    case Phase::done: return tr("Import Complete");
    default: return {};
    }
}

// Finds the names by the eventName property that renderNames puts on each label. Only the current
// page is searched, so names left on a page shown earlier do not count.
QStringList EventImportSheet::shownEventNames() const
{
    QStringList out;
    for (QLabel* label : pages_->currentWidget()->findChildren<QLabel*>())
        if (label->property("eventName").toString() == QLatin1String("imported")) out.append(label->text());
    return out;
}

// Failed names can stand on the failed page and, after a partly failed import, on the done page.
QStringList EventImportSheet::shownFailedNames() const
{
    QStringList out;
    for (QLabel* label : pages_->currentWidget()->findChildren<QLabel*>())
        if (label->property("eventName").toString() == QLatin1String("failed")) out.append(label->text());
    return out;
}

// Appends a line for each name and removes nothing, so the caller empties the layout first; the
// done page relies on this to put failed names beneath imported ones. The layout must already
// belong to a page, whose widget becomes the parent of the lines.
void EventImportSheet::renderNames(QVBoxLayout* into, const QStringList& names, bool failed)
{
    for (const QString& name : names) {
        auto* line = new QWidget(into->parentWidget());
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto* mark = new SystemSymbol(failed ? Symbol::xmark : Symbol::checkmark, 10,
                                      failed ? BrandColor::danger() : systemGreen, line);
        mark->setAccessibleName(failed ? tr("Not imported") : tr("Imported"));
        h->addWidget(mark);
        QLabel* label = plainLabel(name, BrandFont::footnote(), BrandColor::textPrimary(), line);
        label->setProperty("eventName", failed ? QStringLiteral("failed") : QStringLiteral("imported"));
        h->addWidget(label, 1);
        into->addWidget(line);
    }
}

// Works in two parts: if the wanted row values differ from those shown, widgets are made, moved
// and removed to match; then the ticks are set from the flow, even when the rows are the same.
// Without known local ids wanted is empty, so the list clears and the notice says why.
void EventImportSheet::renderRows()
{
    const EventImportFlow::LocalEvents local = localEventIDs();
    localUnread_->setVisible(!local);
    if (!local) {
        localUnread_->setText(tr("The events on this Mac could not be read (%1): none is offered as new until they "
                                 "are read. Trying again\u2026")
                                  .arg(localError_));
        localUnread_->setAccessibleName(localUnread_->text());
    }
    const QList<ImportRow> wanted = EventImportRows::wanted(sync_.availableEvents(), local, sync_.phoneEventsRefused());
    if (wanted != shownRows_) {
        // The rows are updated in place: a row whose event shows the same
        // keeps its widget (its tick, focus and place), rows are made only
        // for events new to a list and removed only for those that left it.
        // The list is laid out once, from the event loop, not once for each
        // row placed: while it changes its layout waits.
        ++rowRefreshes_;
        // The indices fit shownRows_ and rowWidgets_ alike. With A, B, C shown and B, D, C wanted,
        // keptFrom is 1, -1, 2 and gone is 0: one row is made and A's is removed.
        const EventImportRows::Plan plan = EventImportRows::plan(shownRows_, wanted);
        rows_->setEnabled(false);
        QWidget* const host = rows_->parentWidget();
        QList<QAbstractButton*> next;
        next.reserve(wanted.size());
        QList<QWidget*> order;
        order.reserve(wanted.size() + 2);
        bool anyUnreadable = false, anyStored = false;
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            const ImportRow& row = wanted[i];
            QAbstractButton* widget = nullptr;
            if (plan.keptFrom[i] >= 0) {
                widget = rowWidgets_[plan.keptFrom[i]];
            } else {
                const bool unreadable = row.kind == ImportRow::Kind::unreadable;
                widget = new ImportEventRow(row.item, row.kind == ImportRow::Kind::stored, host,
                                            unreadable ? tr("Its data from the iPhone could not be read: %1").arg(row.why)
                                                       : QString());
                ++rowsMade_;
                // Stored and unreadable rows are disabled and get no handler. The id is captured
                // by value because row refers to a local list that is gone when the click comes. A
                // kept widget still has its connection.
                if (row.kind == ImportRow::Kind::fresh)
                    connect(widget, &QAbstractButton::clicked, this, [this, id = row.item.id] {
                        flow_.toggle(id, read(), localEventIDs());
                        render();
                    });
            }
            // Relies on wanted grouping the rows by kind: the header goes in front of the first
            // row of its kind.
            if (row.kind == ImportRow::Kind::unreadable && !anyUnreadable) {
                anyUnreadable = true;
                order.append(unreadableHeader_);
            }
            if (row.kind == ImportRow::Kind::stored && !anyStored) {
                anyStored = true;
                order.append(storedHeader_);
            }
            next.append(widget);
            order.append(widget);
        }
        // A header without rows still takes a place at the end, hidden, so order holds the row
        // widgets plus two.
        if (!anyUnreadable) order.append(unreadableHeader_);
        if (!anyStored) order.append(storedHeader_);
        // A row with the keyboard focus that goes hands it to the row now in
        // its place (or the nearest one that takes it), else to the list.
        QWidget* const focused = focusWidget();
        qsizetype focusedGoneAt = -1;
        QList<QAbstractButton*> gone;
        // Collected while rowWidgets_ still holds the old widgets, since the indices in gone do
        // not fit the new list.
        for (qsizetype g : plan.gone) {
            QAbstractButton* widget = rowWidgets_[g];
            if (widget == focused) focusedGoneAt = g;
            gone.append(widget);
        }
        // Each in its place (the rows and both headers); those already there
        // stay where they are.
        placeInOrder(rows_, 0, int(rowWidgets_.size()) + 2, order);
        unreadableHeader_->setVisible(anyUnreadable);
        storedHeader_->setVisible(anyStored);
        for (qsizetype i = 0; i < next.size(); ++i)
            if (plan.keptFrom[i] < 0) next[i]->show();
        shownRows_ = wanted;
        rowWidgets_ = next;
        if (focusedGoneAt >= 0) {
            QWidget* successor = scroll_;
            // Looks outward from the old index: with row 3 gone and five rows now in the list it
            // tries 3, 2, 4, 1, then 0. Disabled rows are passed over.
            for (qsizetype d = 0; d < next.size() && successor == scroll_; ++d)
                for (qsizetype i : { focusedGoneAt + d, focusedGoneAt - d - 1 })
                    if (i >= 0 && i < next.size() && next[i]->isEnabled() && successor == scroll_) successor = next[i];
            // Done before the old row is hidden, since hiding a focused widget makes Qt move the
            // focus by its own choice.
            successor->setFocus();
        }
        // Deleted later, not at once, because this can run inside the clicked signal of one of
        // these rows.
        for (QAbstractButton* widget : std::as_const(gone)) {
            widget->hide();
            widget->deleteLater();
        }
        // The deferred activate needs this, as a disabled layout does not lay anything out.
        rows_->setEnabled(true);
        requestDeferredFit(this, [this] {
            // The layout passes and the painting that follow count with the refresh.
            pace_.spentUntilSettled(this);
            rows_->activate();
        });
    }
    // The cast holds because rowWidgets_ is filled only with ImportEventRow widgets, in the loop
    // above.
    for (QAbstractButton* b : std::as_const(rowWidgets_)) {
        auto* row = static_cast<ImportEventRow*>(b);
        row->showChecked(flow_.selectedIDs().contains(row->id));
    }
}

// Draws the flow's current phase and does not change the flow, so it can be repeated freely. Just
// the current page is filled; the others may hold old texts until their turn.
void EventImportSheet::render()
{
    const Phase phase = flow_.phase();
    pages_->setCurrentIndex(int(phase));
    const EventImportFlow::Service s = read();
    switch (phase) {
    case Phase::loading: break;
    case Phase::picking:
        renderRows();
        selectedCount_->setText(tr("%1 selected").arg(flow_.selectedIDs().size()));
        import_->setEnabled(flow_.canImport());
        break;
    case Phase::importing: {
        // With 5 in total and 2 pending this gives 3, shown as 3 of 5.
        const int done = s.totalImportCount - s.pendingImportCount;
        // The range ends at 1 or more, because QProgressBar shows a busy bar for a range of 0 to
        // 0.
        progress_->setRange(0, std::max(s.totalImportCount, 1));
        // QProgressBar ignores a value outside its range, hence the clamp: a total of 0 with 2
        // pending would give -2 and is set as 0.
        progress_->setValue(std::clamp(done, 0, std::max(s.totalImportCount, 1)));
        progressText_->setText(tr("Importing %1 of %2...").arg(done).arg(s.totalImportCount));
        lastImported_->setText(s.importedEventNames.isEmpty() ? QString() : s.importedEventNames.last());
        lastImported_->setVisible(!s.importedEventNames.isEmpty());
        break;
    }
    case Phase::done: {
        const qsizetype n = s.importedEventNames.size();
        doneCount_->setText(tr("%1 event%2 imported").arg(n).arg(n == 1 ? QString() : QStringLiteral("s")));
        // The names are made anew at each render, so the old lines must go first or they would
        // pile up.
        clearLayout(doneNames_);
        renderNames(doneNames_, s.importedEventNames, false);
        // The note goes into the same layout as the names, so the next clearLayout removes it with
        // them.
        if (!s.failedImportEventNames.isEmpty()) {
            auto* note = plainLabel(tr("Not imported:"), BrandFont::footnote(), BrandColor::danger(),
                                    doneNames_->parentWidget());
            doneNames_->addWidget(note);
            renderNames(doneNames_, s.failedImportEventNames, true);
        }
        break;
    }
    case Phase::failed: {
        // Cleared for both kinds of failure, so names from an earlier failed import do not stay
        // under a list error.
        clearLayout(failedNames_);
        if (flow_.failure() == EventImportFlow::Failure::nothingImported) {
            failedTitle_->setText(tr("Import Failed"));
            failedText_->setText(tr("These events could not be imported from the iPhone:"));
            renderNames(failedNames_, s.failedImportEventNames, true);
            // Why, in the service's words (the last failure).
            failedReason_->setText(s.lastSyncError.value_or(QString()));
            failedReason_->setVisible(s.lastSyncError.has_value());
        } else {
            // Here the service's error is the main text, with general advice in its place when
            // there is none, so the separate reason line is hidden.
            failedReason_->setVisible(false);
            failedTitle_->setText(tr("Could not get the events"));
            failedText_->setText(s.lastSyncError.value_or(
                tr("The iPhone could not be asked for its events. Check that it is paired and connected, then try again.")));
        }
        break;
    }
    case Phase::empty: {
        // One page serves two outcomes, events all stored already or none to import, so just one
        // of the two icons is shown.
        const bool all = EventImportFlow::allImported(s.availableEvents, localEventIDs(), s.refusedEvents);
        emptyIconAll_->setVisible(all);
        emptyIconNone_->setVisible(!all);
        emptyTitle_->setText(all ? tr("All events imported") : tr("No events available"));
        emptyText_->setText(all ? tr("Every event on the paired iPhone is already on this Mac.")
                                : tr("The paired iPhone has no events to import."));
        break;
    }
    }
}

} // namespace qm
