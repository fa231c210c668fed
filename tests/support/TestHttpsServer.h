// A small HTTPS server on 127.0.0.1 for tests: a throwaway self-signed
// certificate made at start, one scripted answer per request.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <functional>

class QSslServer;
class QSslSocket;

namespace qmtest {

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    bool neverAnswer = false; // keeps the connection open without a reply
};

class TestHttpsServer : public QObject {
    Q_OBJECT
public:
    explicit TestHttpsServer(QObject* parent = nullptr);
    ~TestHttpsServer() override;

    bool start();
    quint16 port() const;
    QString baseUrl() const; // "https://127.0.0.1:<port>"
    QSslCertificate certificate() const { return certificate_; }

    std::function<HttpResponse(const HttpRequest&)> handler;
    QList<HttpRequest> requests;

private:
    void onReadable(QSslSocket* socket);

    QTemporaryDir dir_;
    QSslCertificate certificate_;
    QSslKey key_;
    QSslServer* server_ = nullptr;
    QHash<QSslSocket*, QByteArray> buffers_;
};

// Makes a self-signed certificate and key for 127.0.0.1 with the openssl tool.
bool makeSelfSignedCertificate(const QString& folder, QSslCertificate* certificate, QSslKey* key);

} // namespace qmtest
