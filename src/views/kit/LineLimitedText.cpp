/*
 * Wraps plain text with a QTextLayout and paints it line by line, up to a fixed number of lines.
 * shownLinesFor() does the wrapping and cutting; height, painting and the truncation test all work
 * from its result, so they agree at a given width. Nothing is cached: each call lays the text out
 * again from the present text and font. maxLines must be at least 1, since cutting rewrites the
 * last line collected.
 */
#include "views/kit/LineLimitedText.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace qm {

LineLimitedText::LineLimitedText(int maxLines, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), maxLines_(maxLines), color_(color)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LineLimitedText::setText(const QString& text)
{
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    // The height depends on the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QStringList LineLimitedText::shownLinesFor(int width) const
{
    if (text_.isEmpty() || width <= 0) return {};
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int lastStart = 0;
    bool more = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // One line beyond the limit is made only to learn that text remains: with a limit of 2,
        // the third valid line sets more while lastStart still marks the second.
        if (lines.size() == maxLines_) {
            more = true;
            break;
        }
        lastStart = line.textStart();
        lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (more) {
        // The last line shown carries the rest of the text, cut to fit with
        // an ellipsis.
        QString rest = text_.mid(lastStart);
        rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines.last() = fontMetrics().elidedText(rest.trimmed(), Qt::ElideRight, width);
    }
    return lines;
}

bool LineLimitedText::isTruncated() const
{
    const QStringList lines = shownLines();
    // An ellipsis that the text itself ends with is no cut: "Wait…" shown whole on the last line
    // is also the end of text_, so this gives false.
    return lines.size() == maxLines_ && lines.last().endsWith(QChar(0x2026))
           && !text_.trimmed().endsWith(lines.last());
}

int LineLimitedText::heightForWidth(int width) const
{
    // An empty text still takes the height of one line.
    const qsizetype lines = std::max<qsizetype>(1, shownLinesFor(width).size());
    return int(lines) * fontMetrics().lineSpacing();
}

QSize LineLimitedText::sizeHint() const
{
    const int width = std::max(this->width(), 200);
    return { width, heightForWidth(width) };
}

QSize LineLimitedText::minimumSizeHint() const { return { 0, fontMetrics().lineSpacing() }; }

void LineLimitedText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(color_);
    const int step = fontMetrics().lineSpacing();
    int y = 0;
    for (const QString& line : shownLines()) {
        p.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += step;
    }
}

} // namespace qm
