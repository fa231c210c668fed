/*
 * Draws a company row from the model's roles: name, then member count and industry, then an
 * optional line for owners, with stars and a chevron at the trailing end. Painting starts from the
 * trailing end, because what stands there decides how far the texts may run. The height given by
 * sizeHint and the steps down in paint use the same fonts and gaps, and have to be changed
 * together.
 */
#include "views/companies/CompanyRowDelegate.h"

#include "views/companies/ListChrome.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/SystemSymbol.h"

#include <QPainter>

namespace qm {

namespace {

constexpr int padX = 16;
constexpr int padY = 12;


} // namespace

QSize CompanyRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics name(BrandFont::bodyEmphasis());
    const QFontMetrics caption(BrandFont::caption());
    int h = padY * 2 + name.height() + 3 + caption.height();
    if (!index.data(OwnersTextRole).toString().isEmpty() || !index.data(UnownedTextRole).toString().isEmpty())
        h += 3 + QFontMetrics(makeBrandFont(10)).height();
    return { option.rect.width(), h + 1 };
}

void CompanyRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The painter is shared with other drawing, so the render hint set here is undone by the
    // restore at the end; an early return in between would skip it.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    const bool selected = index.data(SelectedRole).toBool();
    paintRowFrame(p, r, selected);

    const int right = r.right() - padX;
    // Chevron and stars at the trailing end, centred on the row.
    const int baseline = r.center().y() + 5;
    int trailing = right - 10;
    drawRowSymbol(p, trailing, baseline, Symbol::chevronRight, 10,
                  selected ? withOpacity(BrandColor::textPrimary(), 0.5) : BrandColor::textSecondary());
    const int stars = index.data(StarsRole).toInt();
    if (stars > 0) {
        // Five places of 11, a symbol of size 10 and a gap of 1, end 12 before the chevron. With
        // r.right() at 300 the chevron is at 274, the stars start at 207 and the text ends at 195;
        // without stars it may run to 262.
        int x = trailing - 12 - 5 * 11;
        trailing = x;
        for (int i = 1; i <= 5; ++i)
            x = drawRowSymbol(p, x, baseline, i <= stars ? Symbol::starFill : Symbol::star, 10,
                              i <= stars ? BrandColor::warning() : BrandColor::border())
                + 1;
    }
    const int textRight = trailing - 12;

    // Left column.
    const QFontMetrics nfm(BrandFont::bodyEmphasis());
    const QFontMetrics capfm(BrandFont::caption());
    int y = r.top() + padY + nfm.ascent();
    drawRowText(p, r.left() + padX, y, index.data(Qt::DisplayRole).toString(), BrandFont::bodyEmphasis(),
             BrandColor::textPrimary(), textRight);
    y += nfm.descent() + 3 + capfm.ascent();
    // The returned x is where the count ends, so the industry follows it whatever the count's
    // width.
    int x = drawRowText(p, r.left() + padX, y, index.data(CountTextRole).toString(), BrandFont::caption(),
                     selected ? withOpacity(BrandColor::textPrimary(), 0.7) : BrandColor::textSecondary(), textRight);
    const QString industry = index.data(IndustryTextRole).toString();
    if (!industry.isEmpty())
        drawRowText(p, x + 4, y, industry, BrandFont::caption(),
                 selected ? withOpacity(BrandColor::textPrimary(), 0.5) : BrandColor::textTertiary(), textRight);

    const QString owners = index.data(OwnersTextRole).toString();
    const QString unowned = index.data(UnownedTextRole).toString();
    // The same condition as in sizeHint; if the two differed, this line would lack its room or
    // leave a gap.
    if (!owners.isEmpty() || !unowned.isEmpty()) {
        const QFont small = makeBrandFont(10);
        const QFontMetrics sfm(small);
        y += capfm.descent() + 3 + sfm.ascent();
        x = drawRowSymbol(p, r.left() + padX, y, Symbol::personBadgeKey, 8, BrandColor::highlight());
        QString line = owners;
        // The dot appears only between two parts: "Owner: Ann S." and "2 unowned" become "Owner:
        // Ann S. · 2 unowned", while either alone stands without it.
        if (!unowned.isEmpty()) line += (owners.isEmpty() ? QString() : QStringLiteral(" \u00B7 ")) + unowned;
        drawRowText(p, x + 4, y, line, small, BrandColor::highlight(), textRight);
    }
    p->restore();
}

} // namespace qm
