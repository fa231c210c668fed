/*
 * Measures and paints a row from the model's roles. paint() works from the trailing edge inwards,
 * placing amount and confidence first, and gives the title, company, stage and owner the width
 * that remains. sizeHint() adds up the same fonts, gaps and padding that paint() steps through, so
 * a change to one has to be made in the other.
 */
#include "views/opportunities/OpportunityRowDelegate.h"

#include "views/companies/ListChrome.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/SystemSymbol.h"

#include <QPainter>

namespace qm {

namespace {

constexpr int rowPadX = 16;
constexpr int rowPadY = 12;


void dot(QPainter* p, QPointF centre, double size, const QColor& color)
{
    p->setPen(Qt::NoPen);
    p->setBrush(color);
    p->drawEllipse(centre, size / 2, size / 2);
}

// The monospace hint only guides the font matching when the brand family is not available.
QFont valueFont()
{
    QFont f = makeBrandFont(14, BrandWeight::Semibold);
    f.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    return f;
}

} // namespace

QSize OpportunityRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    int h = rowPadY * 2 + QFontMetrics(BrandFont::bodyEmphasis()).height() + 3 + QFontMetrics(BrandFont::caption()).height();
    if (roomForOwner_) h += 3 + QFontMetrics(makeBrandFont(10)).height();
    return { option.rect.width(), h + 1 };
}

void OpportunityRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    const bool selected = index.data(SelectedRole).toBool();
    paintRowFrame(p, r, selected);

    // The right limit for whatever is drawn next; each column present moves it left by its width
    // and a gap of 12. In a row 400 wide at x 0 it starts at 383, a 50 wide amount takes 70 and
    // leaves 301, and a 30 wide confidence leaves 259.
    int right = r.right() - rowPadX;
    const int midY = r.center().y();
    // Amount, at least 70 points wide at the trailing end.
    const QString value = index.data(ValueTextRole).toString();
    if (!value.isEmpty()) {
        const QFontMetrics vfm(valueFont());
        const int w = qMax(70, vfm.horizontalAdvance(value));
        p->setFont(valueFont());
        p->setPen(BrandColor::accent());
        p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, value);
        right -= w + 12;
    }
    const QString confidence = index.data(ConfidenceTextRole).toString();
    if (!confidence.isEmpty()) {
        const QFontMetrics cfm(BrandFont::caption());
        const int w = cfm.horizontalAdvance(confidence);
        p->setFont(BrandFont::caption());
        p->setPen(index.data(ConfidenceColorRole).value<QColor>());
        p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, confidence);
        right -= w + 12;
    }
    // The text column starts 38 from the row's left edge and keeps at least 160 of width, however
    // narrow the row is.
    const int textRight = qMax(r.left() + rowPadX + 10 + 12 + 160, right - 4);

    dot(p, QPointF(r.left() + rowPadX + 5, midY), 10, index.data(ConfidenceColorRole).value<QColor>());
    const int x0 = r.left() + rowPadX + 10 + 12;
    const QFontMetrics tfm(BrandFont::bodyEmphasis());
    const QFontMetrics capfm(BrandFont::caption());
    // y is a text baseline, so each further line adds the descent above it, the gap of 3 and its
    // own ascent.
    int y = r.top() + rowPadY + tfm.ascent();
    drawRowText(p, x0, y, index.data(Qt::DisplayRole).toString(), BrandFont::bodyEmphasis(), BrandColor::textPrimary(),
             textRight);
    y += tfm.descent() + 3 + capfm.ascent();
    int x = x0;
    const QString company = index.data(CompanyRole).toString();
    if (!company.isEmpty())
        x = drawRowText(p, x, y, company, BrandFont::caption(),
                     selected ? withOpacity(BrandColor::textPrimary(), 0.7) : BrandColor::textSecondary(), textRight)
            + 4;
    // Without a company x is still x0, so the stage moves up to the start of the line.
    dot(p, QPointF(x + 2.5, y - capfm.ascent() / 2.0 + 1), 5, index.data(StageColorRole).value<QColor>());
    drawRowText(p, x + 8, y, index.data(StageRole).toString(), BrandFont::caption(),
             selected ? withOpacity(BrandColor::textPrimary(), 0.5) : BrandColor::textTertiary(), textRight);
    const QString owner = index.data(OwnerTextRole).toString();
    if (!owner.isEmpty()) {
        const QFont small = makeBrandFont(10);
        const QColor c = selected ? withOpacity(BrandColor::textPrimary(), 0.6) : BrandColor::highlight();
        y += capfm.descent() + 3 + QFontMetrics(small).ascent();
        x = drawRowSymbol(p, x0, y, Symbol::personBadgeKey, 8, c);
        drawRowText(p, x + 3, y, owner, small, c, textRight);
    }
    p->restore();
}

} // namespace qm
