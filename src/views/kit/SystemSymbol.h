// Symbols named by their system-symbol names, drawn from the kit's SVG icons
// tinted to a colour: a small widget that shows one, and the painting and
// icon helpers for controls that draw a symbol themselves.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QWidget>

class QPainter;

namespace qm {

// The symbol rendered into an image of `size` device pixels, tinted to
// `color`; a null image for a name the symbol table does not hold.
QImage symbolImage(const QString& name, const QSize& size, const QColor& color);

// Paints the symbol centred in `rect` (a square of the shorter side), tinted
// to `color`, sharp at the painter's device pixel ratio. Paints nothing for a
// name the symbol table does not hold.
void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);

// The symbol as an icon for menus and tool buttons.
QIcon symbolIcon(const QString& name, const QColor& color, int side = 16);

class SystemSymbol : public QWidget {
    Q_OBJECT
public:
    // `size` is the point size of the text the symbol stands beside.
    SystemSymbol(const QString& name, double size, const QColor& color, QWidget* parent = nullptr);

    QString name() const { return name_; }
    QColor color() const { return color_; }
    void setName(const QString& name);
    void setColor(const QColor& color);
    // Degrees clockwise about the centre.
    void setRotation(double degrees);
    double rotation() const { return rotation_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
    double size_;
    QColor color_;
    double rotation_ = 0;
};

} // namespace qm
