// An indeterminate progress indicator shown as the icon of a button: a ring
// with a gap that turns while its owner is busy ("Regenerating…",
// "Generating…"). Stopping leaves the icon to the owner.
#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPointer>

class QAbstractButton;
class QPainter;
class QRectF;
class QTimer;

namespace qm {

class SpinningIcon : public QObject {
    Q_OBJECT
public:
    static constexpr int steps = 12;
    static constexpr int stepMsec = 80;

    SpinningIcon(QAbstractButton* button, const QColor& color, int side);

    void start();
    void stop();
    bool isSpinning() const;
    int step() const { return step_; }

    // The ring turned by `step` twelfths of a turn.
    static QIcon frame(int step, const QColor& color, int side);
    // Paints that ring in `rect` (a square).
    static void paintRing(QPainter& painter, const QRectF& rect, int step, const QColor& color);

private:
    void advance();
    QPointer<QAbstractButton> button_;
    QColor color_;
    int side_;
    int step_ = 0;
    QTimer* timer_;
};

} // namespace qm
