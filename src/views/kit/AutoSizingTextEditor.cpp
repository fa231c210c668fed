/*
 * Keeps a plain text editor's fixed height in step with its wrapped line count. Text changes and
 * new line limits call refit directly, while a resize defers it; refit takes the height from
 * neededHeight and turns scrolling on when the text passes the upper limit. The size hints use the
 * same height, so layouts and the fixed height agree.
 */
#include "views/kit/AutoSizingTextEditor.h"

#include "views/kit/DeferredFit.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>
#include <cmath>

namespace qm {

AutoSizingTextEditor::AutoSizingTextEditor(const QString& text, const QFont& font, double minHeight, QWidget* parent)
    : QPlainTextEdit(parent), minHeight_(minHeight)
{
    setFont(font);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setViewportMargins(5, 8, 5, 8);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Set before the signal is connected, so the initial text emits no textEdited; the constructor
    // therefore calls refit itself.
    setPlainText(text);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        refit();
        if (!settingText_) Q_EMIT textEdited(toPlainText());
    });
    refit();
}

void AutoSizingTextEditor::setText(const QString& text)
{
    // Setting equal text again would still reset the cursor and the undo history.
    if (text == toPlainText()) return;
    settingText_ = true;
    setPlainText(text);
    settingText_ = false;
}

void AutoSizingTextEditor::setLineLimits(int minLines, int maxLines)
{
    minLines_ = std::max(1, minLines);
    // The lower limit wins a conflict: limits of 3 and 2 give exactly 3 lines.
    maxLines_ = maxLines > 0 ? std::max(minLines_, maxLines) : 0;
    refit();
}

int AutoSizingTextEditor::textLines() const
{
    const QFontMetricsF fm(font());
    // Lines the text takes at the current width (one line when empty).
    int lines = 0;
    const qreal width = std::max<qreal>(1, viewport()->width());
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        QTextLayout* layout = b.layout();
        int count = layout ? layout->lineCount() : 0;
        if (count == 0) {
            // Not laid out yet: estimate from the width.
            const qreal w = fm.horizontalAdvance(b.text());
            // A paragraph 250 wide in a 100 wide viewport counts as 3 lines; an empty one still
            // counts as 1. Word wrapping may need more than this estimate.
            count = std::max(1, int(std::ceil(w / width)));
        }
        lines += count;
    }
    return std::max(1, lines);
}

int AutoSizingTextEditor::neededHeight() const
{
    int lines = std::max(minLines_, textLines());
    if (maxLines_ > 0) lines = std::min(lines, maxLines_);
    // The 16 is the top and bottom viewport margins of 8 each and must change with them. Three
    // lines at a spacing of 17.5 need 53 + 16 = 69.
    const int needed = int(std::ceil(lines * QFontMetricsF(font()).lineSpacing())) + 16;
    return std::max(int(std::ceil(minHeight_)), needed);
}

QSize AutoSizingTextEditor::sizeHint() const { return { QPlainTextEdit::sizeHint().width(), neededHeight() }; }
QSize AutoSizingTextEditor::minimumSizeHint() const { return { 40, neededHeight() }; }

void AutoSizingTextEditor::resizeEvent(QResizeEvent* e)
{
    QPlainTextEdit::resizeEvent(e);
    // A new width may wrap the text anew: the height follows once this
    // resize has been handled.
    requestDeferredFit(this, [this] { refit(); });
}

void AutoSizingTextEditor::refit()
{
    const int h = neededHeight();
    if (minimumHeight() != h || maximumHeight() != h) setFixedHeight(h);
    const bool scrolls = maxLines_ > 0 && textLines() > maxLines_;
    setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Once everything fits, an old scroll offset would keep the first lines hidden.
    if (!scrolls) verticalScrollBar()->setValue(0);
}

} // namespace qm
