/*
 * Saves the image as a PNG in a temporary folder, runs zbarimg on it and returns what the tool
 * prints.
 */
#include "support/QrCodeReader.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qm::test {

std::optional<QByteArray> readQRCode(const QImage& image)
{
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty()) {
        ADD_FAILURE() << "zbarimg is missing: scripts/install-deps.sh installs zbar-tools";
        return std::nullopt;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("code.png"));
    if (!image.save(file)) {
        ADD_FAILURE() << "cannot write " << file.toStdString();
        return std::nullopt;
    }
    QProcess zbar;
    // Every code type is switched off before QR is switched on, so the order of these options
    // matters. Raw binary output brings the payload without a type prefix or text conversion.
    zbar.start(zbarimg, { QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sbinary"),
                          QStringLiteral("-Sdisable"), QStringLiteral("-Sqrcode.enable"), file });
    // A timeout, a failed launch or a nonzero exit gives nothing, without failing the test here.
    if (!zbar.waitForFinished(30000) || zbar.exitCode() != 0) return std::nullopt;
    return zbar.readAllStandardOutput();
}

} // namespace qm::test
