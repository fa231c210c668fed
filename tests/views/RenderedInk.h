// Reading what a widget looks like on screen: its area cut from a grab of its
// window (so every ancestor's style takes part), the colour its text or
// symbol is drawn in, and where that ink begins and ends.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <optional>

namespace qmtest {

// The widget's area as its window draws it.
inline QImage renderedArea(QWidget* w)
{
    QWidget* top = w->window();
    const QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
    return top->grab(r).toImage(); // the tests draw at one pixel per point
}

inline int colourDistance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The commonest colour of the image: what the ink stands on.
inline QColor backgroundOf(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// The colour of the ink: the pixel farthest from the background (the middle
// of a glyph's stem, which antialiasing leaves in the full colour).
inline QColor inkColour(const QImage& image)
{
    const QColor background = backgroundOf(image);
    QColor ink = background;
    int farthest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = colourDistance(c, background);
            if (d > farthest) {
                farthest = d;
                ink = c;
            }
        }
    return ink;
}

// A colour with some opacity as it shows over a background.
inline QColor over(const QColor& c, const QColor& background)
{
    const double a = c.alphaF();
    return QColor::fromRgbF(c.redF() * a + background.redF() * (1 - a), c.greenF() * a + background.greenF() * (1 - a),
                            c.blueF() * a + background.blueF() * (1 - a));
}

// The first and last columns, between `from` and `to` (excluded), holding a
// pixel farther than `threshold` from `fill` in the middle third of the
// rows (clear of a capsule's rounded ends): where the drawn content starts
// and ends. None when there is none.
struct InkSpan {
    int first;
    int last;
};
inline std::optional<InkSpan> inkColumns(const QImage& image, const QColor& fill, int from, int to, int threshold = 150)
{
    std::optional<InkSpan> span;
    for (int x = from; x < to; ++x)
        for (int y = image.height() / 3; y < image.height() - image.height() / 3; ++y)
            if (colourDistance(image.pixelColor(x, y), fill) > threshold) {
                if (!span) span = InkSpan{ x, x };
                span->last = x;
                break;
            }
    return span;
}

} // namespace qmtest
