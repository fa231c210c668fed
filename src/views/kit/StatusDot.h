// A small filled circle in one colour: the state dot of the status pill, the
// pairing footer and the sidebar rows.
#pragma once

#include <QColor>
#include <QWidget>

namespace qm {

class StatusDot : public QWidget {
public:
    StatusDot(int diameter, const QColor& color, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

} // namespace qm
