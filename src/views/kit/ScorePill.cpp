/*
 * Turns a stored score into a whole number, its text and its band colour, and paints the result;
 * without a score nothing is drawn.
 */
#include "views/kit/ScorePill.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"

#include <QPainter>
#include <cmath>

namespace qm {

std::optional<qint64> ScorePill::value(const std::optional<double>& stored)
{
    if (!stored || !std::isfinite(*stored)) return std::nullopt;
    // Truncation comes before the bands are applied: 69.9 becomes 69 and takes the middle colour.
    const double t = std::trunc(*stored);
    // Casting a double outside the qint64 range is undefined; 9.2e18 lies just below the limit of
    // about 9.22e18.
    if (t >= 9.2e18 || t <= -9.2e18) return std::nullopt;
    return qint64(t);
}

QString ScorePill::text(const std::optional<qint64>& score) { return score ? QString::number(*score) : QString(); }

QColor ScorePill::color(qint64 score, bool selected)
{
    if (selected) return Qt::white;
    if (score >= 70) return BrandColor::accent();
    if (score >= 40) return BrandColor::pending();
    return BrandColor::inactive();
}

void ScorePill::paint(QPainter& painter, const QRect& rect, const std::optional<qint64>& score, bool selected)
{
    if (!score) return;
    static const QFont font = [] {
        QFont f = makeBrandFont(14, BrandWeight::Semibold);
        f.setStyleHint(QFont::SansSerif);
        return f;
    }();
    painter.save();
    painter.setFont(font);
    painter.setPen(color(*score, selected));
    painter.drawText(rect, Qt::AlignRight | Qt::AlignVCenter, text(score));
    painter.restore();
}

} // namespace qm
