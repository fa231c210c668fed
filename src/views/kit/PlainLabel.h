// Labels that always show their text as plain text (never as rich text),
// in a brand font and colour.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

namespace qm {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
void setLabelColor(QLabel* label, const QColor& color);
// A tooltip that shows its text as plain text, whatever markup it holds.
QString plainToolTip(const QString& text);
// Shows text in the label (set only when it changes), hiding the label while
// the text is empty.
void setShownText(QLabel* label, const QString& text);

} // namespace qm
