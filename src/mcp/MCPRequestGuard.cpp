/*
 * Decides from the Origin and Host headers whether a request may go on, using string and address
 * checks without any name lookup. A missing Origin passes, while a missing Host is refused.
 */
#include "mcp/MCPRequestGuard.h"

#include <QHostAddress>
#include <QUrl>

namespace qm {

bool MCPRequestGuard::isLoopbackOrigin(const QString& origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme();
    // An Origin of "null", as browsers send for opaque origins, has no scheme and is refused here.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    if (!url.userInfo().isEmpty() || !(url.path().isEmpty() || url.path() == QLatin1String("/"))) return false;
    if (url.hasQuery() || url.hasFragment()) return false;
    const QString host = url.host();
    if (host == QLatin1String("localhost")) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool MCPRequestGuard::isAllowedHost(const QString& host, quint16 port)
{
    // For port 8080 the Host must end in ":8080", so a bare "localhost" is refused.
    const QString suffix = QLatin1Char(':') + QString::number(port);
    if (!host.endsWith(suffix)) return false;
    const QString name = host.left(host.size() - suffix.size());
    return name == QLatin1String("127.0.0.1") || name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

std::optional<QByteArray> MCPRequestGuard::refusal(const HTTPRequest& request, quint16 port)
{
    if (auto origin = request.header(QStringLiteral("origin")); origin && !isLoopbackOrigin(*origin))
        return QByteArray("{\"error\":\"Forbidden: origin not allowed\"}");
    const auto host = request.header(QStringLiteral("host"));
    if (!host || !isAllowedHost(*host, port)) return QByteArray("{\"error\":\"Forbidden: invalid Host header\"}");
    return std::nullopt;
}

} // namespace qm
