/*
 * Turns plain text into rich text with an inline symbol image, embedded as base64 PNG data so that
 * the label needs no image file.
 */
#include "views/kit/SymbolText.h"

#include "views/kit/SystemSymbol.h"

#include <QBuffer>
#include <QImage>

namespace qm {

QString textWithSymbol(const QString& text, const QString& marker, Symbol symbol, const QColor& color, int side)
{
    // Drawn at twice the size it shows, for sharp high-density screens.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    symbolImage(symbol, QSize(2 * side, 2 * side), color).save(&buffer, "PNG");
    const QString image = QStringLiteral("<img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%2\">")
                              .arg(QString::fromLatin1(png.toBase64()))
                              .arg(side);
    // Split before escaping, so a marker holding "&" or "<" is still found and the image tag
    // itself stays unescaped.
    QStringList parts = text.split(marker);
    for (QString& part : parts) part = part.toHtmlEscaped();
    return parts.join(image);
}

} // namespace qm
