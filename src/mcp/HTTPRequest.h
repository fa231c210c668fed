// One HTTP/1.1 request as read from an MCP connection: method, path without
// its query, lower-cased header names and the body bytes.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace qm {

struct HTTPRequest {
    QString method = QStringLiteral("GET");
    QString path = QStringLiteral("/");
    QHash<QString, QString> headers; // keys lower-cased and trimmed, values trimmed
    std::optional<QByteArray> body;  // absent when the text held no blank line

    std::optional<QString> header(const QString& lowerCaseName) const;

    // Parses the head (request line and header lines, without the blank line
    // that ends it). Never fails: any text yields a request.
    static HTTPRequest parseHead(const QString& head);

    // Parses a whole request text: the head up to the first CR LF CR LF and
    // everything after it as the body.
    static HTTPRequest parse(const QByteArray& text);

    // The value of a "content-length" header: an optional sign followed by
    // decimal digits only, within the signed 64-bit range; else nothing.
    static std::optional<qint64> parseContentLength(const QString& value);
};

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool isValidUtf8(const char* data, qsizetype size);
inline bool isValidUtf8(const QByteArray& bytes) { return isValidUtf8(bytes.constData(), bytes.size()); }

} // namespace qm
