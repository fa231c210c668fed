/*
 * Elides the label's text at paint time to fit the current width, leaving the stored text whole.
 */
#include "views/kit/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace qm {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), mode_(mode)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

QString ElidedLabel::shownText() const
{
    // Line breaks become spaces so that the text can be cut as a single line.
    QString oneLine = text();
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(oneLine, mode_, std::max(0, contentsRect().width()));
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    // Measures a wide letter plus the ellipsis, the least width that still shows something.
    const int oneCharacter = fontMetrics().horizontalAdvance(QStringLiteral("M\u2026"));
    return { oneCharacter + m.left() + m.right(), QLabel::minimumSizeHint().height() };
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawFrame(&p);
    // Resolves left and right for the layout direction, so right-to-left layouts mirror the
    // alignment.
    const int flags = int(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextSingleLine;
    style()->drawItemText(&p, contentsRect(), flags, palette(), isEnabled(), shownText(), foregroundRole());
}

} // namespace qm
