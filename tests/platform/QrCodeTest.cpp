// The QR image is read back by a real decoder (zbarimg, from zbar-tools).
#include "platform/QRCodeImage.h"
#include "support/QrCodeReader.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qm;

namespace {

TEST(QrCodeImage, DecodesBackToTheTextAtTheAskedSide)
{
    const struct {
        // The base64 case is 400 characters long, since every 3 of its 300 bytes become 4.
        QString text;
        double side;
        // Expected width and height in whole pixels: 333.3 must give 333, which rounding down and
        // rounding to nearest both satisfy.
        int pixels;
    } cases[] = {
        {QStringLiteral("QUILLMERE"), 480, 480},
        {QStringLiteral("Zoë à Montréal — 東京 🚀"), 480, 480},
        // About the size of a pairing payload.
        {QString::fromLatin1(QByteArray(300, 'x').toBase64()), 480, 480},
        {QStringLiteral("scaled by a factor that is not whole"), 333.3, 333},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<QImage> image = makeQRCodeImage(c.text, c.side);
        // Stops the test here, as the lines below dereference the optional.
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width(), c.pixels);
        EXPECT_EQ(image->height(), c.pixels);
        EXPECT_EQ(qm::test::readQRCode(*image), c.text.toUtf8());
    }
}

TEST(QrCodeImage, NothingWhenNoCodeOrNoImageCanBeMade)
{
    const struct {
        const char* why;
        // 3000 lowercase letters need byte mode, where the largest QR code holds 2953 bytes; the
        // side of 480 is valid, so only the length can be refused.
        QString text;
        // NaN compares false with every number, so a check for side <= 0 alone would let it
        // through.
        double side;
    } cases[] = {
        {"more bytes than the largest code holds", QString(3000, QLatin1Char('a')), 480},
        {"no side", QStringLiteral("text"), 0},
        {"negative side", QStringLiteral("text"), -10},
        {"side is not a number", QStringLiteral("text"), std::numeric_limits<double>::quiet_NaN()},
        {"infinite side", QStringLiteral("text"), std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(makeQRCodeImage(c.text, c.side).has_value()) << c.why;
}

} // namespace
