#include "views/kit/LinkTarget.h"

#include "services/MailAddress.h"

namespace qm {

std::optional<QUrl> LinkTarget::web(const QString& stored)
{
    const QString text = stored.startsWith(QLatin1String("http")) ? stored : QStringLiteral("https://") + stored;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    return url;
}

std::optional<QUrl> LinkTarget::mail(const QString& address)
{
    // Mail clients decode the link before they split recipients: encoding
    // alone does not keep a "," or ";" from adding one.
    if (address.isEmpty() || !isSingleMailAddress(address)) return std::nullopt;
    // '@' stays readable; everything that could start a query (?), a
    // fragment (#) or separate recipients (, ;) is encoded.
    const QByteArray encoded = QUrl::toPercentEncoding(address, "@");
    QUrl url = QUrl::fromEncoded("mailto:" + encoded, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

bool LinkTarget::isOpenable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

} // namespace qm
