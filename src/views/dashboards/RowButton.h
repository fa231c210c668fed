// A plain button without bezel or background whose look is its children or
// its own painting: the clickable rows and links of the dashboards. Return
// clicks it like a mouse click; children keep their own text colours.
#pragma once

#include <QAbstractButton>

namespace qm {

class RowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RowButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override {}
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace qm
