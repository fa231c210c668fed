/*
 * Sends one AI request over HTTPS and gets the reply text out of the JSON that comes back.
 * sendAIRequest() checks the address and the credential before posting, and its finished handler
 * turns the response into an AIProxyReply or a MacProxyError. Getting the text is a separate step
 * for the caller: replyText() takes it directly or goes through parseAIResponse() when the
 * provider is named and parseUnknownAIResponse() when not, both resting on textAt(). Address,
 * timeout and extra certificates are read at each call, so a change applies from the next request
 * on.
 */
#include "sync/MacProxyService.h"

#include "platform/AppSettings.h"
#include "platform/Keychain.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QUrl>

namespace qm {

// Only the client's own two kinds get a prefix, so a transport message is shown unchanged.
QString MacProxyError::description() const
{
    switch (kind) {
    case Kind::serverError: return QStringLiteral("Proxy server error: ") + message;
    case Kind::parseError: return QStringLiteral("Failed to parse AI response: ") + message;
    default: return message;
    }
}

MacProxyService& MacProxyService::shared()
{
    // Made at first use and never deleted, so no destructor runs during static teardown, when the
    // application object may be gone.
    static MacProxyService* instance = new MacProxyService;
    return *instance;
}

MacProxyService::MacProxyService(QObject* parent) : QObject(parent), aiSession_(new QNetworkAccessManager(this))
{
    // Redirects are not followed: the credential goes to the configured origin only.
    aiSession_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

MacProxyService::~MacProxyService() = default;

QString MacProxyService::baseUrl() const
{
    if (!baseUrlOverride_.isEmpty()) return baseUrlOverride_;
    // Read at each call; a missing setting gives an empty string, which sendAIRequest() refuses.
    return AppSettings::shared().store().value(QLatin1String(baseUrlKey)).toString();
}

void MacProxyService::sendAIRequest(const QString& task, const QJsonArray& messages, std::optional<int> maxTokens,
                                    std::optional<double> temperature, std::function<void(const Result&)> done)
{
    // Used for failures found before the post; the network path calls done directly, since
    // finished already arrives later from the event loop.
    auto finish = [done](const Result& r) {
        // Always asynchronous, so callers see one order of events.
        QMetaObject::invokeMethod(qApp, [done, r] { done(r); }, Qt::QueuedConnection);
    };
    // endpointPath brings its own leading slash, so trailing ones are cut to avoid a doubled
    // slash. An empty base leaves only the path, which has no scheme and is refused below.
    QString base = baseUrl();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QUrl url(base + QLatin1String(endpointPath));
    // Must come before the post, or the bearer credential could travel over plain HTTP.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        finish(MacProxyError::serverError(QStringLiteral("The AI proxy address is not set to an https address")));
        return;
    }
    // Read for every request, so a replaced credential is used without a restart; a missing one
    // and an empty one are refused alike.
    const std::optional<QString> credential = readKeychainString(QLatin1String(credentialAccount));
    if (!credential || credential->isEmpty()) {
        finish(MacProxyError::serverError(QStringLiteral("No access credential for the AI proxy service")));
        return;
    }

    QJsonObject body{ { QStringLiteral("task"), task }, { QStringLiteral("messages"), messages } };
    // Left out when not given, rather than sent as null; a given 0 is still sent.
    if (maxTokens) body.insert(QStringLiteral("maxTokens"), *maxTokens);
    if (temperature) body.insert(QStringLiteral("temperature"), *temperature);

    QNetworkRequest request(url);
    // When it expires, Qt aborts the request and reports it as cancelled, which the handler below
    // rewords as a timeout.
    request.setTransferTimeout(timeoutMsec_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + credential->toUtf8());
    // The extra authorities join the default ones, for this request alone.
    if (!trusted_.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(trusted_);
        request.setSslConfiguration(ssl);
    }
    QNetworkReply* reply = aiSession_->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [reply, done] {
        // The reply is still emitting its signal here, so it must be deleted later, not now.
        reply->deleteLater();
        const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status means that no HTTP response came, as when the host is not found or TLS fails.
        // The status is tested rather than error(), which Qt also sets for 4xx and 5xx answers
        // whose body is wanted below.
        if (!statusAttr.isValid()) {
            QString message = reply->errorString();
            if (reply->error() == QNetworkReply::OperationCanceledError)
                message = QStringLiteral("The request timed out.");
            done(MacProxyError{ MacProxyError::Kind::transport, message });
            return;
        }
        const int status = statusAttr.toInt();
        const QByteArray bytes = reply->readAll();
        // Anything else, a redirect included, goes on to the error branches below.
        if (status >= 200 && status <= 299) {
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
            if (parseError.error != QJsonParseError::NoError) {
                done(MacProxyError{ MacProxyError::Kind::invalidJSON,
                                    QStringLiteral("The data couldn't be read because it isn't in the correct format (%1).")
                                        .arg(parseError.errorString()) });
                return;
            }
            if (!doc.isObject()) {
                done(MacProxyError::parseError(QStringLiteral("Response is not a JSON object")));
                return;
            }
            const QJsonObject envelope = doc.object();
            AIProxyReply out;
            const QJsonValue data = envelope.value(QStringLiteral("data"));
            // {"data": {...}, "provider": "claude"} yields the inner object; without an object
            // under "data", as in {"text": "Hi"}, the envelope itself is the answer.
            out.answer = !envelope.isEmpty() && data.isObject() ? data.toObject() : envelope;
            const QJsonValue provider = envelope.value(QStringLiteral("provider"));
            // Otherwise provider stays unset, and replyText() tries the known formats in turn.
            if (provider.isString()) out.provider = provider.toString();
            done(out);
            return;
        }
        if (status == 401) {
            done(MacProxyError::serverError(QStringLiteral("Authentication failed (401)")));
            return;
        }
        // Stateless makes a sequence cut off at the end an error at once, instead of waiting for
        // more bytes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The conversion happens on assignment to a QString, so hasError() may be asked only after
        // this. A 502 with an undecodable body is told as "HTTP 502".
        const QString text = utf8.decode(bytes);
        done(MacProxyError::serverError(utf8.hasError() ? QStringLiteral("HTTP %1").arg(status) : text));
    });
}

namespace {

// Follows a path of members and first elements; any missing step or wrong type gives none.
std::optional<QString> textAt(const QJsonObject& answer, std::initializer_list<const char*> path)
{
    QJsonValue v = answer;
    for (const char* step : path) {
        // "#" stands for the first element of an array: content, #, text on {"content": [{"text":
        // "Hi"}]} gives "Hi", and an empty array gives none.
        if (step[0] == '#') {
            if (!v.isArray() || v.toArray().isEmpty()) return std::nullopt;
            v = v.toArray().first();
        } else {
            if (!v.isObject()) return std::nullopt;
            const QJsonObject o = v.toObject();
            const QString key = QString::fromLatin1(step);
            if (!o.contains(key)) return std::nullopt;
            v = o.value(key);
        }
    }
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<QString> claudeText(const QJsonObject& a) { return textAt(a, { "content", "#", "text" }); }
std::optional<QString> choicesText(const QJsonObject& a) { return textAt(a, { "choices", "#", "message", "content" }); }
std::optional<QString> geminiText(const QJsonObject& a)
{
    return textAt(a, { "candidates", "#", "content", "parts", "#", "text" });
}

} // namespace

// Names are compared with case, and a named provider's answer in another format is an error: the
// other formats are not tried.
std::variant<QString, MacProxyError> MacProxyService::parseAIResponse(const QJsonObject& answer, const QString& provider)
{
    if (provider == QLatin1String("claude")) {
        if (auto t = claudeText(answer)) return *t;
        return MacProxyError::parseError(QStringLiteral("Could not parse Claude response"));
    }
    if (provider == QLatin1String("openai") || provider == QLatin1String("mistral")) {
        if (auto t = choicesText(answer)) return *t;
        return MacProxyError::parseError(QStringLiteral("Could not parse ") + provider + QStringLiteral(" response"));
    }
    if (provider == QLatin1String("gemini")) {
        if (auto t = geminiText(answer)) return *t;
        return MacProxyError::parseError(QStringLiteral("Could not parse Gemini response"));
    }
    return MacProxyError::parseError(QStringLiteral("Unknown provider: ") + provider);
}

std::variant<QString, MacProxyError> MacProxyService::parseUnknownAIResponse(const QJsonObject& answer)
{
    // The formats differ in their top member, so the order matters only for an answer that fits
    // several.
    if (auto t = choicesText(answer)) return *t;
    if (auto t = claudeText(answer)) return *t;
    if (auto t = geminiText(answer)) return *t;
    return MacProxyError::parseError(QStringLiteral("Could not parse AI response (unknown format)"));
}

std::variant<QString, MacProxyError> MacProxyService::replyText(const AIProxyReply& reply)
{
    const QJsonValue text = reply.answer.value(QStringLiteral("text"));
    // An empty string here still counts as the reply; a "text" of another type is passed over.
    if (!reply.answer.isEmpty() && text.isString()) return text.toString();
    if (reply.provider) return parseAIResponse(reply.answer, *reply.provider);
    return parseUnknownAIResponse(reply.answer);
}

} // namespace qm
