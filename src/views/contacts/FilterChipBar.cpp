#include "views/contacts/FilterChipBar.h"

#include "views/contacts/FlowLayout.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/SystemSymbol.h"

#include <QPainter>
#include <QPainterPath>

namespace qm {

namespace {
QFont chipFont(bool on) { return makeBrandFont(10, on ? BrandWeight::Semibold : BrandWeight::Medium); }
} // namespace

FilterChip::FilterChip(const QString& title, const QString& symbol, bool checkable, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol)
{
    setText(title);
    setCheckable(checkable);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize FilterChip::sizeHint() const
{
    const QFontMetrics fm(chipFont(true));
    const int hpad = symbol_.isEmpty() ? 7 : 8;
    int w = fm.horizontalAdvance(text()) + 2 * hpad;
    if (!symbol_.isEmpty()) w += 10 + 3;
    return { w, fm.height() + 8 };
}

void FilterChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const double radius = r.height() / 2;
    const bool clear = symbol_.isEmpty();
    p.setBrush(clear ? BrandColor::paneBackground() : (on ? BrandColor::accent() : BrandColor::surface()));
    p.setPen(on && !clear ? QPen(Qt::transparent) : QPen(BrandColor::border(), 0.5));
    p.drawRoundedRect(r, radius, radius);
    const QColor fg = clear ? BrandColor::textSecondary() : (on ? QColor(Qt::white) : BrandColor::textPrimary());
    p.setPen(fg);
    int x = clear ? 7 : 8;
    if (!clear) {
        const double side = on ? 7 : 8;
        paintSymbol(p, QRectF(x + (10 - side) / 2, (height() - side) / 2, side, side),
                    on ? QStringLiteral("checkmark") : symbol_, fg);
        x += 13;
    }
    p.setFont(chipFont(on && !clear));
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        p.setPen(QPen(BrandColor::accent(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, radius, radius);
    }
}

const QList<FilterChipBar::ChipSpec>& FilterChipBar::chipSpecs()
{
    static const QList<ChipSpec> specs{
        { QStringLiteral("Favorites"), QStringLiteral("star"), &ContactFilters::favorites },
        { QStringLiteral("Targets"), QStringLiteral("scope"), &ContactFilters::targets },
        { QStringLiteral("Met"), QStringLiteral("checkmark.circle"), &ContactFilters::met },
        { QStringLiteral("Not Met"), QStringLiteral("circle"), &ContactFilters::notMet },
        { QStringLiteral("Follow-Up"), QStringLiteral("bell"), &ContactFilters::needsFollowUp },
        { QStringLiteral("Team Met"), QStringLiteral("person.2"), &ContactFilters::teamMet },
        { QStringLiteral("Notes"), QStringLiteral("note.text"), &ContactFilters::hasNotes },
    };
    return specs;
}

FilterChipBar::FilterChipBar(QWidget* parent) : QWidget(parent)
{
    auto* flow = new FlowLayout(4, this);
    flow->setContentsMargins(10, 5, 10, 5);
    for (const ChipSpec& spec : chipSpecs()) {
        auto* chip = new FilterChip(spec.title, spec.symbol, true, this);
        flow->addWidget(chip);
        chips_.append(chip);
        const auto flag = spec.flag;
        connect(chip, &QAbstractButton::clicked, this, [this, flag] {
            ContactFilters next = filters_;
            next.*flag = !(next.*flag);
            Q_EMIT filtersChanged(next);
        });
    }
    clear_ = new FilterChip(tr("Clear"), QString(), false, this);
    clear_->setAccessibleName(tr("Clear filters"));
    flow->addWidget(clear_);
    connect(clear_, &QAbstractButton::clicked, this, &FilterChipBar::clearRequested);
    setFilters({});
}

void FilterChipBar::setFilters(const ContactFilters& filters)
{
    filters_ = filters;
    for (int i = 0; i < chips_.size(); ++i) chips_[i]->setChecked(filters.*(chipSpecs()[i].flag));
    clear_->setVisible(filters.activeCount() >= 1);
}

} // namespace qm
