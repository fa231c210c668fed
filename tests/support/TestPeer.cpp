#include "support/TestPeer.h"

#include "peer/PairHandshakePayload.h"
#include "peer/PairingCrypto.h"
#include "peer/PairingPayload.h"
#include "platform/peerlink/LinkProof.h"
#include "support/LoopWait.h"

#include <QCryptographicHash>
#include <QSslConfiguration>

namespace qm::test {

using peerlink::FrameKind;
using peerlink::FrameReader;

TestPeer::TestPeer(QString peerName, QObject* parent)
    : QObject(parent)
    , m_peerName(std::move(peerName))
{
    connect(&m_keepAliveTimer, &QTimer::timeout, this, [this] {
        if (m_keepAlive && m_status == Status::connected)
            sendFrame(FrameKind::keepAlive, {});
    });
}

TestPeer::~TestPeer()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void TestPeer::connectToHost(const QHostAddress& host, quint16 port, const QByteArray& context)
{
    close();
    if (!host.isLoopback()) { // test traffic stays on this machine
        m_closeReason = QStringLiteral("the test peer connects to loopback addresses only");
        setStatus(Status::closed);
        return;
    }
    m_context = context;
    m_reader = {};
    m_messages.clear();
    m_hostName.clear();
    m_hostChallenged = false;
    m_hostProofVerified = false;
    m_challengePending = false;
    m_closeReason.clear();
    m_socket = new QSslSocket(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // identity comes from the bond key
    config.setProtocol(QSsl::TlsV1_2OrLater);
    m_socket->setSslConfiguration(config);
    connect(m_socket, &QSslSocket::encrypted, this, &TestPeer::onEncrypted);
    connect(m_socket, &QSslSocket::readyRead, this, &TestPeer::onReadyRead);
    connect(m_socket, &QSslSocket::disconnected, this, [this] { fail(QStringLiteral("host closed the link")); });
    connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        fail(QStringLiteral("socket error: %1").arg(m_socket ? m_socket->errorString() : QString()));
    });
    setStatus(Status::connecting);
    m_socket->connectToHostEncrypted(host.toString(), port);
}

void TestPeer::onEncrypted()
{
    m_certificateDigest = QCryptographicHash::hash(m_socket->peerCertificate().toDer(), QCryptographicHash::Sha256);
    if (!m_sendsInvitation)
        return;
    const auto body = peerlink::encodeInvitationBody(m_peerName, m_context);
    Q_ASSERT(body);
    sendFrame(FrameKind::invitation, *body);
    setStatus(Status::invited);
}

void TestPeer::onReadyRead()
{
    m_reader.append(m_socket->readAll());
    while (m_socket) {
        peerlink::Frame frame;
        const auto result = m_reader.next(frame, peerlink::maxMessageSize);
        if (result == FrameReader::Status::needMore)
            return;
        if (result != FrameReader::Status::frame)
            return fail(QStringLiteral("malformed frame from host"));
        handleFrame(frame);
    }
}

void TestPeer::handleFrame(const peerlink::Frame& frame)
{
    switch (frame.kind) {
    case FrameKind::accept:
        m_hostName = QString::fromUtf8(frame.body);
        return;
    case FrameKind::decline:
        setStatus(Status::declined);
        return;
    case FrameKind::challenge: {
        if (frame.body.size() != LinkProof::challengeSize)
            return fail(QStringLiteral("malformed challenge"));
        m_hostChallenged = true;
        m_hostChallenge = frame.body;
        m_challengePending = true;
        setStatus(Status::proving);
        if (!m_holdsChallenge)
            answerChallenge();
        return;
    }
    case FrameKind::connected:
        if (m_hostChallenged) {
            const QByteArray expected = LinkProof::hostProof(m_bondKey.value_or(QByteArray()), m_hostChallenge,
                                                             m_peerChallenge, m_certificateDigest);
            m_hostProofVerified = LinkProof::equalConstantTime(frame.body, expected);
            if (!m_hostProofVerified)
                return fail(QStringLiteral("host failed its key proof"));
        }
        setStatus(Status::connected);
        m_keepAliveTimer.start(m_keepAliveIntervalMs);
        return;
    case FrameKind::data: {
        m_messages.append(frame.body);
        // The phone keeps the key it derived once the Mac's signed
        // acknowledgement proves the Mac derived the same one.
        if (m_pendingKey) {
            const auto envelope = SyncEnvelope::decode(frame.body);
            if (envelope && envelope->type == SyncMessageType::pairAck && envelope->hasValidHmac(*m_pendingKey))
                m_bondKey = std::exchange(m_pendingKey, std::nullopt);
        }
        Q_EMIT messageReceived(frame.body);
        return;
    }
    case FrameKind::keepAlive:
        return;
    default:
        return fail(QStringLiteral("unexpected frame from host"));
    }
}

void TestPeer::answerChallenge()
{
    if (!m_challengePending || !m_socket)
        return;
    m_challengePending = false;
    m_peerChallenge = LinkProof::randomChallenge();
    // Without a key the peer still answers, as an impostor would.
    const QByteArray key = m_bondKey.value_or(QByteArray(32, '\0'));
    sendFrame(FrameKind::proof,
              LinkProof::peerProof(key, m_hostChallenge, m_peerChallenge, m_certificateDigest) + m_peerChallenge);
}

bool TestPeer::sendHandshake(const QString& qrText, const QString& displayName, const HandshakeScript& script)
{
    const std::optional<PairingPayload> payload = PairingPayload::fromQRText(qrText);
    if (!payload || m_status != Status::connected)
        return false;
    const auto macKey = PairingCrypto::publicKeyFromBase64(payload->publicKey);
    const auto nonce = SyncJson::fromBase64(payload->nonce.toLatin1());
    std::optional<X25519PrivateKey> ownKey = X25519PrivateKey::generate();
    if (!macKey || !nonce || !ownKey)
        return false;
    const auto key = PairingCrypto::deriveSharedSecret(*ownKey, *macKey);
    if (!key)
        return false;
    m_pendingKey = key;
    PairHandshakePayload handshake;
    handshake.iPhoneDeviceUUID = m_peerName;
    handshake.iPhoneDisplayName = displayName;
    handshake.publicKeyBase64 =
        script.publicKeyBase64.value_or(QString::fromLatin1(ownKey->publicKey().rawRepresentation().toBase64()));
    handshake.signedNonce =
        PairingCrypto::signNonce(script.wrongNonceProof ? QByteArray(16, 'n') : *nonce, *key);
    const auto envelope = SyncEnvelope::make(SyncMessageType::pairHandshake, handshake);
    const auto bytes = envelope ? envelope->encode() : std::nullopt;
    return bytes && send(*bytes);
}

bool TestPeer::sendEnvelope(const SyncEnvelope& envelope)
{
    const SyncEnvelope copy = m_bondKey ? envelope.signedCopy(*m_bondKey) : envelope;
    const auto bytes = copy.encode();
    return bytes && send(*bytes);
}

QList<SyncEnvelope> TestPeer::envelopes() const
{
    QList<SyncEnvelope> out;
    for (const QByteArray& m : m_messages) {
        if (auto envelope = SyncEnvelope::decode(m))
            out.append(*envelope);
    }
    return out;
}

std::optional<SyncEnvelope> TestPeer::waitForEnvelope(SyncMessageType type, int timeoutMs)
{
    std::optional<SyncEnvelope> found;
    waitUntil(
        [&] {
            for (const SyncEnvelope& e : envelopes()) {
                if (e.type == type) {
                    found = e;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool TestPeer::send(const QByteArray& message)
{
    if (m_status != Status::connected)
        return false;
    sendFrame(FrameKind::data, message);
    return true;
}

void TestPeer::sendFrame(FrameKind kind, const QByteArray& body)
{
    if (!m_socket)
        return;
    m_socket->write(peerlink::encodeFrameHeader(kind, body.size()));
    m_socket->write(body);
}

void TestPeer::sendRaw(const QByteArray& bytes)
{
    if (m_socket)
        m_socket->write(bytes);
}

void TestPeer::close()
{
    m_keepAliveTimer.stop();
    if (!m_socket)
        return;
    QSslSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->disconnectFromHost();
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(2000, socket, [socket] { socket->abort(); socket->deleteLater(); });
    if (m_status != Status::declined)
        setStatus(Status::closed);
}

void TestPeer::fail(const QString& reason)
{
    m_keepAliveTimer.stop();
    if (m_closeReason.isEmpty())
        m_closeReason = reason;
    if (m_socket) {
        QSslSocket* socket = m_socket;
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (m_status != Status::declined)
        setStatus(Status::closed);
}

void TestPeer::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged(status);
}

QList<QByteArray> TestPeer::takeMessages()
{
    return std::exchange(m_messages, {});
}

bool TestPeer::waitForMessages(int count, int timeoutMs)
{
    return waitUntil([&] { return m_messages.size() >= count; }, timeoutMs);
}

bool TestPeer::waitForStatus(Status status, int timeoutMs)
{
    return waitUntil([&] { return m_status == status; }, timeoutMs);
}

bool TestPeer::waitForConnected(int timeoutMs)
{
    waitUntil(
        [&] { return m_status == Status::connected || m_status == Status::declined || m_status == Status::closed; },
        timeoutMs);
    return m_status == Status::connected;
}

bool TestPeer::waitForClosed(int timeoutMs)
{
    return waitUntil([&] { return m_status == Status::closed || m_status == Status::declined; }, timeoutMs);
}

} // namespace qm::test
