/*
 * Lays out the main window's content, with a sidebar on the left and a top bar over the list and
 * detail panes on the right, and a search panel that floats above them. The shared state is
 * selection_: buttons, keys and notifications change it, its signals call the rebuild, pane,
 * overlay and search methods, and these read it back to set the widgets. Searches read events and
 * drafts from data_ and hand them, with any read error, to engine_. An event filter on the whole
 * application turns key presses into calls to keys_ and repairs the Tab order when widgets were
 * added.
 */
#include "app/RootSplitView.h"

#include "views/kit/Divider.h"

#include "views/kit/BrandColor.h"
#include "views/kit/Accessibility.h"
#include "views/kit/BrandFont.h"
#include "views/kit/DeferredFit.h"
#include "views/main/ConnectionStatusPill.h"
#include "views/main/ControlKeys.h"
#include "views/kit/NotificationCenter.h"
#include "views/handles/PairingControl.h"
#include "views/main/StoreWindowData.h"
#include "views/handles/SyncControl.h"
#include "views/kit/ButtonText.h"
#include "views/kit/SystemSymbol.h"
#include "model/Event.h"
#include "services/GlobalSearchEngine.h"
#include "views/main/DetailPane.h"
#include "views/main/EventSidebar.h"
#include "views/main/PairingFooter.h"
#include "views/main/ListPane.h"
#include "views/search/GlobalSearchOverlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QChildEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

#include <iterator>

namespace qm {

namespace {

// One mode in the picker's row, painted by hand. It decides nothing itself: rebuildModeButtons
// sets selected and the enabled state from selection_, then asks for a repaint.
class ModeButton : public QAbstractButton {
public:
    static constexpr int symbolSide = 14;
    ListMode mode;
    // paintEvent and labelFont read this flag, not isChecked(), so a change to the checked state
    // alone does not alter the look.
    bool selected = false;
    ModeButton(ListMode m, QWidget* parent) : QAbstractButton(parent), mode(m)
    {
        // The text is stored as noMnemonic returns it, so measuring and painting take it through
        // shownText; the accessible name gets the plain title.
        setText(noMnemonic(listModeTitle(m)));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setProperty("listMode", toRaw(m));
        setCheckable(true);
        setAccessibleName(listModeTitle(m));
    }
    QFont labelFont() const { return makeBrandFont(12, selected ? BrandWeight::Semibold : BrandWeight::Medium); }
    QSize sizeHint() const override
    {
        // Measured in the semibold weight whether selected or not, so choosing a mode does not
        // change the button's width and shift its neighbours. A label 60 wide gives 14 + 5 + 60 =
        // 79, and a hint 99 wide.
        const QFontMetrics fm(makeBrandFont(12, BrandWeight::Semibold));
        const int w = symbolSide + 5 + fm.horizontalAdvance(shownText(text()));
        return { w + 20, fm.height() + 10 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1.0 : 0.4);
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 15));
            // Half a pixel lower than the surface drawn next, so a thin darker edge shows below it
            // as a shadow.
            p.drawRoundedRect(QRectF(rect()).adjusted(0, 0.5, 0, 0.5), 6, 6);
            p.setBrush(withOpacity(BrandColor::surface(), 0.9));
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        const QColor color = selected ? BrandColor::textPrimary() : BrandColor::textSecondary();
        p.setPen(color);
        const QFont f = labelFont();
        p.setFont(f);
        const QFontMetrics fm(f);
        const QString shown = shownText(text());
        // Symbol, gap and label are centred as one block, measured in the weight being drawn. In a
        // button 99 wide, a medium label 56 wide makes 75, so the symbol starts at 12 and the
        // label at 31.
        const int total = symbolSide + 5 + fm.horizontalAdvance(shown);
        int x = (width() - total) / 2;
        paintSymbol(p, QRectF(x, (height() - symbolSide) / 2.0, symbolSide, symbolSide), listModeSymbol(mode), color);
        x += symbolSide + 5;
        p.drawText(QRect(x, 0, fm.horizontalAdvance(shown) + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
};

class ModePicker : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 13));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// Looks like a search field but takes no text: a click opens the search panel, where the typing
// happens.
class SearchFieldButton : public QAbstractButton {
public:
    explicit SearchFieldButton(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(160, QFontMetrics(makeBrandFont(12)).height() + 8);
        // The replacement turns the Command sign into "Ctrl+", so the tip reads "Search (Ctrl+K)".
        setToolTip(QStringLiteral("Search (\u2318K)").replace(QStringLiteral("\u2318"), QStringLiteral("Ctrl+")));
        setAccessibleName(QCoreApplication::translate("RootSplitView", "Search"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half the pen's 0.5 width, so the whole outline falls inside the widget and is
        // not cut at its edges.
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        p.setPen(QPen(BrandColor::border(), 0.5));
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(r, 6, 6);
        paintSymbol(p, QRectF(8, (height() - 12) / 2.0, 12, 12), Symbol::magnifyingglass,
                    BrandColor::textSecondary());
        p.setPen(BrandColor::textSecondary());
        p.setFont(makeBrandFont(12, BrandWeight::Medium));
        // 25 is the symbol's left edge 8, its width 12 and a gap of 5; a change to the symbol's
        // rectangle must be carried over here.
        p.drawText(QRect(25, 0, 100, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QCoreApplication::translate("RootSplitView", "Search\u2026"));
        QFont mono = makeBrandFont(10, BrandWeight::Medium);
        mono.setFamily(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        p.setFont(mono);
        p.setPen(BrandColor::textTertiary());
        p.drawText(QRect(0, 0, width() - 8, height()), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("Ctrl+K"));
    }
};

class SyncNowButton : public QAbstractButton {
public:
    explicit SyncNowButton(QWidget* parent) : QAbstractButton(parent)
    {
        setToolTip(QCoreApplication::translate("RootSplitView", "Sync Now"));
        setAccessibleName(toolTip());
        setCursor(Qt::PointingHandCursor);
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Faded while disabled, which the constructor's onLink does in every link state but
        // Paired.
        p.setOpacity(isEnabled() ? 1.0 : 0.35);
        paintSymbol(p, QRectF(rect()).adjusted(4, 4, -4, -4), Symbol::arrowTriangle2Circlepath,
                    BrandColor::textSecondary());
    }
};

class TopBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xFA, 0xF8, 0xF6, 235));
        p.setPen(BrandColor::border());
        // The last pixel row of the bar, so the line separates it from the panes without taking
        // room in the layout.
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
};

// Nearly invisible but takes clicks: a click closes the overlay.
class Backdrop : public QWidget {
public:
    // Set by the constructor to close the search; while empty, a press does nothing.
    std::function<void()> onClick;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 1));
    }
    // The base handler is not called, so the press stays accepted and does not travel on to the
    // parent view.
    void mousePressEvent(QMouseEvent*) override
    {
        if (onClick) onClick();
    }
};

// A null widget gives false, since qobject_cast passes null through. Read-only text widgets count
// as text inputs too.
bool isTextInput(QWidget* w)
{
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
}

} // namespace

RootSplitView::RootSplitView(StoreWindowData& data, PairingControl& pairing, SyncControl& sync, AppSettings& settings,
                             QWidget* parent)
    : QWidget(parent), data_(data), pairing_(pairing), sync_(sync), keys_(selection_, data), navigator_(selection_, data),
      engine_(std::make_unique<GlobalSearchEngine>())
{
    // Filled before any pane is built, because the list pane, the detail pane and the search
    // overlay are handed services_ in their constructors.
    services_.context = data.context();
    services_.data = &data;
    services_.selection = &selection_;
    services_.navigator = &navigator_;
    services_.pairing = &pairing;
    services_.sync = &sync;
    services_.settings = &settings;

    setMinimumSize(minimumWidth, minimumHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    sidebar_ = new EventSidebar(selection_, data, pairing, sync, settings, this);
    row->addWidget(sidebar_);
    row->addWidget(verticalDivider(this));

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* topBar = new TopBar(this);
    topBar_ = topBar;
    auto* bar = new QHBoxLayout(topBar);
    bar->setContentsMargins(16, 6, 16, 6);
    bar->setSpacing(16);
    modePicker_ = new ModePicker(topBar);
    modePicker_->setAccessibleName(tr("List mode"));
    // One mode is chosen at a time: assistive tools see radio buttons.
    modeGroup_ = makeExclusiveChoice(modePicker_, {});
    modeRow_ = new QHBoxLayout(modePicker_);
    modeRow_->setContentsMargins(3, 3, 3, 3);
    modeRow_->setSpacing(2);
    bar->addWidget(modePicker_);
    bar->addStretch(1);
    auto* trailing = new QHBoxLayout;
    trailing->setSpacing(8);
    searchButton_ = new SearchFieldButton(topBar);
    connect(searchButton_, &QAbstractButton::clicked, this, [this] { selection_.setShowGlobalSearch(true); });
    trailing->addWidget(searchButton_);
    syncNow_ = new SyncNowButton(topBar);
    connect(syncNow_, &QAbstractButton::clicked, this, [this] { sync_.requestFullSync(); });
    trailing->addWidget(syncNow_);
    pill_ = new ConnectionStatusPill(pairing.state(), topBar);
    trailing->addWidget(pill_);
    bar->addLayout(trailing);
    column->addWidget(topBar);

    panes_ = new QHBoxLayout;
    panes_->setSpacing(0);
    listPane_ = new ListPane(services_, this);
    paneDivider_ = verticalDivider(this);
    detailPane_ = new DetailPane(services_, this);
    detailPane_->setMinimumWidth(detailMinimumWidth);
    // Beside the detail pane the list keeps its ideal width and the detail
    // pane takes the rest; alone, the list fills the column.
    panes_->addWidget(listPane_, 0);
    panes_->addWidget(paneDivider_);
    panes_->addWidget(detailPane_, 1);
    column->addLayout(panes_, 1);
    row->addLayout(column, 1);

    // The backdrop and the search overlay are children of this view but in no layout, so
    // updateOverlay has to place them, and again after each resize.
    backdrop_ = new Backdrop(this);
    static_cast<Backdrop*>(backdrop_)->onClick = [this] { selection_.closeGlobalSearch(); };
    searchOverlay_ = new GlobalSearchOverlay(services_, *engine_, this);

    // Wiring.
    auto onLink = [this](LinkState s) {
        syncNow_->setEnabled(s == LinkState::Paired);
        pill_->setPairingState(s);
    };
    connect(&pairing_, &PairingControl::stateChanged, this, onLink);
    // stateChanged reports only later changes, so the present state is applied once by hand.
    onLink(pairing.state());
    // The modes offered, the chosen one and the need for a detail pane can all change with the
    // selection, so both are brought up to date on each change.
    connect(&selection_, &WindowSelection::selectionChanged, this, [this] {
        rebuildModeButtons();
        updatePanes();
    });
    connect(&selection_, &WindowSelection::globalSearchChanged, this, &RootSplitView::updateOverlay);
    connect(&selection_, &WindowSelection::globalSearchTextChanged, this, &RootSplitView::runSearch);
    connect(&selection_, &WindowSelection::searchCleared, engine_.get(), &GlobalSearchEngine::clear);
    if (ModelContext* context = data.context())
        connect(context, &ModelContext::retryReads, this, [this] {
            // Runs again only a search that ended in a read error, and only while no other is
            // pending and there is text to search for. A search that could read everything is left
            // as it is.
            if (!engine_->readError().isEmpty() && !engine_->hasPendingSearch() && !selection_.globalSearchText().isEmpty())
                runSearch(selection_.globalSearchText());
        });
    // Sent before the event is deleted, so the item selections are dropped while what they refer
    // to still exists. The event's id is not looked at: they are cleared whichever event goes.
    connect(sidebar_, &EventSidebar::willDeleteEvent, this, [this](const QUuid&) { selection_.clearItemSelections(); });
    connect(sidebar_, &EventSidebar::pairRequested, this, &RootSplitView::pairRequested);
    connect(sidebar_, &EventSidebar::importRequested, this, &RootSplitView::importRequested);
    connect(sidebar_, &EventSidebar::settingsRequested, this, &RootSplitView::settingsRequested);
    connect(sidebar_, &EventSidebar::deleteFailed, this, &RootSplitView::deleteFailed);
    connect(listPane_, &ListPane::settingsRequested, this, &RootSplitView::settingsRequested);
    connect(listPane_, &ListPane::exportRequested, this, &RootSplitView::exportRequested);
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
            [this](const QString& name, const QVariantMap& info) {
                if (name == QLatin1String(toggleGlobalSearchNotification))
                    selection_.toggleGlobalSearch();
                else if (name == QLatin1String(navigateToDraftNotification))
                    navigator_.handleNavigateToDraftRequest(info);
            });
    // On the application rather than this view, so key presses are seen before the focused widget
    // handles them. The filter therefore gets the events of other windows too and must sort them
    // out itself.
    qApp->installEventFilter(this);

    // The signals connected above report only changes, so each part is set once from the present
    // state. The Tab order comes last because it needs the widgets in place, and those built
    // before the filter was installed did not mark it stale.
    rebuildModeButtons();
    updatePanes();
    updateOverlay();
    orderTabStops();
}

// Removed before the members are destroyed, so an event sent during the teardown cannot reach
// eventFilter when selection_ or keys_ is already gone.
RootSplitView::~RootSplitView() { qApp->removeEventFilter(this); }

// The pointers hold only until the modes offered change, when rebuildModeButtons deletes the
// buttons and makes new ones.
QList<QAbstractButton*> RootSplitView::modeButtons() const { return modePicker_->findChildren<QAbstractButton*>(); }

void RootSplitView::rebuildModeButtons()
{
    // The buttons are made again only when the modes offered change; the
    // selected one is checked, so assistive tools read the mode.
    const QVector<ListMode> modes = selection_.availableModes();
    QVector<ListMode> shown;
    // The modes shown are read back from the row itself, so there is no second list to keep in
    // step. Order counts in the comparison: the same modes in another order also make the buttons
    // anew.
    for (int i = 0; i < modeRow_->count(); ++i)
        if (auto* b = dynamic_cast<ModeButton*>(modeRow_->itemAt(i)->widget())) shown.append(b->mode);
    if (shown != modes) {
        // takeAt hands over the layout item, and deleting an item does not delete its widget, so
        // both are deleted here.
        while (QLayoutItem* item = modeRow_->takeAt(0)) {
            if (QWidget* w = item->widget()) delete w;
            delete item;
        }
        for (ListMode m : modes) {
            auto* b = new ModeButton(m, modePicker_);
            modeGroup_->addButton(b);
            connect(b, &QAbstractButton::clicked, this, [this, m] {
                selection_.setListMode(m);
                // Needed even if setListMode changes nothing: the click has already changed the
                // button's checked state, and this sets it back to the mode selection_ holds.
                rebuildModeButtons();
            });
            modeRow_->addWidget(b);
        }
    }
    // Stays null when the current mode has no button in the row, and showChoice is then given
    // null.
    QAbstractButton* chosen = nullptr;
    for (int i = 0; i < modeRow_->count(); ++i) {
        auto* b = dynamic_cast<ModeButton*>(modeRow_->itemAt(i)->widget());
        if (!b) continue;
        b->selected = b->mode == selection_.listMode();
        if (b->selected) chosen = b;
        b->setEnabled(selection_.isModeEnabled(b->mode));
        b->update();
    }
    showChoice(modeGroup_, chosen);
}

void RootSplitView::updatePanes()
{
    const bool detail = selection_.showsDetailPane();
    detailPane_->setVisible(detail);
    paneDivider_->setVisible(detail);
    if (detail) {
        listPane_->setMinimumWidth(ListPane::minimumWidthBesideDetail);
        listPane_->setMaximumWidth(ListPane::maximumWidthBesideDetail);
    } else {
        // Lifts both limits set for the two-pane layout; otherwise the list alone would stay
        // capped at maximumWidthBesideDetail and not fill the column.
        listPane_->setMinimumWidth(0);
        listPane_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

// Brings the backdrop and the panel in line with selection_, and may be called again while the
// search is open, as resizeEvent does to place them anew.
void RootSplitView::updateOverlay()
{
    const bool show = selection_.showGlobalSearch();
    backdrop_->setVisible(show);
    if (show) {
        backdrop_->setGeometry(rect());
        backdrop_->raise();
        // Puts the panel's right edge 16 from the view's, in line with the top bar's right margin:
        // in a view 1200 wide it ends at 1184.
        searchOverlay_->present(QPoint(width() - 16 - GlobalSearchOverlay::panelWidth, 38));
    } else {
        searchOverlay_->dismiss();
    }
}

void RootSplitView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The backdrop and the search panel follow the new size once this resize
    // has been handled.
    if (selection_.showGlobalSearch())
        requestDeferredFit(this, [this] {
            // Asked again because the search may have been closed between the resize and this
            // deferred call.
            if (selection_.showGlobalSearch()) updateOverlay();
        });
}

void RootSplitView::runSearch(const QString& text)
{
    // The search runs over what could be read; the store notice says when
    // part of the store could not be.
    // A search that could not read the events or drafts it runs over says so
    // rather than answering "no results", and runs again on the store's
    // retries.
    const StoreRead<QList<Event*>> active = data_.activeEvents();
    const QList<Event*> events = active.ok() ? active.value() : QList<Event*>{};
    // A scoping event that could not be read leaves no search of all events.
    const StoreRead<Event*> scope = watchedRead(data_.context(), [&] {
        // With no event selected this is a successful read of null, which means a search of all
        // events; only a failed read counts as unread.
        return selection_.selectedEvent() ? data_.event(*selection_.selectedEvent()) : nullptr;
    });
    const StoreRead<QList<FollowUpDraft*>> drafts = data_.allDrafts();
    // One error is passed on, the first in this order. If the events and the drafts both failed,
    // the events' error is given; if all was read, the text is empty.
    const QString unread = scope.failed()    ? scope.error()
                           : active.failed() ? active.error()
                           : drafts.failed() ? drafts.error()
                                             : QString();
    engine_->search(text, events, drafts.ok() ? drafts.value() : QList<FollowUpDraft*>{},
                    scope.ok() ? scope.value() : nullptr, unread);
}

bool RootSplitView::handleKeyPress(const KeyPress& press) { return keys_.handleKeyPress(press); }

// Sorts the window's Tab stops by area, in the order of the array below. It first collects the
// widgets from the focus chain, then links them one after another, across the borders between
// areas too.
void RootSplitView::orderTabStops()
{
    tabOrderStale_ = false;
    // Innermost first: a widget belongs to the nearest of these above it.
    const QWidget* areas[] = { sidebar_, sidebar_->footer(), modePicker_, topBar_,
                               listPane_, listPane_->countBar(), detailPane_ };
    constexpr int areaCount = int(std::size(areas));
    // Climbs from the widget and returns the index of the first area met, so the nearest wins. A
    // mode button meets modePicker_ (2) before topBar_ (3) and so comes before the search button.
    // Widgets in no area, such as the search overlay's, give -1 and are not reordered.
    auto areaOf = [&](const QWidget* w) {
        for (; w && w != this; w = w->parentWidget())
            for (int i = 0; i < areaCount; ++i)
                if (areas[i] == w) return i;
        return -1;
    };
    // Each area keeps the order its widgets already have in the chain.
    QList<QWidget*> byArea[areaCount];
    QWidget* const top = window();
    // The focus chain is a ring, so the walk ends on coming back to the window.
    for (QWidget* w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain()) {
        // Hidden widgets are not skipped, so the detail pane's stops are already in order when it
        // is shown.
        if (w->focusPolicy() == Qt::NoFocus || w->focusProxy() || w->window() != top) continue;
        const int area = areaOf(w);
        if (area >= 0) byArea[area].append(w);
    }
    // Linking starts only after the walk above has ended, because setTabOrder changes the very
    // chain it follows.
    QWidget* previous = nullptr;
    for (const QList<QWidget*>& widgets : byArea)
        for (QWidget* w : widgets) {
            if (previous) QWidget::setTabOrder(previous, w);
            previous = w;
        }
}

// Only marked: the order is redone when a Tab press needs it, so views that
// make rows on every store change pay nothing for it.
void RootSplitView::tabOrderIsStale() { tabOrderStale_ = true; }

// Returns true, which keeps the press from the widget, only when handleKeyPress took it;
// everything else goes on as usual.
bool RootSplitView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded) {
        if (static_cast<QChildEvent*>(event)->child()->isWidgetType() && watched->isWidgetType()
            && isAncestorOf(static_cast<QWidget*>(watched)))
            tabOrderIsStale();
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // The filter sees the whole application, so presses in dialogs and other windows, or while
    // this view is hidden, are left alone.
    if (!w || w->window() != window() || !isVisible()) return false;
    const int pressed = static_cast<QKeyEvent*>(event)->key();
    // Done before Qt moves the focus for this press, so the same Tab already follows the new
    // order. orderTabStops clears the mark, so the press does this once however many widgets it
    // passes.
    if (tabOrderStale_ && (pressed == Qt::Key_Tab || pressed == Qt::Key_Backtab)) orderTabStops();
    // Each press reaches the filter once per widget it passes; take it at
    // the widget that has the focus (or the window itself).
    QWidget* focus = QApplication::focusWidget();
    if (focus && w != focus) return false;
    if (!focus && w != window()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Plain typing stays with the text field, while Ctrl+K goes on to keys_. So do the field's own
    // Ctrl shortcuts, which work only as long as handleKeyPress returns false for them.
    if (focus && isTextInput(focus) && !(key->modifiers() & Qt::ControlModifier)) return false;
    // The arrow keys belong to a focused control that moves with them.
    const bool arrow = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
    if (arrow && controlUsesArrowKeys(focus)) return false;
    return handleKeyPress({ key->key(), key->modifiers() });
}

} // namespace qm
