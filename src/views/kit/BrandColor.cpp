/*
 * Supplies the palette's shared colours and a helper that derives translucent ones. Each accessor
 * holds its colour in a function-local static, so it can be used during the start-up of other
 * static objects, and its initialisation is thread-safe. The returned references stay valid until
 * static objects are destroyed at exit.
 */
#include "views/kit/BrandColor.h"

#include "views/kit/ColorHex.h"

namespace qm {

const QColor& BrandColor::accent()
{
    static const QColor c = colorFromHex(QStringLiteral("2D5F3F"));
    return c;
}

const QColor& BrandColor::textPrimary()
{
    static const QColor c = colorFromHex(QStringLiteral("1F2937"));
    return c;
}

const QColor& BrandColor::fillMuted()
{
    static const QColor c = colorFromHex(QStringLiteral("EDE8E3"));
    return c;
}

const QColor& BrandColor::fillSecondary()
{
    static const QColor c = colorFromHex(QStringLiteral("D4C5B9"));
    return c;
}

const QColor& BrandColor::iconMuted()
{
    static const QColor c = colorFromHex(QStringLiteral("B8A89A"));
    return c;
}

const QColor& BrandColor::textSecondary()
{
    static const QColor c = colorFromHex(QStringLiteral("4B5563"));
    return c;
}

const QColor& BrandColor::textTertiary()
{
    static const QColor c = colorFromHex(QStringLiteral("6B6660"));
    return c;
}

const QColor& BrandColor::danger()
{
    static const QColor c = colorFromHex(QStringLiteral("8B2635"));
    return c;
}

const QColor& BrandColor::warning()
{
    static const QColor c = colorFromHex(QStringLiteral("D97706"));
    return c;
}

const QColor& BrandColor::highlight()
{
    static const QColor c = colorFromHex(QStringLiteral("D4953D"));
    return c;
}

const QColor& BrandColor::paneBackground()
{
    static const QColor c = colorFromHex(QStringLiteral("F5F2EE"));
    return c;
}

const QColor& BrandColor::surface()
{
    static const QColor c = colorFromHex(QStringLiteral("FFFFFF"));
    return c;
}

// Has the same value as fillMuted but is a separate token, so either can change without the other.
const QColor& BrandColor::tileFill()
{
    static const QColor c = colorFromHex(QStringLiteral("EDE8E3"));
    return c;
}

const QColor& BrandColor::border()
{
    static const QColor c = colorFromHex(QStringLiteral("E5DFD8"));
    return c;
}

const QColor& BrandColor::pending()
{
    static const QColor c = colorFromHex(QStringLiteral("B8841F"));
    return c;
}

const QColor& BrandColor::inactive()
{
    static const QColor c = colorFromHex(QStringLiteral("8B8680"));
    return c;
}

QColor withOpacity(const QColor& c, double opacity)
{
    QColor out = c;
    out.setAlphaF(float(c.alphaF() * opacity));
    return out;
}

} // namespace qm
