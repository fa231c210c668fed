/*
 * Builds and drives the search panel; the window selection holds the text and the engine holds the
 * results. An edit in the field goes to the selection, whose change signal comes back through
 * textChanged(). That, the engine's signals and a change of event lead to rebuild(), which picks
 * one body and makes the rows anew. Sizing is put off: fit() runs later, sets the height and then
 * centres the highlighted row if that is pending. The highlight is an index into flat_, where rows
 * are found by result id. present() and dismiss() set presented_, which decides how a transition
 * ends.
 */
#include "views/search/GlobalSearchOverlay.h"

#include "model/Event.h"
#include "services/GlobalSearchEngine.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/DeferredFit.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/StoredText.h"
#include "views/kit/SystemSymbol.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowNavigator.h"
#include "views/main/WindowSelection.h"
#include "views/search/SearchOverlayRules.h"
#include "views/search/SearchResultRow.h"

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

namespace R = SearchOverlayRules;

QFont systemFont(double size, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    f.setPointSizeF(size);
    f.setWeight(weight);
    return f;
}

// A key cap and its label: "↩ Open".
QWidget* keyHint(const QString& key, const QString& label, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    QFont capFont = systemFont(10, QFont::Medium);
    capFont.setStyleHint(QFont::Monospace);
    capFont.setFamily(QStringLiteral("monospace"));
    auto* cap = plainLabel(key, capFont, BrandColor::textPrimary(), w);
    cap->setContentsMargins(5, 2, 5, 2);
    cap->setStyleSheet(QStringLiteral("background: #FFFFFF; border: 0.5px solid #E5DFD8; border-radius: 3px;"));
    h->addWidget(cap);
    h->addWidget(plainLabel(label, systemFont(10), BrandColor::textTertiary(), w));
    return w;
}

// Black at 15 %, radius 12, 4 points down.
QGraphicsDropShadowEffect* makeShadow(QObject* parent)
{
    auto* shadow = new QGraphicsDropShadowEffect(parent);
    // An alpha of 38 out of 255 is the 15 %.
    shadow->setColor(QColor(0, 0, 0, 38));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    return shadow;
}

} // namespace

GlobalSearchOverlay::GlobalSearchOverlay(ViewServices& services, GlobalSearchEngine& engine, QWidget* parent)
    : QFrame(parent), services_(services), engine_(engine)
{
    setFixedWidth(panelWidth);
    setMinimumHeight(minimumPanelHeight);
    setMaximumHeight(maximumPanelHeight);
    setAccessibleName(tr("Search"));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* header = new QHBoxLayout;
    header_ = header;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(8);
    header->addWidget(new SystemSymbol(Symbol::magnifyingglass, 14, BrandColor::textSecondary(), this));
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setFont(systemFont(16));
    field_->setAccessibleName(tr("Search"));
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // The filter sees key presses before the line edit does, so the arrows, Return and Escape can
    // drive the panel while the field keeps the focus.
    field_->installEventFilter(this);
    header->addWidget(field_, 1);
    auto* clear = new QPushButton(this);
    clear->setFlat(true);
    // A click on the button must not take the keyboard focus from the field, or typing and the
    // arrow keys would stop working.
    clear->setFocusPolicy(Qt::NoFocus);
    clear->setFixedSize(18, 18);
    clear->setAccessibleName(tr("Clear search"));
    clear->setToolTip(tr("Clear search"));
    auto* clearIcon = new SystemSymbol(Symbol::xmarkCircleFill, 12, BrandColor::textSecondary(), clear);
    // The icon covers the whole button, so mouse events have to pass through it for the button to
    // be clicked.
    clearIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    clearIcon->setGeometry(0, 0, 18, 18);
    clear_ = clear;
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        // The text is cleared in the selection and not in the field, because the selection owns
        // it; the field follows through textChanged().
        services_.selection->setGlobalSearchText(QString());
        engine_.clear();
    });
    header->addWidget(clear_);
    badge_ = plainLabel(QString(), systemFont(10, QFont::Medium), BrandColor::textTertiary(), this);
    badge_->setContentsMargins(6, 3, 6, 3);
    badge_->setStyleSheet(QStringLiteral("background: #EDE8E3; border-radius: 8px;"));
    header->addWidget(badge_);
    v->addLayout(header);
    divider_ = new QFrame(this);
    divider_->setFrameShape(QFrame::HLine);
    divider_->setFrameShadow(QFrame::Plain);
    divider_->setStyleSheet(QStringLiteral("color: #E5DFD8;"));
    v->addWidget(divider_);

    // The hint.
    hint_ = new QWidget(this);
    auto* hv = new QVBoxLayout(hint_);
    hv->setContentsMargins(0, 16, 0, 16);
    hv->setSpacing(8);
    auto* hintText = plainLabel(tr("Type to search across all data"), BrandFont::caption(), BrandColor::textSecondary(), hint_);
    hintText->setAlignment(Qt::AlignHCenter);
    hv->addWidget(hintText);
    auto* keys = new QHBoxLayout;
    keys->setSpacing(12);
    keys->addStretch(1);
    keys->addWidget(keyHint(QStringLiteral("\u21A9"), QStringLiteral("Open"), hint_));
    keys->addWidget(keyHint(QStringLiteral("\u2191\u2193"), QStringLiteral("Navigate"), hint_));
    keys->addWidget(keyHint(QStringLiteral("Esc"), QStringLiteral("Close"), hint_));
    keys->addStretch(1);
    hv->addLayout(keys);
    v->addWidget(hint_);

    // The notice of no results.
    noResults_ = new QWidget(this);
    auto* nv = new QVBoxLayout(noResults_);
    nv->setContentsMargins(0, 16, 0, 16);
    nv->setSpacing(8);
    nv->addWidget(new SystemSymbol(Symbol::magnifyingglass, 20, BrandColor::border(), noResults_), 0,
                  Qt::AlignHCenter);
    noResultsText_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), noResults_);
    noResultsText_->setAlignment(Qt::AlignHCenter);
    noResultsText_->setWordWrap(true);
    nv->addWidget(noResultsText_);
    v->addWidget(noResults_);

    // The result list.
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The policy is switched by fit() between always off and always on. With "as needed" the bar
    // would come and go by itself and change the width the rows are measured at.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // until the results need it
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* host = new QWidget(scroll_);
    host->setAutoFillBackground(false);
    list_ = new QVBoxLayout(host);
    list_->setContentsMargins(0, 4, 0, 4);
    list_->setSpacing(0);
    scroll_->setWidget(host);
    // Layout requests of the list arrive at this inner widget, not at the panel, so event() alone
    // would miss a row that changed its height.
    host->installEventFilter(this);
    v->addWidget(scroll_, 1);
    // While the list is hidden this spacer takes the spare height, which keeps the header at the
    // top of a panel held at its minimum height.
    v->addStretch(0);

    setGraphicsEffect(makeShadow(this));

    WindowSelection& selection = *services_.selection;
    // One half of the text's round trip: edits in the field are written to the selection. The
    // other half is load(), which puts the selection's text into the field.
    fieldText_ = new StoredText(field_, [&selection](const QString& t) { selection.setGlobalSearchText(t); });
    connect(&selection, &WindowSelection::globalSearchTextChanged, this, &GlobalSearchOverlay::textChanged);
    // The selected event sets the scope, which changes the placeholder, the badge, the visible
    // categories and how the rows are made, so both steps are needed.
    connect(&selection, &WindowSelection::selectedEventChanged, this, [this] {
        refreshScope();
        rebuild();
    });
    connect(&engine_, &GlobalSearchEngine::resultsChanged, this, &GlobalSearchOverlay::rebuild);
    connect(&engine_, &GlobalSearchEngine::isSearchingChanged, this, &GlobalSearchOverlay::rebuild);
    // No signal has come yet, so the first state is filled in by hand. fit() is called directly to
    // give the panel its height now, and the panel stays hidden until present().
    fieldText_->load(selection.globalSearchText());
    refreshScope();
    rebuild();
    fit();
    hide();
}

bool GlobalSearchOverlay::isScoped() const { return services_.selection->selectedEvent().has_value(); }

void GlobalSearchOverlay::refreshScope()
{
    // Three cases are kept apart: no value means no event is selected, a value is the event's
    // name, and an empty value means an event is selected but its name is not available. In the
    // last case the badge still shows the event scope.
    std::optional<QString> name;
    if (const auto id = services_.selection->selectedEvent()) {
        // The search stays scoped to the selected event; a name that could
        // not be read is not shown (the store notice says what could not).
        const StoreRead<QString> read = watchedRead(services_.data ? services_.data->context() : nullptr, [&] {
            const Event* e = services_.data ? services_.data->event(*id) : nullptr;
            return e ? e->name() : QString();
        });
        name = read.ok() ? read.value() : QString();
    }
    field_->setPlaceholderText(R::placeholder(name));
    badge_->setText(R::scopeBadge(name.has_value()));
}

void GlobalSearchOverlay::textChanged(const QString& text)
{
    fieldText_->load(text);
    // A new text means a new result order, so the old index would point at an unrelated result;
    // the highlight returns to the first.
    selectedIndex_ = 0;
    rebuild();
}

// Reads the titles back from the list's layout. Only the section headers are labels there: the
// cast gives null for result rows and for the closing stretch, which has no widget.
QStringList GlobalSearchOverlay::sectionTitles() const
{
    QStringList out;
    for (int i = 0; i < list_->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(list_->itemAt(i)->widget())) out.append(label->text());
    return out;
}

// Makes the whole body anew from the selection's text and the engine's present results, so it may
// be called at any time and repeatedly. It leaves selectedIndex_ as it is, which keeps the
// highlight's position when results arrive while the user is moving through them.
void GlobalSearchOverlay::rebuild()
{
    const QString text = services_.selection->globalSearchText();
    clear_->setVisible(!text.isEmpty());
    const SearchResults& results = engine_.results();
    R::Body body = R::body(text, results, engine_.isSearching());
    // A read error counts once the search has ended and the text is long enough to be searched. It
    // then takes the place of the results, even if some were found, and uses the notice of no
    // results with its own wording.
    const bool unread = body != R::Body::hint && !engine_.isSearching() && !engine_.readError().isEmpty();
    if (unread) body = R::Body::noResults;
    hint_->setVisible(body == R::Body::hint);
    noResults_->setVisible(body == R::Body::noResults);
    noResultsText_->setText(unread ? R::unreadResultsText(engine_.readError()) : R::noResultsText(text));
    scroll_->setVisible(body == R::Body::results);

    flat_ = R::flatResults(results);
    // The old rows go later: one of them may be the sender of the click
    // that led here.
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater() acts only when control is back in the event loop, and until then the
            // old row is still a child of the list; hiding it keeps it from being drawn among the
            // new ones.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the layout item over to the caller, and deleting it does not delete the
        // widget it held.
        delete item;
    }
    rows_.clear();
    if (body == R::Body::results) {
        const bool scoped = isScoped();
        QFont headerFont = BrandFont::captionEmphasis();
        headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        for (SearchResultCategory c : R::visibleCategories(scoped)) {
            const auto it = results.constFind(c);
            if (it == results.constEnd() || it->isEmpty()) continue;
            auto* title = plainLabel(displayName(c).toUpper(), headerFont, BrandColor::textTertiary(), list_->parentWidget());
            title->setContentsMargins(16, 12, 16, 4);
            list_->addWidget(title);
            title->show(); // now, so that the list's size counts it
            for (const SearchResult& r : it->mid(0, R::rowsPerCategory)) {
                auto* row = new SearchResultRow(r, !scoped, list_->parentWidget());
                const QUuid id = r.id;
                // The result is captured by value, since the engine's results may be replaced
                // while the row still exists.
                connect(row, &QAbstractButton::clicked, this, [this, r] { open(r); });
                connect(row, &SearchResultRow::hovered, this, [this, id] {
                    // The position is looked up by id at the time of the hover. Nothing happens if
                    // the row is already highlighted, which avoids a needless centring scroll
                    // under a resting pointer.
                    if (const auto pos = R::flatPosition(flat_, id); pos && *pos != selectedIndex_) {
                        selectedIndex_ = *pos;
                        showSelection();
                    }
                });
                list_->addWidget(row);
                row->show();
                rows_.append(row);
            }
        }
    }
    // Takes the height left over, so that a short list stays at the top with its rows unstretched.
    list_->addStretch(1);
    requestFit();
    showSelection();
}

// Adds the header and divider to the height of the one shown body and clamps the sum. With 50 for
// header and divider, a list of 600 makes 650: above 400, so the height is 400 and the list
// scrolls. A list of 200 makes 250 and needs no bar.
GlobalSearchOverlay::Fit GlobalSearchOverlay::wantedFit() const
{
    // The body's own height at the panel's width: the scroll area's size
    // hint keeps the first content size it saw, so the list's content is
    // asked directly.
    const auto heightOf = [](const QWidget* w) {
        return w->hasHeightForWidth() ? w->heightForWidth(panelWidth) : w->sizeHint().height();
    };
    const int chrome = header_->sizeHint().height() + divider_->sizeHint().height();
    Fit wanted;
    int body = 0;
    // isHidden() tells whether this widget itself was hidden. isVisible() would be false for every
    // body while the panel is not shown, and the height worked out before present() would miss the
    // body.
    if (!hint_->isHidden()) {
        body = heightOf(hint_);
    } else if (!noResults_->isHidden()) {
        body = heightOf(noResults_);
    } else if (!scroll_->isHidden()) {
        body = heightOf(scroll_->widget());
        wanted.scrolls = chrome + body > maximumPanelHeight;
    }
    wanted.height = std::clamp(chrome + body, minimumPanelHeight, maximumPanelHeight);
    return wanted;
}

QSize GlobalSearchOverlay::sizeHint() const { return { panelWidth, wantedFit().height }; }

void GlobalSearchOverlay::requestFit()
{
    requestDeferredFit(this, [this] { fit(); });
}

// Applies the wanted bar policy and height, each only if it differs, so that a fit which changes
// nothing causes no further layout. Centring comes last because it depends on the final viewport
// height.
void GlobalSearchOverlay::fit()
{
    const Fit wanted = wantedFit();
    const Qt::ScrollBarPolicy bar = wanted.scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (scroll_->verticalScrollBarPolicy() != bar) scroll_->setVerticalScrollBarPolicy(bar);
    if (height() != wanted.height) resize(panelWidth, wanted.height);
    if (centrePending_) centreSelection();
}

// Compares each row's position in flat_ with selectedIndex_. If no row matches, as with an empty
// list, nothing is centred; otherwise the scroll waits for fit(), because rows just made have no
// final place yet.
void GlobalSearchOverlay::showSelection()
{
    bool shown = false;
    for (SearchResultRow* row : rows_) {
        const auto pos = R::flatPosition(flat_, row->result().id);
        const bool on = pos && *pos == selectedIndex_;
        row->setSelected(on);
        shown = shown || on;
    }
    if (!shown) return;
    centrePending_ = true;
    requestFit();
}

void GlobalSearchOverlay::centreSelection()
{
    // Cleared before the early returns, so that a request that cannot be met now is dropped and
    // not tried again at every later fit.
    centrePending_ = false;
    const auto current = std::find_if(rows_.cbegin(), rows_.cend(), [](SearchResultRow* r) { return r->isSelected(); });
    if (current == rows_.cend() || !scroll_->isVisible()) return;
    // Outside any layout pass: the list may be laid out here, so that the
    // row stands where it will be drawn.
    layout()->activate();
    // The panel's layout comes first, as it gives the scroll area its size; the list's layout then
    // places the rows within it.
    scroll_->widget()->layout()->activate();
    // Centre the highlighted row, easing out over a tenth of a second.
    QScrollBar* bar = scroll_->verticalScrollBar();
    const SearchResultRow* row = *current;
    // Puts the middle of the row at the middle of the viewport. A row at 300 with height 40 in a
    // viewport of 200 gives 300 + 20 - 100 = 220. The clamp keeps the first and last rows within
    // the bar's range.
    const int target = std::clamp(row->y() + row->height() / 2 - scroll_->viewport()->height() / 2,
                                  bar->minimum(), bar->maximum());
    if (bar->value() == target) return;
    // No start value is set, so the scroll begins where the bar stands now, and a new step taken
    // during a scroll does not jump back.
    auto* anim = new QPropertyAnimation(bar, "value", this);
    anim->setDuration(scrollMsec);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setEndValue(target);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void GlobalSearchOverlay::moveSelection(int step)
{
    if (flat_.isEmpty()) return;
    // The index stops at both ends and does not wrap round.
    selectedIndex_ = R::steppedIndex(selectedIndex_, step, int(flat_.size()));
    showSelection();
}

void GlobalSearchOverlay::openSelected()
{
    // rebuild() does not adjust the index, so a shorter result list can leave it past the end;
    // Return then opens nothing.
    if (selectedIndex_ < 0 || selectedIndex_ >= flat_.size()) return;
    open(flat_[selectedIndex_]);
}

void GlobalSearchOverlay::open(const SearchResult& result)
{
    // The result may be a reference into flat_, and navigating can change the selected event,
    // which runs rebuild() and replaces flat_.
    const NavigationIntent intent = result.navigationIntent; // the rows go with the results
    services_.navigator->handleNavigation(intent);
    services_.selection->closeGlobalSearch();
}

bool GlobalSearchOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // A row that changed its size hint: the panel follows, once the list
    // has been laid out.
    if (watched == scroll_->widget() && event->type() == QEvent::LayoutRequest) requestFit();
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (R::keyAction(key->key(), key->modifiers())) {
        // Other keys go on to the line edit as normal typing. The handled ones return true, so the
        // field never sees them.
        case R::KeyAction::none: break;
        case R::KeyAction::up: moveSelection(-1); return true;
        case R::KeyAction::down: moveSelection(+1); return true;
        case R::KeyAction::open: openSelected(); return true;
        case R::KeyAction::close: services_.selection->closeGlobalSearch(); return true;
        case R::KeyAction::toggle: services_.selection->toggleGlobalSearch(); return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Serves both for opening and for following the window. When the panel is in place it just moves,
// keeping the highlight; when it is hidden or still in transition, the highlight is reset and the
// entry animation starts from the beginning towards the new place.
void GlobalSearchOverlay::present(const QPoint& at)
{
    requestFit();
    const bool wasShown = presented_;
    presented_ = true;
    if (wasShown && !transition_) { // in place already: the window changed size
        move(at);
        raise();
        return;
    }
    selectedIndex_ = 0;
    showSelection();
    show();
    raise();
    field_->setFocus();
    // With a slide distance of 12, a panel meant for y = 80 starts at y = 68 and moves down while
    // it fades in.
    animate(at - QPoint(0, slideDistance), at, 0.0, 1.0);
}

void GlobalSearchOverlay::dismiss()
{
    if (!presented_) return;
    // Must be cleared before the animation, whose end handler reads it to choose between hiding
    // the panel and restoring its shadow.
    presented_ = false;
    if (!isVisible()) return;
    animate(pos(), pos() - QPoint(0, slideDistance), 1.0, 0.0);
}

void GlobalSearchOverlay::animate(const QPoint& from, const QPoint& to, double fromOpacity, double toOpacity)
{
    if (transition_) {
        // An animation stopped part way does not emit finished, so the old end handler does not
        // run and the group has to be released here. This lets present() interrupt a dismissal
        // without the panel being hidden afterwards.
        transition_->stop();
        transition_->deleteLater();
        transition_ = nullptr;
    }
    // While it moves the panel fades; its shadow comes back when it is in place.
    auto* fade = new QGraphicsOpacityEffect(this);
    // A widget holds one graphics effect, and setting another deletes the one before; the shadow
    // therefore has to be made anew at the end.
    setGraphicsEffect(fade);
    auto* group = new QParallelAnimationGroup(this);
    auto* slide = new QPropertyAnimation(this, "pos", group);
    slide->setStartValue(from);
    slide->setEndValue(to);
    auto* opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setStartValue(fromOpacity);
    opacity->setEndValue(toOpacity);
    for (QPropertyAnimation* a : { slide, opacity }) {
        a->setDuration(transitionMsec);
        a->setEasingCurve(QEasingCurve::OutCubic);
        group->addAnimation(a);
    }
    transition_ = group;
    connect(group, &QAbstractAnimation::finished, this, [this, group] {
        if (transition_ == group) transition_ = nullptr;
        group->deleteLater();
        // Read when the animation ends, not when it starts, so the outcome follows the latest call
        // of present() or dismiss().
        if (presented_)
            setGraphicsEffect(makeShadow(this));
        else
            hide();
    });
    group->start();
}

bool GlobalSearchOverlay::event(QEvent* e)
{
    // A body that changed its size hint: the panel follows, once laid out.
    if (e->type() == QEvent::LayoutRequest) requestFit();
    return QFrame::event(e);
}

void GlobalSearchOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset is half the pen's width of 0.5. At a width of 420 the outline runs from 0.25 to
    // 419.75, so the stroke covers 0 to 420 and is not cut off at the edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
    p.fillPath(shape, QColor(255, 255, 255, 242));
    p.setPen(QPen(BrandColor::border(), 0.5));
    p.drawPath(shape);
}

} // namespace qm
