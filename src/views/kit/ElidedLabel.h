// A one-line plain-text label that cuts its text to the width it is given
// (at the end, or in the middle for a path) when it paints. Its text and
// size hint stay the full text's whatever its width, so being laid out never
// changes what it asks of the layout. Assistive technology reads the full
// text.
#pragma once

#include <QLabel>

namespace qm {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    // The text as painted at the current width.
    QString shownText() const;

    // As narrow as one character and its ellipsis; as high as one line.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Qt::TextElideMode mode_;
};

} // namespace qm
