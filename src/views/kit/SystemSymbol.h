// The symbols the views name (by their system symbol names) drawn as glyphs
// of the installed system font, and a small widget that paints one.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace qm {

// The glyph standing in for a symbol name; a bullet for names not known.
QString symbolGlyph(const QString& name);

class SystemSymbol : public QWidget {
    Q_OBJECT
public:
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
