// The small score label of list rows: the score as a whole number, coloured
// by band (70 and above, 40 and above, below 40), white on a selected row; an
// empty slot of the same width without a score, so the column stays aligned.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <optional>

class QPainter;

namespace qm {

struct ScorePill {
    static constexpr int width = 32;

    // A stored score as shown: truncated toward zero; none for no score or
    // one that is not a finite number within the 64-bit range.
    static std::optional<qint64> value(const std::optional<double>& stored);
    static QString text(const std::optional<qint64>& score);
    static QColor color(qint64 score, bool selected);
    // Paints the pill right-aligned in rect.
    static void paint(QPainter& painter, const QRect& rect, const std::optional<qint64>& score, bool selected);
};

} // namespace qm
