// Plain text that wraps to the widget's width and stops at a number of lines:
// a longer text ends its last line with an ellipsis. Its height follows its
// width (height for width), so it is worked out whenever the layout gives it
// a width.
#pragma once

#include <QColor>
#include <QWidget>

namespace qm {

class LineLimitedText : public QWidget {
    Q_OBJECT
public:
    LineLimitedText(int maxLines, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    // The lines shown at the present width, the last one elided when the
    // text goes on beyond it.
    QStringList shownLines() const { return shownLinesFor(width()); }
    bool isTruncated() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QStringList shownLinesFor(int width) const;
    int maxLines_;
    QColor color_;
    QString text_;
};

} // namespace qm
