#include "views/kit/SystemSymbol.h"

#include "views/kit/SymbolTable.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace qm {
namespace {

Q_LOGGING_CATEGORY(lcSymbols, "com.quillmere.mac.symbols")

// One renderer per icon file, kept for the life of the process (views draw
// on the main thread only).
QSvgRenderer* rendererFor(const QString& name)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    static QSet<QString> reported;
    const QString path = symbolIconPath(name);
    if (path.isEmpty()) {
        if (!name.isEmpty() && !reported.contains(name)) {
            reported.insert(name);
            qCWarning(lcSymbols) << "no icon for symbol" << name;
        }
        return nullptr;
    }
    auto it = renderers.find(path);
    if (it == renderers.end()) {
        auto renderer = std::make_shared<QSvgRenderer>(path);
        if (!renderer->isValid()) {
            qCWarning(lcSymbols) << "icon file does not load:" << path;
            renderer.reset();
        }
        it = renderers.insert(path, renderer);
    }
    return it->get();
}

// The side of the square a symbol takes beside text of `pointSize`.
int symbolSide(double pointSize) { return std::max(1, int(std::ceil(pointSize * 1.3))); }

} // namespace

QImage symbolImage(const QString& name, const QSize& size, const QColor& color)
{
    QSvgRenderer* renderer = rendererFor(name);
    if (!renderer || size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer->render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    // Keep the icon's coverage, take the colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    p.end();
    return image;
}

void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int pixels = std::max(1, int(std::ceil(side * dpr)));
    QImage image = symbolImage(name, QSize(pixels, pixels), color);
    if (image.isNull()) return;
    image.setDevicePixelRatio(dpr);
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

QIcon symbolIcon(const QString& name, const QColor& color, int side)
{
    QIcon icon;
    for (const int scale : { 1, 2 }) {
        QImage image = symbolImage(name, QSize(side * scale, side * scale), color);
        if (image.isNull()) return {};
        image.setDevicePixelRatio(scale);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

SystemSymbol::SystemSymbol(const QString& name, double size, const QColor& color, QWidget* parent)
    : QWidget(parent), name_(name), size_(size), color_(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(symbolReadableName(name_));
}

void SystemSymbol::setName(const QString& name)
{
    if (name == name_) return;
    name_ = name;
    setAccessibleName(symbolReadableName(name_));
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
    const int side = symbolSide(size_);
    return { side, side };
}

void SystemSymbol::paintEvent(QPaintEvent*)
{
    if (name_.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    p.rotate(rotation_);
    p.translate(-centre);
    const int side = symbolSide(size_);
    paintSymbol(p, QRectF(centre.x() - side / 2.0, centre.y() - side / 2.0, side, side), name_, color_);
}

} // namespace qm
