/*
 * Drives one TLS socket through a phase machine that decides which frame may come next and which
 * deadline runs. Socket bytes pass through onReadyRead() into the frame reader, and each whole
 * frame goes to handleFrame(), which changes the phase, emits a signal or closes. The owner's
 * accept() leads to the connected phase either directly or by way of a key proof. Timeouts, socket
 * errors, bad frames and a decline all end in finish(), which acts only once and emits
 * linkClosed().
 */
#include "platform/peerlink/PeerLink.h"

#include "platform/peerlink/LinkProof.h"
#include "platform/peerlink/PeerLinkLog.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include <atomic>

namespace qm {

using peerlink::FrameKind;
using peerlink::FrameReader;

namespace {

// Atomic, so links made on different threads still get distinct ids. Counting starts at 1 because
// 0 stands for the local peer.
std::atomic<quint64> nextLinkID{1};

// Drops this link's reference to a key as soon as it is no longer needed.
void forget(QByteArray& secret)
{
    secret.clear();
}

} // namespace

PeerLink::PeerLink(qintptr socketDescriptor, const TlsIdentity& identity, PeerLinkTiming timing, QObject* parent)
    : QObject(parent)
    , id_(nextLinkID.fetch_add(1))
    , socket_(new QSslSocket(this))
    , identity_(identity)
    , timing_(timing)
{
    phaseTimer_.setSingleShot(true);
    deadLinkTimer_.setSingleShot(true);
    // One timer serves every deadline, and the phase at expiry tells which one ran out. An
    // unanswered invitation is declined with a frame; the other cases just close.
    connect(&phaseTimer_, &QTimer::timeout, this, [this] {
        switch (phase_) {
        case Phase::tlsHandshake:
        case Phase::awaitingInvitation:
            close(QStringLiteral("no invitation in time"));
            break;
        case Phase::awaitingAnswer:
            decline();
            break;
        case Phase::proving:
            close(QStringLiteral("no key proof in time"));
            break;
        default:
            break;
        }
    });
    connect(&keepAliveTimer_, &QTimer::timeout, this, [this] { writeFrame(FrameKind::keepAlive); });
    connect(&deadLinkTimer_, &QTimer::timeout, this, [this] { close(QStringLiteral("peer went silent")); });

    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(identity_.certificate);
    config.setPrivateKey(identity_.privateKey);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket_->setSslConfiguration(config);

    connect(socket_, &QSslSocket::encrypted, this, [this] {
        if (phase_ != Phase::tlsHandshake)
            return;
        phase_ = Phase::awaitingInvitation;
        // onReadyRead() ignores the signal during the handshake phase, so bytes that were
        // announced then are picked up here.
        onReadyRead();
    });
    connect(socket_, &QSslSocket::readyRead, this, &PeerLink::onReadyRead);
    connect(socket_, &QSslSocket::disconnected, this,
            [this] { finish(QStringLiteral("peer closed the link"), false); });
    connect(socket_, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        finish(QStringLiteral("socket error: %1").arg(socket_->errorString()), false);
    });

    // Started before the handshake and not restarted after it, so this one limit covers both the
    // TLS handshake and the wait for the invitation.
    phaseTimer_.start(timing_.invitationTimeoutMs);
    if (!socket_->setSocketDescriptor(socketDescriptor)) {
        // Queued because nobody can have connected to linkClosed() while the constructor is still
        // running.
        QMetaObject::invokeMethod(this, [this] { close(QStringLiteral("could not take the connection")); },
                                  Qt::QueuedConnection);
        return;
    }
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // A burst is read a slice a turn (see readSliceSize), never all the
    // socket holds at once.
    socket_->setReadBufferSize(peerlink::readSliceSize);
    socket_->startServerEncryption();
}

PeerLink::~PeerLink()
{
    forget(bondKey_);
    if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState) {
        // Disconnected first, so that abort() cannot call finish() on a link that is being
        // destroyed.
        socket_->disconnect(this);
        socket_->abort();
    }
}

qint64 PeerLink::frameLimit() const
{
    // Asked again for each frame, so when one frame changes the phase, the next one in the same
    // batch is already held to the new limit.
    return phase_ == Phase::connected ? peerlink::maxMessageSize : peerlink::maxControlFrameSize;
}

void PeerLink::onReadyRead()
{
    if (phase_ == Phase::tlsHandshake || phase_ == Phase::closed)
        return;
    const QByteArray bytes = socket_->readAll();
    // Any bytes count as a sign of life, not only whole frames, so a large message that arrives
    // slowly does not trip the dead-link limit.
    if (phase_ == Phase::connected && !bytes.isEmpty())
        deadLinkTimer_.start(timing_.deadLinkTimeoutMs);
    reader_.append(bytes);
    // Handling a frame may close the link, so the phase is checked again before the next frame is
    // taken.
    while (phase_ != Phase::closed) {
        peerlink::Frame frame;
        switch (reader_.next(frame, frameLimit())) {
        case FrameReader::Status::needMore:
            // A message in part counts from its first byte.
            if (phase_ == Phase::connected && !dataBegunTold_ && reader_.partMayBeData()) {
                dataBegunTold_ = true;
                Q_EMIT dataBegun();
            }
            return;
        case FrameReader::Status::tooLarge:
            if (phase_ == Phase::connected) Q_EMIT messageTooLarge(reader_.refusedSize(), frameLimit());
            close(QStringLiteral("frame over the size limit"));
            return;
        case FrameReader::Status::unknownKind:
            close(QStringLiteral("malformed frame"));
            return;
        case FrameReader::Status::frame:
            dataBegunTold_ = false;
            handleFrame(frame);
            break;
        }
    }
}

void PeerLink::handleFrame(const peerlink::Frame& frame)
{
    switch (phase_) {
    case Phase::awaitingInvitation: {
        if (frame.kind != FrameKind::invitation)
            return close(QStringLiteral("expected an invitation"));
        const auto invitation = peerlink::decodeInvitationBody(frame.body);
        if (!invitation)
            return close(QStringLiteral("malformed invitation"));
        peerName_ = invitation->peerName;
        context_ = invitation->context;
        // The phase and the timer are set before the signal, because the owner may answer from
        // inside it and both answers act only in awaitingAnswer.
        phase_ = Phase::awaitingAnswer;
        phaseTimer_.start(timing_.answerTimeoutMs);
        Q_EMIT invitationArrived();
        return;
    }
    case Phase::proving:
        if (frame.kind != FrameKind::proof)
            return close(QStringLiteral("expected a key proof"));
        return handleProof(frame.body);
    case Phase::connected:
        if (frame.kind == FrameKind::data) {
            Q_EMIT dataArrived(frame.body);
            return;
        }
        if (frame.kind == FrameKind::keepAlive && frame.body.isEmpty())
            return;
        return close(QStringLiteral("unexpected frame on a connected link"));
    default:
        // Nothing may arrive while the owner decides on the invitation.
        return close(QStringLiteral("frame before the invitation was answered"));
    }
}

void PeerLink::accept(const QString& hostName, std::optional<QByteArray> bondKey)
{
    if (phase_ != Phase::awaitingAnswer)
        return;
    accepted_ = true;
    phaseTimer_.stop();
    writeFrame(FrameKind::accept, hostName.toUtf8());
    // Only a non-empty key leads to a challenge; otherwise the link is connected within this call.
    if (bondKey && !bondKey->isEmpty()) {
        bondKey_ = *bondKey;
        hostChallenge_ = LinkProof::randomChallenge();
        phase_ = Phase::proving;
        writeFrame(FrameKind::challenge, hostChallenge_);
        phaseTimer_.start(timing_.proofTimeoutMs);
        return;
    }
    becomeConnected({});
}

void PeerLink::handleProof(const QByteArray& body)
{
    // The body must be exactly one proof followed by one challenge, so the two cuts below need no
    // checks of their own.
    if (body.size() != LinkProof::proofSize + LinkProof::challengeSize)
        return close(QStringLiteral("malformed key proof"));
    const QByteArray proof = body.left(LinkProof::proofSize);
    const QByteArray peerChallenge = body.mid(LinkProof::proofSize);
    // Both challenges and the certificate digest go into the proof, which ties it to this exchange
    // and to this host's certificate.
    const QByteArray expected =
        LinkProof::peerProof(bondKey_, hostChallenge_, peerChallenge, identity_.certificateDigest);
    if (!LinkProof::equalConstantTime(proof, expected)) {
        qCWarning(lcPeerLink) << "Peer" << peerName_ << "failed the bond key proof on link" << id_;
        return close(QStringLiteral("bond key proof failed"));
    }
    // Worked out before the key is dropped. It travels in the connected frame, where the peer can
    // check that the host holds the key too.
    const QByteArray answer =
        LinkProof::hostProof(bondKey_, hostChallenge_, peerChallenge, identity_.certificateDigest);
    forget(bondKey_);
    becomeConnected(answer);
}

void PeerLink::becomeConnected(const QByteArray& hostProof)
{
    phaseTimer_.stop();
    phase_ = Phase::connected;
    // Written before the signal, so it precedes any data the owner sends from its handler.
    writeFrame(FrameKind::connected, hostProof);
    keepAliveTimer_.start(timing_.keepAliveIntervalMs);
    deadLinkTimer_.start(timing_.deadLinkTimeoutMs);
    Q_EMIT linkConnected();
}

void PeerLink::decline()
{
    if (phase_ != Phase::awaitingAnswer)
        return;
    // The frame must be written first: finish() sets the closed phase, in which writeFrame() does
    // nothing.
    writeFrame(FrameKind::decline);
    finish(QStringLiteral("invitation declined"), true);
}

bool PeerLink::sendData(const QByteArray& message, QString* error)
{
    if (phase_ != Phase::connected) {
        if (error)
            *error = QStringLiteral("the link is not connected");
        return false;
    }
    if (message.size() > peerlink::maxMessageSize) {
        if (error)
            *error = QStringLiteral("message of %1 bytes is over the limit of %2 bytes")
                         .arg(message.size())
                         .arg(peerlink::maxMessageSize);
        return false;
    }
    writeFrame(FrameKind::data, message);
    // True means the message was handed to the socket, not that the peer has received it.
    return true;
}

void PeerLink::writeFrame(FrameKind kind, const QByteArray& body)
{
    if (phase_ == Phase::closed)
        return;
    // Header and body go separately so a large message is not copied once more.
    socket_->write(peerlink::encodeFrameHeader(kind, body.size()));
    if (!body.isEmpty())
        socket_->write(body);
    // Any other frame already shows that this side is alive, so the next keep-alive moves a full
    // interval on: with the default 10 seconds, data sent at second 7 puts it at second 17.
    if (kind != FrameKind::keepAlive && keepAliveTimer_.isActive())
        keepAliveTimer_.start(timing_.keepAliveIntervalMs);
}

void PeerLink::close(const QString& reason)
{
    finish(reason, false);
}

void PeerLink::finish(const QString& reason, bool graceful)
{
    if (phase_ == Phase::closed)
        return;
    // Set before anything else, so a call that comes back here during the steps below returns at
    // the guard.
    phase_ = Phase::closed;
    phaseTimer_.stop();
    keepAliveTimer_.stop();
    deadLinkTimer_.stop();
    forget(bondKey_);
    qCInfo(lcPeerLink) << "Link" << id_ << "closed:" << reason;

    // The socket leaves this link so that a graceful close can still deliver
    // what was written (the decline frame) after the link is gone.
    QSslSocket* socket = socket_;
    socket->disconnect(this);
    socket->setParent(nullptr);
    socket_ = nullptr;
    if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
        // Without a parent the socket must delete itself: either when the connection has closed
        // after the last bytes went out, or after five seconds if the peer never lets it finish.
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); socket->deleteLater(); });
        socket->disconnectFromHost();
    } else {
        socket->abort();
        socket->deleteLater();
    }
    // Comes last, when the timers are stopped and the socket is gone, so receivers see a settled
    // link whose id and peer name can still be read.
    Q_EMIT linkClosed(reason);
}

} // namespace qm
