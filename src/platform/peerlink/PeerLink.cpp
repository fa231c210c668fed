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

std::atomic<quint64> nextLinkID{1};

// Drops this link's reference to a key as soon as it is no longer needed.
void forget(QByteArray& secret)
{
    secret.clear();
}

} // namespace

PeerLink::PeerLink(qintptr socketDescriptor, const TlsIdentity& identity, PeerLinkTiming timing, QObject* parent)
    : QObject(parent)
    , m_id(nextLinkID.fetch_add(1))
    , m_socket(new QSslSocket(this))
    , m_identity(identity)
    , m_timing(timing)
{
    m_phaseTimer.setSingleShot(true);
    m_deadLinkTimer.setSingleShot(true);
    connect(&m_phaseTimer, &QTimer::timeout, this, [this] {
        switch (m_phase) {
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
    connect(&m_keepAliveTimer, &QTimer::timeout, this, [this] { writeFrame(FrameKind::keepAlive); });
    connect(&m_deadLinkTimer, &QTimer::timeout, this, [this] { close(QStringLiteral("peer went silent")); });

    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(m_identity.certificate);
    config.setPrivateKey(m_identity.privateKey);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_socket->setSslConfiguration(config);

    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        if (m_phase != Phase::tlsHandshake)
            return;
        m_phase = Phase::awaitingInvitation;
        onReadyRead();
    });
    connect(m_socket, &QSslSocket::readyRead, this, &PeerLink::onReadyRead);
    connect(m_socket, &QSslSocket::disconnected, this,
            [this] { finish(QStringLiteral("peer closed the link"), false); });
    connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        finish(QStringLiteral("socket error: %1").arg(m_socket->errorString()), false);
    });

    m_phaseTimer.start(m_timing.invitationTimeoutMs);
    if (!m_socket->setSocketDescriptor(socketDescriptor)) {
        QMetaObject::invokeMethod(this, [this] { close(QStringLiteral("could not take the connection")); },
                                  Qt::QueuedConnection);
        return;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    m_socket->startServerEncryption();
}

PeerLink::~PeerLink()
{
    forget(m_bondKey);
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

qint64 PeerLink::frameLimit() const
{
    return m_phase == Phase::connected ? peerlink::maxMessageSize : peerlink::maxControlFrameSize;
}

void PeerLink::onReadyRead()
{
    if (m_phase == Phase::tlsHandshake || m_phase == Phase::closed)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (m_phase == Phase::connected && !bytes.isEmpty())
        m_deadLinkTimer.start(m_timing.deadLinkTimeoutMs);
    m_reader.append(bytes);
    while (m_phase != Phase::closed) {
        peerlink::Frame frame;
        switch (m_reader.next(frame, frameLimit())) {
        case FrameReader::Status::needMore:
            return;
        case FrameReader::Status::tooLarge:
            close(QStringLiteral("frame over the size limit"));
            return;
        case FrameReader::Status::unknownKind:
            close(QStringLiteral("malformed frame"));
            return;
        case FrameReader::Status::frame:
            handleFrame(frame);
            break;
        }
    }
}

void PeerLink::handleFrame(const peerlink::Frame& frame)
{
    switch (m_phase) {
    case Phase::awaitingInvitation: {
        if (frame.kind != FrameKind::invitation)
            return close(QStringLiteral("expected an invitation"));
        const auto invitation = peerlink::decodeInvitationBody(frame.body);
        if (!invitation)
            return close(QStringLiteral("malformed invitation"));
        m_peerName = invitation->peerName;
        m_context = invitation->context;
        m_phase = Phase::awaitingAnswer;
        m_phaseTimer.start(m_timing.answerTimeoutMs);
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
    if (m_phase != Phase::awaitingAnswer)
        return;
    m_accepted = true;
    m_phaseTimer.stop();
    writeFrame(FrameKind::accept, hostName.toUtf8());
    if (bondKey && !bondKey->isEmpty()) {
        m_bondKey = *bondKey;
        m_hostChallenge = LinkProof::randomChallenge();
        m_phase = Phase::proving;
        writeFrame(FrameKind::challenge, m_hostChallenge);
        m_phaseTimer.start(m_timing.proofTimeoutMs);
        return;
    }
    becomeConnected({});
}

void PeerLink::handleProof(const QByteArray& body)
{
    if (body.size() != LinkProof::proofSize + LinkProof::challengeSize)
        return close(QStringLiteral("malformed key proof"));
    const QByteArray proof = body.left(LinkProof::proofSize);
    const QByteArray peerChallenge = body.mid(LinkProof::proofSize);
    const QByteArray expected =
        LinkProof::peerProof(m_bondKey, m_hostChallenge, peerChallenge, m_identity.certificateDigest);
    if (!LinkProof::equalConstantTime(proof, expected)) {
        qCWarning(lcPeerLink) << "Peer" << m_peerName << "failed the bond key proof on link" << m_id;
        return close(QStringLiteral("bond key proof failed"));
    }
    const QByteArray answer =
        LinkProof::hostProof(m_bondKey, m_hostChallenge, peerChallenge, m_identity.certificateDigest);
    forget(m_bondKey);
    becomeConnected(answer);
}

void PeerLink::becomeConnected(const QByteArray& hostProof)
{
    m_phaseTimer.stop();
    m_phase = Phase::connected;
    writeFrame(FrameKind::connected, hostProof);
    m_keepAliveTimer.start(m_timing.keepAliveIntervalMs);
    m_deadLinkTimer.start(m_timing.deadLinkTimeoutMs);
    Q_EMIT linkConnected();
}

void PeerLink::decline()
{
    if (m_phase != Phase::awaitingAnswer)
        return;
    writeFrame(FrameKind::decline);
    finish(QStringLiteral("invitation declined"), true);
}

bool PeerLink::sendData(const QByteArray& message, QString* error)
{
    if (m_phase != Phase::connected) {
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
    return true;
}

void PeerLink::writeFrame(FrameKind kind, const QByteArray& body)
{
    if (m_phase == Phase::closed)
        return;
    // Header and body go separately so a large message is not copied once more.
    m_socket->write(peerlink::encodeFrameHeader(kind, body.size()));
    if (!body.isEmpty())
        m_socket->write(body);
    if (kind != FrameKind::keepAlive && m_keepAliveTimer.isActive())
        m_keepAliveTimer.start(m_timing.keepAliveIntervalMs);
}

void PeerLink::close(const QString& reason)
{
    finish(reason, false);
}

void PeerLink::finish(const QString& reason, bool graceful)
{
    if (m_phase == Phase::closed)
        return;
    m_phase = Phase::closed;
    m_phaseTimer.stop();
    m_keepAliveTimer.stop();
    m_deadLinkTimer.stop();
    forget(m_bondKey);
    qCInfo(lcPeerLink) << "Link" << m_id << "closed:" << reason;

    // The socket leaves this link so that a graceful close can still deliver
    // what was written (the decline frame) after the link is gone.
    QSslSocket* socket = m_socket;
    socket->disconnect(this);
    socket->setParent(nullptr);
    m_socket = nullptr;
    if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); socket->deleteLater(); });
        socket->disconnectFromHost();
    } else {
        socket->abort();
        socket->deleteLater();
    }
    Q_EMIT linkClosed(reason);
}

} // namespace qm
