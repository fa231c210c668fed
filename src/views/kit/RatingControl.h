// A rating of one to five stars that the user sets: a click on a star or,
// while it has the focus, the keyboard (Left and Right, or - and +, step it;
// 1 to 5 choose). Filled stars are amber, the others outlined; disabled, it
// only shows the rating. Assistive technology sees a slider named "Rating"
// (or the accessible name given) whose value reads "4 of 5 stars" and can be
// set.
#pragma once

#include <QWidget>
#include <optional>

namespace qm {

class RatingControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximum = 5;

    explicit RatingControl(double starSize, QWidget* parent = nullptr);

    std::optional<int> rating() const { return rating_; }
    // Shows a stored rating; reports nothing.
    void setRating(std::optional<int> stars);
    // The user's choice (clamped to 1…5): shown and reported, when enabled.
    void choose(int stars);

    // "4 of 5 stars", or "No rating".
    static QString valueText(std::optional<int> stars);
    // The star under a point, 1…5, or 0; where star n is drawn.
    int starAt(const QPoint& point) const;
    QRectF starRect(int star) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void chosen(int stars);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    double starSize_;
    std::optional<int> rating_;
};

} // namespace qm
