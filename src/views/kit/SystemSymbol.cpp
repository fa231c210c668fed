#include "views/kit/SystemSymbol.h"

#include "views/kit/BrandFont.h"

#include <QHash>
#include <QPainter>

namespace qm {

QString symbolGlyph(const QString& name)
{
    static const QHash<QString, QString> glyphs{
        { QStringLiteral("chart.bar.fill"), QStringLiteral("\u2590") },
        { QStringLiteral("person.2.fill"), QStringLiteral("\u263B") },
        { QStringLiteral("person.fill"), QStringLiteral("\u263B") },
        { QStringLiteral("building.2.fill"), QStringLiteral("\u2302") },
        { QStringLiteral("target"), QStringLiteral("\u25CE") },
        { QStringLiteral("envelope.fill"), QStringLiteral("\u2709") },
        { QStringLiteral("magnifyingglass"), QStringLiteral("\u26B2") },
        { QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("\u21BB") },
        { QStringLiteral("iphone"), QStringLiteral("\u25AF") },
        { QStringLiteral("chart.pie.fill"), QStringLiteral("\u25D4") },
        { QStringLiteral("chevron.right"), QStringLiteral("\u203A") },
        { QStringLiteral("archivebox"), QStringLiteral("\u229F") },
        { QStringLiteral("gearshape"), QStringLiteral("\u2699") },
        { QStringLiteral("qrcode"), QStringLiteral("\u25A6") },
        { QStringLiteral("square.and.arrow.down"), QStringLiteral("\u2193") },
        { QStringLiteral("square.and.arrow.up"), QStringLiteral("\u2191") },
        { QStringLiteral("calendar.badge.plus"), QStringLiteral("\u229E") },
        { QStringLiteral("trash"), QStringLiteral("\u2716") },
        { QStringLiteral("tray.and.arrow.up"), QStringLiteral("\u21E7") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("\u2714") },
        { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("\u26A0") },
        { QStringLiteral("iphone.and.arrow.forward"), QStringLiteral("\u25AF\u2192") },
        { QStringLiteral("sparkles"), QStringLiteral("\u2726") },
        { QStringLiteral("plus"), QStringLiteral("+") },
    };
    return glyphs.value(name, QStringLiteral("\u2022"));
}

SystemSymbol::SystemSymbol(const QString& name, double size, const QColor& color, QWidget* parent)
    : QWidget(parent), name_(name), size_(size), color_(color)
{
    setFont(makeBrandFont(size));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SystemSymbol::setName(const QString& name)
{
    name_ = name;
    updateGeometry();
    update();
}

void SystemSymbol::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void SystemSymbol::setRotation(double degrees)
{
    rotation_ = degrees;
    update();
}

QSize SystemSymbol::sizeHint() const
{
    const QFontMetrics fm(font());
    const int side = std::max(fm.horizontalAdvance(symbolGlyph(name_)), fm.height());
    return { side, fm.height() };
}

void SystemSymbol::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(rect().center());
    p.rotate(rotation_);
    p.translate(-rect().center());
    p.setPen(color_);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, symbolGlyph(name_));
}

} // namespace qm
