// A short text on a capsule (rounded ends, corner radius half its height):
// padded left and right and above and below, filled, optionally outlined
// one point inside the capsule. The text is plain text, centred.
#pragma once

#include <QColor>
#include <QLabel>

namespace qm {

class CapsuleBadge : public QLabel {
    Q_OBJECT
public:
    CapsuleBadge(const QFont& font, int paddingH, int paddingV, QWidget* parent = nullptr);

    // Text colour, fill and outline; a transparent fill or outline draws none.
    void setColors(const QColor& text, const QColor& fill, const QColor& outline = Qt::transparent);
    QColor textColor() const { return text_; }
    QColor fillColor() const { return fill_; }
    QColor outlineColor() const { return outline_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor text_;
    QColor fill_ = Qt::transparent;
    QColor outline_ = Qt::transparent;
};

} // namespace qm
