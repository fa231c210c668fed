/*
 * Plays the connecting side of the peer link, driven by socket signals. Once TLS is up the peer
 * sends its invitation; onReadyRead() then cuts the byte stream into frames and handleFrame()
 * moves status_ along, through an optional key challenge, to connected. Messages can be sent from
 * then on, and sendHandshake() derives a key that becomes the bond when the host acknowledges it.
 * A link ends through close() or fail(), which both drop socket_, and the rest of the code takes a
 * null socket_ to mean no link. The wait methods watch this state until it fits or time runs out.
 */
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
    , peerName_(std::move(peerName))
{
    // The timer runs on while keep-alives are off; the flag is read at each tick, so switching it
    // takes effect at the next one. A new interval counts from the next connected frame.
    connect(&keepAliveTimer_, &QTimer::timeout, this, [this] {
        if (keepAlive_ && status_ == Status::connected)
            sendFrame(FrameKind::keepAlive, {});
    });
}

TestPeer::~TestPeer()
{
    if (socket_) {
        // Cut the signals first: abort() can emit disconnected, which would call fail() on an
        // object being destroyed.
        socket_->disconnect(this);
        socket_->abort();
    }
}

void TestPeer::connectToHost(const QHostAddress& host, quint16 port, const QByteArray& context)
{
    close();
    if (!host.isLoopback()) { // test traffic stays on this machine
        closeReason_ = QStringLiteral("the test peer connects to loopback addresses only");
        setStatus(Status::closed);
        return;
    }
    // Forget what the last link left behind. The bond key and a pending key stay, so a peer can
    // pair on one link and prove its key on the next.
    context_ = context;
    reader_ = {};
    messages_.clear();
    hostName_.clear();
    hostChallenged_ = false;
    hostProofVerified_ = false;
    challengePending_ = false;
    closeReason_.clear();
    socket_ = new QSslSocket(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // identity comes from the bond key
    config.setProtocol(QSsl::TlsV1_2OrLater);
    socket_->setSslConfiguration(config);
    connect(socket_, &QSslSocket::encrypted, this, &TestPeer::onEncrypted);
    connect(socket_, &QSslSocket::readyRead, this, &TestPeer::onReadyRead);
    connect(socket_, &QSslSocket::disconnected, this, [this] { fail(QStringLiteral("host closed the link")); });
    connect(socket_, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        fail(QStringLiteral("socket error: %1").arg(socket_ ? socket_->errorString() : QString()));
    });
    setStatus(Status::connecting);
    socket_->connectToHostEncrypted(host.toString(), port);
}

void TestPeer::onEncrypted()
{
    // Both key proofs cover this digest, which ties them to this TLS connection's certificate. It
    // must be taken before a challenge can arrive.
    certificateDigest_ = QCryptographicHash::hash(socket_->peerCertificate().toDer(), QCryptographicHash::Sha256);
    // Without an invitation the status stays at connecting.
    if (!sendsInvitation_)
        return;
    const auto body = peerlink::encodeInvitationBody(peerName_, context_);
    Q_ASSERT(body);
    sendFrame(FrameKind::invitation, *body);
    setStatus(Status::invited);
}

void TestPeer::onReadyRead()
{
    reader_.append(socket_->readAll());
    // One read may hold several frames or part of one. Handling a frame can end the link and null
    // socket_, so it is checked before each round.
    while (socket_) {
        peerlink::Frame frame;
        const auto result = reader_.next(frame, peerlink::maxMessageSize);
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
    // An accept brings the host's name; the status waits for the connected frame.
    case FrameKind::accept:
        hostName_ = QString::fromUtf8(frame.body);
        return;
    case FrameKind::decline:
        // This status is final for the link: close() and fail() leave it in place, so the host
        // hanging up afterwards does not turn it into closed.
        setStatus(Status::declined);
        return;
    case FrameKind::challenge: {
        if (frame.body.size() != LinkProof::challengeSize)
            return fail(QStringLiteral("malformed challenge"));
        hostChallenged_ = true;
        hostChallenge_ = frame.body;
        challengePending_ = true;
        setStatus(Status::proving);
        // When held, the challenge waits with the status at proving until the test calls
        // answerChallenge().
        if (!holdsChallenge_)
            answerChallenge();
        return;
    }
    case FrameKind::connected:
        // A host that sent no challenge is accepted without proof, and hostProofVerified_ stays
        // false.
        if (hostChallenged_) {
            const QByteArray expected = LinkProof::hostProof(bondKey_.value_or(QByteArray()), hostChallenge_,
                                                             peerChallenge_, certificateDigest_);
            hostProofVerified_ = LinkProof::equalConstantTime(frame.body, expected);
            if (!hostProofVerified_)
                return fail(QStringLiteral("host failed its key proof"));
        }
        setStatus(Status::connected);
        keepAliveTimer_.start(keepAliveIntervalMs_);
        return;
    case FrameKind::data: {
        // The message is stored and the key settled before the signal goes out, so a slot that
        // replies with sendEnvelope() already signs with the new bond key.
        messages_.append(frame.body);
        // The phone keeps the key it derived once the Mac's signed
        // acknowledgement proves the Mac derived the same one.
        if (pendingKey_) {
            const auto envelope = SyncEnvelope::decode(frame.body);
            if (envelope && envelope->type == SyncMessageType::pairAck && envelope->hasValidHmac(*pendingKey_))
                bondKey_ = std::exchange(pendingKey_, std::nullopt);
        }
        Q_EMIT messageReceived(frame.body);
        return;
    }
    case FrameKind::keepAlive:
        return;
    // Kinds meant for the other direction, such as invitation or proof, end the link too.
    default:
        return fail(QStringLiteral("unexpected frame from host"));
    }
}

void TestPeer::answerChallenge()
{
    // A challenge is answered once; a second call, or one after the link ended, does nothing.
    if (!challengePending_ || !socket_)
        return;
    challengePending_ = false;
    peerChallenge_ = LinkProof::randomChallenge();
    // Without a key the peer still answers, as an impostor would.
    const QByteArray key = bondKey_.value_or(QByteArray(32, '\0'));
    // The peer's own challenge follows its proof in the same body, as the host's proof is computed
    // over it too.
    sendFrame(FrameKind::proof,
              LinkProof::peerProof(key, hostChallenge_, peerChallenge_, certificateDigest_) + peerChallenge_);
}

bool TestPeer::sendHandshake(const QString& qrText, const QString& displayName, const HandshakeScript& script)
{
    const std::optional<PairingPayload> payload = PairingPayload::fromQRText(qrText);
    if (!payload || status_ != Status::connected)
        return false;
    const auto macKey = PairingCrypto::publicKeyFromBase64(payload->publicKey);
    const auto nonce = SyncJson::fromBase64(payload->nonce.toLatin1());
    std::optional<X25519PrivateKey> ownKey = X25519PrivateKey::generate();
    if (!macKey || !nonce || !ownKey)
        return false;
    const auto key = PairingCrypto::deriveSharedSecret(*ownKey, *macKey);
    if (!key)
        return false;
    // Set before sending, so that the acknowledgement can be checked whenever it comes. An
    // existing bond key stays until then.
    pendingKey_ = key;
    PairHandshakePayload handshake;
    handshake.iPhoneDeviceUUID = peerName_;
    handshake.iPhoneDisplayName = displayName;
    // A scripted key replaces just the text that is sent. The nonce proof below still uses the
    // secret of the real key pair, so the two no longer match.
    handshake.publicKeyBase64 =
        script.publicKeyBase64.value_or(QString::fromLatin1(ownKey->publicKey().rawRepresentation().toBase64()));
    // The spoilt proof is made with the right key over sixteen 'n' bytes in place of the nonce.
    handshake.signedNonce =
        PairingCrypto::signNonce(script.wrongNonceProof ? QByteArray(16, 'n') : *nonce, *key);
    const auto envelope = SyncEnvelope::make(SyncMessageType::pairHandshake, handshake);
    const auto bytes = envelope ? envelope->encode() : std::nullopt;
    return bytes && send(*bytes);
}

bool TestPeer::sendEnvelope(const SyncEnvelope& envelope)
{
    const SyncEnvelope copy = bondKey_ ? envelope.signedCopy(*bondKey_) : envelope;
    const auto bytes = copy.encode();
    return bytes && send(*bytes);
}

QList<SyncEnvelope> TestPeer::envelopes() const
{
    QList<SyncEnvelope> out;
    for (const QByteArray& m : messages_) {
        // Messages that do not decode are skipped, so this list can be shorter than messages().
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
            // The search starts at the oldest message held, so an envelope that came before the
            // call counts. Call takeMessages() first to wait for a new one.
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
    if (status_ != Status::connected)
        return false;
    sendFrame(FrameKind::data, message);
    return true;
}

void TestPeer::sendFrame(FrameKind kind, const QByteArray& body)
{
    // The status is not checked here, unlike in send(), so a test can send a frame out of turn.
    if (!socket_)
        return;
    socket_->write(peerlink::encodeFrameHeader(kind, body.size()));
    socket_->write(body);
}

void TestPeer::sendRaw(const QByteArray& bytes)
{
    if (socket_)
        socket_->write(bytes);
}

void TestPeer::close()
{
    keepAliveTimer_.stop();
    if (!socket_)
        return;
    QSslSocket* socket = socket_;
    socket_ = nullptr;
    // With its signals cut from this object, the closing socket cannot reach fail(), so
    // closeReason_ stays as it was.
    socket->disconnect(this);
    socket->disconnectFromHost();
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A host that never finishes the close would keep the socket alive, so it is aborted after two
    // seconds. The socket is the timer's context: if it is deleted sooner, the call is dropped.
    QTimer::singleShot(2000, socket, [socket] { socket->abort(); socket->deleteLater(); });
    if (status_ != Status::declined)
        setStatus(Status::closed);
}

void TestPeer::fail(const QString& reason)
{
    keepAliveTimer_.stop();
    // The first reason is kept, as later errors tend to follow from it.
    if (closeReason_.isEmpty())
        closeReason_ = reason;
    if (socket_) {
        QSslSocket* socket = socket_;
        socket_ = nullptr;
        socket->disconnect(this);
        socket->abort();
        // Deletion is deferred because fail() can run inside a signal of this very socket.
        socket->deleteLater();
    }
    if (status_ != Status::declined)
        setStatus(Status::closed);
}

void TestPeer::setStatus(Status status)
{
    // Setting the same status again emits nothing, so statusChanged marks real changes.
    if (status_ == status)
        return;
    status_ = status;
    Q_EMIT statusChanged(status);
}

QList<QByteArray> TestPeer::takeMessages()
{
    return std::exchange(messages_, {});
}

bool TestPeer::waitForMessages(int count, int timeoutMs)
{
    // Counts the messages held, not new ones: with 2 held, a count of 3 waits for one more, but
    // after takeMessages() for three.
    return waitUntil([&] { return messages_.size() >= count; }, timeoutMs);
}

bool TestPeer::waitForStatus(Status status, int timeoutMs)
{
    return waitUntil([&] { return status_ == status; }, timeoutMs);
}

bool TestPeer::waitForConnected(int timeoutMs)
{
    waitUntil(
        [&] { return status_ == Status::connected || status_ == Status::declined || status_ == Status::closed; },
        timeoutMs);
    return status_ == Status::connected;
}

bool TestPeer::waitForClosed(int timeoutMs)
{
    return waitUntil([&] { return status_ == Status::closed || status_ == Status::declined; }, timeoutMs);
}

} // namespace qm::test
