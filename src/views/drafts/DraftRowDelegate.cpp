/*
 * Measures and draws one row of a draft list from the record in the model and two callbacks, one
 * giving a row's section header, the other telling whether the row is selected. sizeHint and paint
 * ask the same header callback, so the strip added to the height is the strip paint takes off the
 * top. Painting goes from the header to the highlight, the icon and the date, and the text lines
 * then share the width the date has left.
 */
#include "views/drafts/DraftRowDelegate.h"

#include "model/Contact.h"
#include "model/FollowUpDraft.h"
#include "views/kit/DateText.h"
#include "views/drafts/DraftListRules.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/LiveListModel.h"
#include "views/kit/SystemSymbol.h"

#include <QPainter>
#include <QPainterPath>

namespace qm {

DraftRowDelegate::DraftRowDelegate(HeaderOf header, IsSelected selected, QObject* parent)
    : QStyledItemDelegate(parent), header_(std::move(header)), selected_(std::move(selected))
{
}

QSize DraftRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A row with a header is 64 + 30 = 94 pixels high, one without is 64. paint moves its content
    // down by the same headerHeight, so the two must change together.
    const int h = rowHeight + (header_(index.row()) ? headerHeight : 0);
    return { option.rect.width() > 0 ? option.rect.width() : 300, h };
}

void DraftRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // static_cast checks nothing here, so the delegate fits only a model whose records are
    // FollowUpDrafts. The null check comes before save(), so leaving early skips no restore().
    auto* draft = static_cast<FollowUpDraft*>(static_cast<Record*>(index.data(LiveListModel::RecordRole).value<void*>()));
    if (!draft) return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QRect r = option.rect;
    if (const auto header = header_(index.row())) {
        // The header text gets 30 - 16 = 14 pixels, from 12 to 26 below the top, which leaves 4
        // above the row's body.
        QRect hr(r.left() + 16, r.top() + 12, r.width() - 32, headerHeight - 16);
        QFont f = makeBrandFont(11, BrandWeight::Semibold);
        p->setFont(f);
        p->setPen(header->color);
        paintSymbol(*p, QRectF(hr.left(), hr.top(), 12, hr.height()), header->icon, header->color);
        p->drawText(hr.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, header->text);
        // From here r is the 64-pixel body, so neither the highlight nor the text covers the
        // header.
        r.setTop(r.top() + headerHeight);
    }
    const bool selected = selected_(index.row());
    const QColor ink = BrandColor::textPrimary();
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(r.adjusted(4, 0, -4, 0)), 6, 6);
        p->fillPath(path, withOpacity(BrandColor::accent(), 0.08));
    }
    const QRect inner = r.adjusted(16, 12, -16, -12);
    // Envelope.
    paintSymbol(*p, QRectF(inner.left() + 3, inner.top() + inner.height() / 2.0 - 6, 12, 12),
                Symbol::envelopeFill, selected ? withOpacity(BrandColor::accent(), 0.8) : BrandColor::accent());
    // Date at the right.
    const QString date = abbreviatedDateText(draft->generatedAt());
    // The font is set before measuring, because fontMetrics() answers for the painter's current
    // font.
    p->setFont(BrandFont::caption());
    const int dateWidth = p->fontMetrics().horizontalAdvance(date);
    p->setPen(selected ? withOpacity(ink, 0.5) : BrandColor::textTertiary());
    p->drawText(QRect(inner.right() - dateWidth, inner.top(), dateWidth, inner.height()),
                Qt::AlignRight | Qt::AlignVCenter, date);

    int x = inner.left() + 30;
    const int right = inner.right() - dateWidth - 12;
    int y = inner.top();
    // Draws one piece of text at the current y and moves "at" past it, so the next piece follows
    // on the same line. The max with 0 keeps the width from going negative once earlier pieces
    // have used up the line.
    auto line = [&](const QString& text, const QFont& font, const QColor& color, int& at, int lineHeight) {
        p->setFont(font);
        p->setPen(color);
        const QString shown = p->fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, right - at));
        p->drawText(QRect(at, y, std::max(0, right - at), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, shown);
        at += p->fontMetrics().horizontalAdvance(shown);
    };
    const Contact* contact = draft->contact();
    // With a contact the three lines start 12, 31 and 47 pixels below the body's top, and the
    // owner line ends at 60, above the divider at 63. Without one the subject moves up to 12.
    if (contact) {
        int at = x;
        line(contact->fullName(), BrandFont::bodyEmphasis(), ink, at, 18);
        at += 4;
        line(QStringLiteral("\u00B7"), option.font, selected ? withOpacity(ink, 0.5) : BrandColor::textTertiary(), at, 18);
        at += 4;
        line(contact->displayCompany(), BrandFont::caption(), selected ? withOpacity(ink, 0.7) : BrandColor::textSecondary(),
             at, 18);
        y += 19;
    }
    {
        int at = x;
        line(draft->subject(), BrandFont::caption(), selected ? withOpacity(ink, 0.7) : BrandColor::textSecondary(), at,
             16);
        y += 16;
    }
    if (const auto owner = DraftListRules::ownerText(contact ? contact->ownedBy() : std::nullopt)) {
        const QColor colour = selected ? withOpacity(ink, 0.6) : BrandColor::highlight();
        paintSymbol(*p, QRectF(x, y + 2.5, 8, 8), Symbol::personBadgeKey, colour);
        int at = x + 11;
        line(*owner, makeBrandFont(10), colour, at, 13);
    }
    // The divider under the row.
    p->setPen(BrandColor::border());
    p->drawLine(r.left() + 16, r.bottom(), r.right(), r.bottom());
    p->restore();
}

} // namespace qm
