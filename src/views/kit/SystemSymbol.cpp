/*
 * Renders SVG symbols in a chosen colour. symbolImage is the core: it takes a cached renderer,
 * draws the icon and replaces its colour. paintSymbol and the icon builders choose pixel sizes for
 * it, and the widget paints through paintSymbol. A symbol with no usable icon file gives a null
 * image, which the callers turn into no drawing or an empty icon.
 */
#include "views/kit/SystemSymbol.h"

#include "views/kit/SymbolTable.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace qm {
namespace {

Q_LOGGING_CATEGORY(lcSymbols, "com.quillmere.mac.symbols")

// One renderer per icon file, kept for the life of the process (views draw
// on the main thread only).
QSvgRenderer* rendererFor(Symbol symbol)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    const QString path = symbolIconPath(symbol);
    if (path.isEmpty()) return nullptr;
    auto it = renderers.find(path);
    if (it == renderers.end()) {
        auto renderer = std::make_shared<QSvgRenderer>(path);
        if (!renderer->isValid()) {
            qCWarning(lcSymbols) << "icon file does not load:" << path;
            // A failed load is cached as a null pointer, so the file is not tried again and the
            // warning appears once per path.
            renderer.reset();
        }
        it = renderers.insert(path, renderer);
    }
    // The cache keeps ownership; callers only borrow the pointer. Symbols that name the same file,
    // such as envelope and envelopeFill, share one renderer.
    return it->get();
}

// The side of the square a symbol takes beside text of `pointSize`.
int symbolSide(double pointSize) { return std::max(1, int(std::ceil(pointSize * 1.3))); }

} // namespace

QImage symbolImage(Symbol symbol, const QSize& size, const QColor& color)
{
    QSvgRenderer* renderer = rendererFor(symbol);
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

void paintSymbol(QPainter& painter, const QRectF& rect, Symbol symbol, const QColor& color)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up so the image has at least as many pixels as the target: a side of 17 at a ratio
    // of 1.5 is 25.5, so 26 pixels are rendered and drawn into 17 units.
    const int pixels = std::max(1, int(std::ceil(side * dpr)));
    QImage image = symbolImage(symbol, QSize(pixels, pixels), color);
    if (image.isNull()) return;
    image.setDevicePixelRatio(dpr);
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

namespace {

QIcon iconOf(Symbol symbol, const QColor& color, int side, bool keptWhenDisabled)
{
    QIcon icon;
    // One pixmap for normal and one for double-density screens: a side of 16 gives 16 and 32
    // pixels, both marked to show at 16.
    for (const int scale : { 1, 2 }) {
        QImage image = symbolImage(symbol, QSize(side * scale, side * scale), color);
        if (image.isNull()) return {};
        image.setDevicePixelRatio(scale);
        const QPixmap pixmap = QPixmap::fromImage(image);
        icon.addPixmap(pixmap);
        // With a pixmap of its own for the disabled mode, the icon has no need to derive a greyed
        // one.
        if (keptWhenDisabled) icon.addPixmap(pixmap, QIcon::Disabled);
    }
    return icon;
}

} // namespace

QIcon symbolIcon(Symbol symbol, const QColor& color, int side) { return iconOf(symbol, color, side, false); }

QIcon symbolIconKeptWhenDisabled(Symbol symbol, const QColor& color, int side)
{
    return iconOf(symbol, color, side, true);
}

SystemSymbol::SystemSymbol(Symbol symbol, double size, const QColor& color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), size_(size), color_(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(symbolReadableName(symbol_));
}

void SystemSymbol::setSymbol(Symbol symbol)
{
    if (symbol == symbol_) return;
    symbol_ = symbol;
    // The accessible name follows the symbol, or assistive technology would go on reading the old
    // one.
    setAccessibleName(symbolReadableName(symbol_));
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
    // The side is 1.3 times the point size, rounded up: 13 points give 16.9, so 17. Painting uses
    // the same figure, and rotation does not change it.
    const int side = symbolSide(size_);
    return { side, side };
}

void SystemSymbol::paintEvent(QPaintEvent*)
{
    if (symbol_ == Symbol::None) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The painter applies these to a point in reverse order: the centre moves to the origin, the
    // turn happens there, then the centre moves back. Without the two shifts the symbol would
    // swing about the widget's top-left corner.
    p.translate(centre);
    p.rotate(rotation_);
    p.translate(-centre);
    const int side = symbolSide(size_);
    paintSymbol(p, QRectF(centre.x() - side / 2.0, centre.y() - side / 2.0, side, side), symbol_, color_);
}

} // namespace qm
