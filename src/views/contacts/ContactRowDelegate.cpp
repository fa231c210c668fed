/*
 * Draws a contact row straight onto the painter, without child widgets. The layout runs from the
 * right edge inwards: star, score pill, status strip, each placed against the one before, and the
 * identity column takes the width that is left. ContactRowText supplies the texts and slots, while
 * the two callbacks given to the constructor say whether the contact is selected and has a draft.
 */
#include "views/contacts/ContactRowDelegate.h"

#include "views/contacts/ContactRowText.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/LiveListModel.h"
#include "views/kit/ScorePill.h"
#include "views/kit/SystemSymbol.h"
#include "model/Contact.h"

#include <QPainter>

namespace qm {

namespace {

// The strip holds five slots of 16 with gaps of 2: 5 * 16 + 4 * 2 = 88. A sixth slot or another
// slot size needs a new stripWidth.
constexpr int padH = 16, padV = 12, columnGap = 12, stripWidth = 88, slot = 16;

// Centres a square symbol in r. QRect::center() is a whole pixel index, and the added 0.5 moves to
// the middle of that pixel: a 16 wide slot from 0 with size 12 has its centre at 7 and a box from
// 1.5 to 13.5.
void drawSymbol(QPainter& p, const QRect& r, Symbol name, double size, const QColor& color)
{
    const QRectF box(r.center().x() - size / 2 + 0.5, r.center().y() - size / 2 + 0.5, size, size);
    paintSymbol(p, box, name, color);
}

// The void pointer is turned back into a Record first and only then into a Contact, as the two
// addresses need not be equal. Nothing checks the type, so the model must hold contacts. An index
// without a record gives null.
Contact* contactOf(const QModelIndex& index)
{
    return static_cast<Contact*>(static_cast<Record*>(index.data(LiveListModel::RecordRole).value<void*>()));
}

} // namespace

ContactRowDelegate::ContactRowDelegate(ContactTest isSelected, ContactTest hasDraft, QObject* parent)
    : QStyledItemDelegate(parent), isSelected_(std::move(isSelected)), hasDraft_(std::move(hasDraft))
{
}

// QRect::right() is the last pixel inside the row, hence the + 1. A row 360 wide from 0 has
// right() 359, so the star starts at 328, ends at 343 and leaves the 16 pixels of padding. The
// rectangle takes the full row height; paint() uses it too, so drawing and hit testing agree.
QRect ContactRowDelegate::starRect(const QRect& row)
{
    return QRect(row.right() - padH - 16 + 1, row.top(), 16, row.height());
}

// The height is the same for every row. The 360 stands in while the option has no width yet.
QSize ContactRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return { option.rect.width() > 0 ? option.rect.width() : 360, rowHeight };
}

void ContactRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Contact* c = contactOf(index);
    // Returns before save(), so that save() and restore() stay paired.
    if (!c) return;
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect row = option.rect;
    // Selection comes from the callback, not from the option's state flags; an empty callback
    // means not selected.
    const bool selected = isSelected_ && isSelected_(*c);

    // Selection mark and tint behind the row.
    if (selected) {
        // The bar is 3 wide and the tint starts where it ends, so the translucent colour does not
        // lie over the bar.
        const QRect back = row.adjusted(4, 0, -4, 0);
        p.setPen(Qt::NoPen);
        p.setBrush(BrandColor::accent());
        p.drawRoundedRect(QRectF(back.left(), back.top() + 6, 3, back.height() - 12), 2, 2);
        p.setBrush(withOpacity(BrandColor::accent(), 0.08));
        p.drawRoundedRect(QRectF(back.left() + 3, back.top(), back.width() - 3, back.height()), 6, 6);
    }

    // From the right: favourite star, score, status strip.
    const QRect star = starRect(row);
    drawSymbol(p, star, c->isFavorite() ? Symbol::starFill : Symbol::star, 10,
               c->isFavorite() ? BrandColor::warning() : withOpacity(BrandColor::textSecondary(), 0.5));
    const QRect score(star.left() - columnGap - ScorePill::width, row.top(), ScorePill::width, row.height());
    ScorePill::paint(p, score, ScorePill::value(c->overallScore()), selected);
    const QRect strip(score.left() - columnGap - stripWidth, row.top() + (row.height() - slot) / 2, stripWidth, slot);
    const QList<RowStatusSlot> slots = ContactRowText::statusSlots(*c, hasDraft_ && hasDraft_(*c));
    for (int i = 0; i < slots.size(); ++i) {
        // A hidden slot is skipped but keeps its place, since the position follows from i. Each
        // kind of mark so lines up down the list.
        if (!slots[i].visible) continue;
        drawSymbol(p, QRect(strip.left() + i * (slot + 2), strip.top(), slot, slot), slots[i].symbol, 12,
                   slots[i].color);
    }

    // Identity column.
    const int left = row.left() + padH;
    // What the strip leaves, less a gap of 4, but at least 160 however narrow the row is.
    const int width = std::max(160, strip.left() - 4 - left);
    int y = row.top() + padV;
    const QFont& nameFont = BrandFont::bodyEmphasis();
    const QFontMetrics nfm(nameFont);
    const std::optional<int> stars = ContactRowText::filledStars(*c);
    // Five stars at a step of 11 and a gap of 6 take 61 pixels. They come off before the name is
    // elided, so a long name shortens and the stars still follow it: of 160, 99 remain for the
    // name.
    const int starsWidth = stars ? 5 * 11 + 6 : 0;
    const QString name = nfm.elidedText(c->fullName(), Qt::ElideRight, std::max(0, width - starsWidth));
    p.setFont(nameFont);
    p.setPen(BrandColor::textPrimary());
    p.drawText(QRect(left, y, width, nfm.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (stars) {
        int x = left + nfm.horizontalAdvance(name) + 6;
        for (int i = 1; i <= 5; ++i, x += 11)
            drawSymbol(p, QRect(x, y, 10, nfm.height()), i <= *stars ? Symbol::starFill : Symbol::star,
                       10, i <= *stars ? BrandColor::warning() : BrandColor::border());
    }
    y += nfm.height() + 3;

    const QFont& lineFont = BrandFont::caption();
    const QFontMetrics lfm(lineFont);
    p.setFont(lineFont);
    p.setPen(selected ? withOpacity(BrandColor::textPrimary(), 0.7) : BrandColor::textSecondary());
    p.drawText(QRect(left, y, width, lfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               lfm.elidedText(ContactRowText::companyLine(*c), Qt::ElideRight, width));
    y += lfm.height() + 3;

    // The text may be empty, and then only the symbol appears. It starts at 14, past the symbol's
    // 10 and a gap of 4.
    if (const auto owner = ContactRowText::ownerLine(*c)) {
        const QFont ownerFont = makeBrandFont(10);
        const QFontMetrics ofm(ownerFont);
        drawSymbol(p, QRect(left, y, 10, ofm.height()), Symbol::personBadgeKey, 8, owner->color);
        p.setFont(ownerFont);
        p.setPen(owner->color);
        p.drawText(QRect(left + 14, y, width - 14, ofm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   ofm.elidedText(owner->text, Qt::ElideRight, width - 14));
    }

    // The divider below the row, indented 16 points.
    p.setPen(QPen(BrandColor::border(), 1));
    p.drawLine(row.left() + 16, row.bottom(), row.right(), row.bottom());
    p.restore();
}

} // namespace qm
