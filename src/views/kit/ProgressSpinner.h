// A spinning progress indicator: a ring with a brighter quarter that turns
// while the indicator is shown, for work of unknown length. Assistive
// technology reads it as a busy progress indicator under its accessible
// name. The timer runs only while the indicator is visible.
#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace qm {

class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    // `side` in pixels: 16 for the small indicator of a status row, 32 for
    // the large one that stands alone.
    ProgressSpinner(int side, const QColor& color, QWidget* parent = nullptr);

    bool isSpinning() const;
    int step() const { return step_; }
    QColor color() const { return color_; }

    QSize sizeHint() const override { return { side_, side_ }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int side_;
    QColor color_;
    int step_ = 0;
    QTimer* timer_;
};

} // namespace qm
