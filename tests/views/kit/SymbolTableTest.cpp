// Every symbol name the sources use has an icon in the table, and every icon
// in the table loads and draws something in the colour asked for.
#include "views/kit/SymbolTable.h"
#include "views/kit/SystemSymbol.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

namespace qm {
namespace {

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
            if (c.alpha() > 160 && offColour) return false;
        }
    return any;
}

// The symbol names the views and the shell pass around: string literals of
// the symbol-name form on lines that speak of a symbol or an icon, and the
// literals returned by functions whose name ends in "Symbol".
QMap<QString, QString> symbolNamesInSources()
{
    static const QRegularExpression literal(QStringLiteral("\"([a-z][a-z0-9]*(?:\\.[a-z0-9]+)*)\""));
    static const QRegularExpression symbolLine(QStringLiteral("symbol|icon"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression symbolFunction(QStringLiteral("^\\S.*Symbol\\([^;]*$"));
    QMap<QString, QString> found; // name -> first place
    for (const char* area : { "src/views", "src/app" }) {
        QDirIterator it(QStringLiteral(QM_SOURCE_DIR "/") + QLatin1String(area),
                        { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
            bool inSymbolFunction = false;
            int lineNo = 0;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine());
                ++lineNo;
                if (symbolFunction.match(line).hasMatch()) inSymbolFunction = true;
                else if (line.startsWith(u'}')) inSymbolFunction = false;
                if (line.trimmed().startsWith(QStringLiteral("#include")) || line.contains(QStringLiteral("LOGGING_CATEGORY")))
                    continue;
                if (!inSymbolFunction && !symbolLine.match(line).hasMatch()) continue;
                auto m = literal.globalMatch(line);
                while (m.hasNext()) {
                    const QString name = m.next().captured(1);
                    if (!found.contains(name))
                        found.insert(name, path.mid(int(qstrlen(QM_SOURCE_DIR)) + 1) + u':' + QString::number(lineNo));
                }
            }
        }
    }
    return found;
}

TEST(SymbolTable, EverySymbolNameInTheSourcesHasAnIcon)
{
    const QMap<QString, QString> used = symbolNamesInSources();
    // The scan sees the names it must see (a mode picker symbol, a
    // returned-by-function symbol, a footer action symbol).
    for (const char* expected : { "chart.bar.fill", "envelope.fill", "qrcode", "iphone" })
        EXPECT_TRUE(used.contains(QLatin1String(expected))) << expected;
    for (auto it = used.cbegin(); it != used.cend(); ++it)
        EXPECT_FALSE(symbolIconPath(it.key()).isEmpty())
            << "no icon for \"" << it.key().toStdString() << "\" used at " << it.value().toStdString();
}

TEST(SymbolTable, EveryIconInTheTableLoadsAndIsTintedToTheColour)
{
    const QColor colour(0x2D, 0x5F, 0x3F);
    const QStringList names = symbolNames();
    ASSERT_GE(names.size(), 60);
    for (const QString& name : names) {
        ASSERT_TRUE(QFile::exists(symbolIconPath(name))) << name.toStdString();
        const QImage image = symbolImage(name, QSize(24, 24), colour);
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_TRUE(drawsSomething(image, colour)) << name.toStdString();
    }
    EXPECT_TRUE(symbolIconPath(QStringLiteral("vovavivs")).endsWith(QStringLiteral("sparkles.svg")));
}

TEST(SymbolTable, UnknownNamesDrawNothingAndPaintSymbolDrawsIntoItsRect)
{
    EXPECT_TRUE(symbolIconPath(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_TRUE(symbolImage(QStringLiteral("no.such.symbol"), QSize(16, 16), Qt::black).isNull());

    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        paintSymbol(p, QRectF(20, 20, 20, 20), QStringLiteral("star.fill"), Qt::red);
    }
    EXPECT_TRUE(drawsSomething(canvas.copy(20, 20, 20, 20), Qt::red));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(canvas.pixelColor(x, y).alpha(), 0);
}

TEST(SymbolTable, TheSymbolWidgetHasAnAccessibleNameAndFollowsItsName)
{
    SystemSymbol symbol(QStringLiteral("checkmark.circle.fill"), 12, Qt::black);
    EXPECT_EQ(symbol.accessibleName(), QStringLiteral("checkmark circle"));
    EXPECT_GE(symbol.sizeHint().width(), 12);
    symbol.setName(QStringLiteral("vovavivs"));
    EXPECT_EQ(symbol.name(), QStringLiteral("vovavivs"));
    EXPECT_EQ(symbol.accessibleName(), QStringLiteral("AI"));
}

} // namespace
} // namespace qm
