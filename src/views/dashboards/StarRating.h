// Five stars, the first n filled ("D97706") and the rest outlined
// ("E5DFD8"), or an em dash when there is no rating to show.
#pragma once

#include <QWidget>

class QLabel;

namespace qm {

class SystemSymbol;

class StarRating : public QWidget {
    Q_OBJECT
public:
    StarRating(double starSize, QWidget* parent = nullptr);
    // filled stars (clamped to 0..5); nothing shows the dash.
    void setFilled(std::optional<int> filled);
    std::optional<int> filled() const { return filled_; }

private:
    QList<SystemSymbol*> stars_;
    QLabel* dash_;
    QWidget* starRow_;
    std::optional<int> filled_;
};

} // namespace qm
