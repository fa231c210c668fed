// Client of the AI proxy web service: posts one prompt over HTTPS and reads
// the provider's reply text out of the answer. It neither retries nor logs;
// the caller decides what a failure leads to.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace qm {

// A failed call. serverError and parseError are the client's own errors;
// transport and invalidJSON carry the network or JSON layer's message as is.
struct MacProxyError {
    enum class Kind { serverError, parseError, transport, invalidJSON };
    Kind kind = Kind::serverError;
    QString message;

    static MacProxyError serverError(const QString& m) { return { Kind::serverError, m }; }
    static MacProxyError parseError(const QString& m) { return { Kind::parseError, m }; }
    QString description() const;
    bool operator==(const MacProxyError&) const = default;
};

struct AIProxyReply {
    QJsonObject answer;              // the provider's own answer object
    std::optional<QString> provider; // who answered, when the envelope says
};

class MacProxyService : public QObject {
    Q_OBJECT
public:
    // The settings key of the service's base address (an https origin) and
    // the keychain account of the user's access credential.
    static constexpr const char* baseUrlKey = "aiProxyBaseURL";
    static constexpr const char* credentialAccount = "com.quillmere.mac.ai_proxy_token";
    static constexpr const char* endpointPath = "/api/proxy/ai";

    static MacProxyService& shared();
    explicit MacProxyService(QObject* parent = nullptr);
    ~MacProxyService() override;

    using Result = std::variant<AIProxyReply, MacProxyError>;

    // Posts {"task", "messages"[, "maxTokens"][, "temperature"]} and calls done
    // once, on the main thread, with the answer or the failure.
    void sendAIRequest(const QString& task, const QJsonArray& messages, std::optional<int> maxTokens,
                       std::optional<double> temperature, std::function<void(const Result&)> done);

    static std::variant<QString, MacProxyError> parseAIResponse(const QJsonObject& answer, const QString& provider);
    static std::variant<QString, MacProxyError> parseUnknownAIResponse(const QJsonObject& answer);
    // The reply text of a successful call: "text" of the answer first, then
    // the named provider's format, then the known formats in turn.
    static std::variant<QString, MacProxyError> replyText(const AIProxyReply& reply);

    // The base address in use: the override when set, else the setting.
    QString baseUrl() const;
    void setBaseUrlOverride(const QString& url) { baseUrlOverride_ = url; }
    // Extra certificate authorities to trust (tests use a throwaway one).
    void setTrustedCertificates(const QList<QSslCertificate>& certs) { trusted_ = certs; }
    void setTimeoutMsec(int msec) { timeoutMsec_ = msec; }

private:
    QNetworkAccessManager* aiSession_;
    QString baseUrlOverride_;
    QList<QSslCertificate> trusted_;
    int timeoutMsec_ = 60000;
};

} // namespace qm
