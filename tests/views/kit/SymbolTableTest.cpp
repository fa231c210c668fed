// Every symbol the views can name has an icon that loads and draws in the
// colour asked for. Views name symbols only through the one list in
// SymbolTable.h, so going through that list covers every name in use.
#include "views/kit/SymbolTable.h"
#include "views/kit/SystemSymbol.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

namespace qm {
namespace {

// True when at least one pixel is not fully transparent and every pixel with alpha above 160 is
// within 2 of the colour in each channel. A blank image gives false, and so does a wrongly tinted
// one.
bool drawsSomething(const QImage& image, const QColor& color)
{
    bool any = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0) continue;
            any = true;
            // Tinted: every well-covered pixel carries the colour (the
            // antialiased edges lose precision to premultiplication).
            const bool offColour = std::abs(c.red() - color.red()) > 2 || std::abs(c.green() - color.green()) > 2
                                   || std::abs(c.blue() - color.blue()) > 2;
            // At alpha 160 one step of a premultiplied channel is worth about 255/160, or 1.6, so
            // rounding stays inside the tolerance of 2; at alpha 20 a step is worth almost 13,
            // which would fail a correct tint.
            if (c.alpha() > 160 && offColour) return false;
        }
    return any;
}

TEST(SymbolTable, EverySymbolInTheListHasAnIconThatLoadsAndIsTintedToTheColour)
{
    const QColor colour(0x2D, 0x5F, 0x3F);
    // Lower-case letters and digits in parts joined by single dots, the first part starting with a
    // letter: "doc.plaintext" matches, "doc." does not.
    static const QRegularExpression nameForm(QStringLiteral("^[a-z][a-z0-9]*(\\.[a-z0-9]+)*$"));
    QSet<QString> names;
    for (const Symbol symbol : allSymbols()) {
        const QString name = symbolName(symbol);
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(nameForm.match(name).hasMatch());
        EXPECT_FALSE(names.contains(name)) << "listed twice";
        names.insert(name);
        ASSERT_TRUE(QFile::exists(symbolIconPath(symbol)));
        const QImage image = symbolImage(symbol, QSize(24, 24), colour);
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(drawsSomething(image, colour));
    }
    // The names the dashboards' e-mail rows and the report card use.
    for (const char* used : { "at", "vovavivs", "doc.plaintext", "bold", "paperplane" })
        EXPECT_TRUE(names.contains(QLatin1String(used))) << used;
}

TEST(SymbolTable, NoneDrawsNothingAndPaintSymbolDrawsIntoItsRect)
{
    EXPECT_TRUE(symbolIconPath(Symbol::None).isEmpty());
    EXPECT_TRUE(symbolImage(Symbol::None, QSize(16, 16), Qt::black).isNull());
    EXPECT_TRUE(symbolIcon(Symbol::None, Qt::black).isNull());

    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    // Starts fully transparent, so any alpha found later was put there by paintSymbol.
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is copied and read.
        QPainter p(&canvas);
        paintSymbol(p, QRectF(20, 20, 20, 20), Symbol::starFill, Qt::red);
    }
    EXPECT_TRUE(drawsSomething(canvas.copy(20, 20, 20, 20), Qt::red));
    // These 20 rows lie wholly above the target rect, so paint here would mean the symbol spilled
    // out of it.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(canvas.pixelColor(x, y).alpha(), 0);
}

TEST(SymbolTable, AFilledStarIsFilledAndAnOutlinedStarIsNot)
{
    const QColor amber(0xD9, 0x77, 0x06);
    const QColor filled = symbolImage(Symbol::starFill, QSize(48, 48), amber).pixelColor(24, 26);
    // Alpha needs its own check, because QColor::rgb() reports every colour as opaque.
    EXPECT_EQ(filled.alpha(), 255);
    EXPECT_EQ(filled.rgb(), amber.rgb());
    EXPECT_EQ(symbolImage(Symbol::star, QSize(48, 48), amber).pixelColor(24, 26).alpha(), 0);
}

TEST(SymbolTable, AnIconKeptWhenDisabledDrawsItsColourInTheDisabledMode)
{
    const QColor amber(0xD9, 0x77, 0x06);
    const auto centre = [](const QIcon& icon, QIcon::Mode mode) {
        // The ratio of 1.0 keeps the pixmap at 24 pixels whatever the screen's scale, so (12, 13)
        // is the same spot in the star as (24, 26) at size 48.
        return icon.pixmap(QSize(24, 24), 1.0, mode).toImage().pixelColor(12, 13);
    };
    EXPECT_EQ(centre(symbolIconKeptWhenDisabled(Symbol::starFill, amber, 24), QIcon::Disabled).rgb(), amber.rgb());
    // The plain icon must lose the colour when disabled; otherwise the check above would hold for
    // any icon.
    EXPECT_NE(centre(symbolIcon(Symbol::starFill, amber, 24), QIcon::Disabled).rgb(), amber.rgb());
}

TEST(SymbolTable, TheSymbolWidgetHasAnAccessibleNameAndFollowsItsSymbol)
{
    SystemSymbol symbol(Symbol::checkmarkCircleFill, 12, Qt::black);
    EXPECT_EQ(symbol.accessibleName(), QStringLiteral("checkmark circle"));
    EXPECT_GE(symbol.sizeHint().width(), 12);
    // Changing the symbol must renew the accessible name too, or a screen reader would go on
    // announcing the old one.
    symbol.setSymbol(Symbol::vovavivs);
    EXPECT_EQ(symbol.symbol(), Symbol::vovavivs);
    EXPECT_EQ(symbol.accessibleName(), QStringLiteral("AI"));
}

} // namespace
} // namespace qm
