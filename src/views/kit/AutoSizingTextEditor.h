// A multi-line editor that grows with its text instead of scrolling: its
// height is the larger of minHeight and what its text needs at the current
// width (a single line when empty) plus 8 points above and below. Line
// limits keep it at least and at most so many lines high; past the upper
// limit it scrolls. It draws no border or background; callers add them.
#pragma once

#include <QPlainTextEdit>

namespace qm {

class AutoSizingTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    AutoSizingTextEditor(const QString& text, const QFont& font, double minHeight, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    // Replaces the text without echoing it back through textEdited.
    void setText(const QString& text);
    double minHeight() const { return minHeight_; }
    // At least `minLines` lines high, and at most `maxLines` (0: no upper
    // limit), then it scrolls.
    void setLineLimits(int minLines, int maxLines);
    // The height the editor takes for its current text and width.
    int neededHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Every change the user types, with the whole new text.
    void textEdited(const QString& text);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void refit();
    int textLines() const;

    double minHeight_;
    int minLines_ = 1;
    int maxLines_ = 0;
    bool settingText_ = false;
};

} // namespace qm
