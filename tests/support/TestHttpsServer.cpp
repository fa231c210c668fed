/*
 * Serves scripted HTTPS answers on a loopback port. start() makes the certificate, then listens;
 * each accepted socket feeds onReadable(), which gathers bytes in buffers_ until a request is
 * whole, records it in requests and passes it to handler. The reply closes the connection, so a
 * client connects anew for its next request. Everything runs from Qt signals, so the event loop
 * must turn for an answer to be sent.
 */
#include "support/TestHttpsServer.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>

namespace qmtest {

bool makeSelfSignedCertificate(const QString& folder, QSslCertificate* certificate, QSslKey* key)
{
    const QString certPath = folder + QStringLiteral("/cert.pem");
    const QString keyPath = folder + QStringLiteral("/key.pem");
    QProcess p;
    // The key is written without a passphrase (-nodes), so QSslKey can read it below. The
    // subjectAltName carries the IP address because clients match the host of the URL against it.
    p.start(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
              QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
              QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
              QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
              QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath });
    // A tool that cannot be started also ends here, since waitForFinished() then returns false.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return false;
    QFile c(certPath), k(keyPath);
    if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly)) return false;
    *certificate = QSslCertificate(c.readAll(), QSsl::Pem);
    *key = QSslKey(k.readAll(), QSsl::Ec, QSsl::Pem);
    return !certificate->isNull() && !key->isNull();
}

TestHttpsServer::TestHttpsServer(QObject* parent) : QObject(parent) {}
TestHttpsServer::~TestHttpsServer() = default;

bool TestHttpsServer::start()
{
    if (!makeSelfSignedCertificate(dir_.path(), &certificate_, &key_)) return false;
    server_ = new QSslServer(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate_);
    config.setPrivateKey(key_);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_->setSslConfiguration(config);
    connect(server_, &QSslServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (server_->hasPendingConnections()) {
            auto* socket = qobject_cast<QSslSocket*>(server_->nextPendingConnection());
            if (!socket) continue;
            connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadable(socket); });
            connect(socket, &QSslSocket::disconnected, this, [this, socket] {
                // Buffers are keyed by socket address; removing the entry keeps a later socket at
                // the same address from inheriting old bytes.
                buffers_.remove(socket);
                socket->deleteLater();
            });
        }
    });
    // Port 0 lets the system pick a free port, which port() reports afterwards.
    return server_->listen(QHostAddress::LocalHost, 0);
}

quint16 TestHttpsServer::port() const { return server_ ? server_->serverPort() : 0; }

QString TestHttpsServer::baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(port()); }

void TestHttpsServer::onReadable(QSslSocket* socket)
{
    // A request may arrive in pieces: the first read creates the buffer and later ones add to it.
    QByteArray& buf = buffers_[socket];
    buf += socket->readAll();
    const qsizetype headEnd = buf.indexOf("\r\n\r\n");
    if (headEnd < 0) return;
    HttpRequest req;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    const QList<QByteArray> lines = buf.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = req.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's bytes: with headEnd 50 and a length of 10, the request is whole at
    // 64 bytes.
    if (buf.size() < headEnd + 4 + length) return;
    req.body = buf.mid(headEnd + 4, length);
    buf.clear();
    requests.append(req);
    const HttpResponse resp = handler ? handler(req) : HttpResponse{};
    // The request is already recorded, so a test can still see that it came.
    if (resp.neverAnswer) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(resp.status) + " Status\r\n";
    out += "Content-Type: " + resp.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(resp.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += resp.body;
    socket->write(out);
    // Qt closes the socket after the written bytes have gone out, so the reply is not cut.
    socket->disconnectFromHost();
}

} // namespace qmtest
