/*
 * Paints capsule chips that work as filter toggles and keeps a row of them in step with a
 * ContactFilters value. A click flips one flag in a copy of the filters last given and emits that
 * copy; the bar's own filters_ change only through setFilters, which whoever receives the signal
 * is expected to call with the outcome. A chip's symbol, font and width all follow its checked
 * state, so toggling also asks the layout for a new arrangement.
 */
#include "views/contacts/FilterChipBar.h"

#include "views/contacts/FlowLayout.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/ButtonText.h"
#include "views/kit/SystemSymbol.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qm {

const FilterChip::Metrics FilterChip::contactMetrics{ 10, 8, 7, 3, 8, 4, 7 };
const FilterChip::Metrics FilterChip::opportunityMetrics{ 11, 9, 8, 4, 10, 5, 8 };

FilterChip::FilterChip(const QString& title, Symbol symbol, bool checkable, const Metrics& metrics, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), metrics_(metrics)
{
    // QAbstractButton reads a single "&" in its text as a shortcut mark, so the title is stored
    // through noMnemonic and read back through shownText for measuring and painting. The
    // accessible name takes the title unchanged.
    setText(noMnemonic(title));
    setCheckable(checkable);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab but not by clicking, so a mouse click leaves the focus where it was and
    // draws no focus ring.
    setFocusPolicy(Qt::TabFocus);
    // The title's weight follows the state, and with it the chip's width.
    connect(this, &QAbstractButton::toggled, this, [this] { updateGeometry(); });
}

Symbol FilterChip::shownSymbol() const
{
    // Tested before the checked state, so a chip made without a symbol never gains a check mark.
    if (symbol_ == Symbol::None) return Symbol::None;
    return isChecked() ? Symbol::checkmark : symbol_;
}

QFont FilterChip::titleFont(bool on) const
{
    // The clear chip's text is 10 points medium at either size.
    if (symbol_ == Symbol::None) return makeBrandFont(10, BrandWeight::Medium);
    return makeBrandFont(metrics_.titleSize, on ? BrandWeight::Semibold : BrandWeight::Medium);
}

int FilterChip::horizontalPadding() const
{
    return symbol_ == Symbol::None ? metrics_.clearPadding : metrics_.padding;
}

int FilterChip::contentWidth() const
{
    int w = QFontMetrics(titleFont(isChecked())).horizontalAdvance(shownText(text()));
    // The symbol's share is its size rounded up plus the spacing, in either state. With
    // contactMetrics that is 8 + 3 = 11, so a title 40 wide gives 51, and sizeHint adds 8 on both
    // sides for 67.
    if (symbol_ != Symbol::None) w += int(std::ceil(metrics_.symbolSize)) + metrics_.spacing;
    return w;
}

QSize FilterChip::sizeHint() const
{
    // As wide as the title in the weight it is drawn in now (semibold while
    // on), so the padding is the same on both sides.
    const QFontMetrics fm(titleFont(isChecked()));
    return { contentWidth() + 2 * horizontalPadding(), fm.height() + 2 * metrics_.verticalPadding };
}

void FilterChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    // The border pen is 0.5 wide and centred on its path, so a quarter inset keeps the whole
    // stroke inside the widget. Half the height as the radius then makes the ends full
    // semicircles.
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const double radius = r.height() / 2;
    const bool clear = symbol_ == Symbol::None;
    p.setBrush(clear ? BrandColor::paneBackground() : (on ? BrandColor::accent() : BrandColor::surface()));
    p.setPen(on && !clear ? QPen(Qt::transparent) : QPen(BrandColor::border(), 0.5));
    p.drawRoundedRect(r, radius, radius);
    const QColor fg = clear ? BrandColor::textSecondary() : (on ? QColor(Qt::white) : BrandColor::textPrimary());
    p.setPen(fg);
    // The label is centred in whatever width the layout gives.
    double x = std::max(0, (width() - contentWidth()) / 2);
    if (!clear) {
        // Off: the chip's own symbol; on: a check mark, a size smaller, in its place.
        const double box = std::ceil(metrics_.symbolSize);
        // The check mark is centred in the box reserved for the symbol: with contactMetrics 7 in a
        // box of 8, shifted by 0.5. The title therefore starts at the same distance from the box
        // whether the chip is on or off.
        const double side = on ? metrics_.checkSize : metrics_.symbolSize;
        paintSymbol(p, QRectF(x + (box - side) / 2, (height() - side) / 2, side, side),
                    shownSymbol(), fg);
        x += box + metrics_.spacing;
    }
    p.setFont(titleFont(on));
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, shownText(text()));
    if (hasFocus()) {
        p.setPen(QPen(BrandColor::accent(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, radius, radius);
    }
}

const QList<FilterChipBar::ChipSpec>& FilterChipBar::chipSpecs()
{
    // The order here is the order on screen, and setFilters pairs chips with specs by index, so
    // the constructor has to build its chips from this same list.
    static const QList<ChipSpec> specs{
        { QStringLiteral("Favorites"), Symbol::star, &ContactFilters::favorites },
        { QStringLiteral("Targets"), Symbol::scope, &ContactFilters::targets },
        { QStringLiteral("Met"), Symbol::checkmarkCircle, &ContactFilters::met },
        { QStringLiteral("Not Met"), Symbol::circle, &ContactFilters::notMet },
        { QStringLiteral("Follow-Up"), Symbol::bell, &ContactFilters::needsFollowUp },
        { QStringLiteral("Team Met"), Symbol::person2, &ContactFilters::teamMet },
        { QStringLiteral("Notes"), Symbol::noteText, &ContactFilters::hasNotes },
    };
    return specs;
}

FilterChipBar::FilterChipBar(QWidget* parent) : QWidget(parent)
{
    auto* flow = new FlowLayout(4, this);
    flow->setContentsMargins(10, 5, 10, 5);
    for (const ChipSpec& spec : chipSpecs()) {
        auto* chip = new FilterChip(spec.title, spec.symbol, true, FilterChip::contactMetrics, this);
        flow->addWidget(chip);
        chips_.append(chip);
        const auto flag = spec.flag;
        // Listens to clicked and not toggled: setChecked emits toggled as well, so with that
        // signal setFilters would report the filters it was just given as a new change.
        connect(chip, &QAbstractButton::clicked, this, [this, flag] {
            ContactFilters next = filters_;
            // Flips the flag in the stored filters instead of reading the chip, which has already
            // toggled itself by now. The other flags are carried over, so clicking Met while
            // Favorites is on reports both.
            next.*flag = !(next.*flag);
            Q_EMIT filtersChanged(next);
        });
    }
    clear_ = new FilterChip(tr("Clear"), Symbol::None, false, FilterChip::contactMetrics, this);
    clear_->setAccessibleName(tr("Clear filters"));
    flow->addWidget(clear_);
    connect(clear_, &QAbstractButton::clicked, this, &FilterChipBar::clearRequested);
    // Comes last because setFilters touches each chip and clear_, which must exist by then.
    setFilters({});
}

void FilterChipBar::setFilters(const ContactFilters& filters)
{
    filters_ = filters;
    for (int i = 0; i < chips_.size(); ++i) chips_[i]->setChecked(filters.*(chipSpecs()[i].flag));
    // FlowLayout passes over hidden widgets, so a hidden Clear chip takes up neither room nor
    // spacing.
    clear_->setVisible(filters.activeCount() >= 1);
}

} // namespace qm
