#include "platform/peerlink/PeerAdvertiser.h"

#include "platform/peerlink/PeerLink.h"
#include "platform/peerlink/PeerLinkLog.h"
#include "platform/peerlink/ServiceAnnouncer.h"

#include <QRegularExpression>
#include <QTcpServer>

#include <functional>

#include <unistd.h>

namespace qm {

// A TCP listener that hands each accepted socket descriptor on untouched, so
// the link can wrap it in TLS.
class TlsListener : public QTcpServer {
public:
    std::function<void(qintptr)> onConnection;

protected:
    void incomingConnection(qintptr socketDescriptor) override { onConnection(socketDescriptor); }
};

PeerAdvertiser::PeerAdvertiser(PeerID localPeer, QMap<QString, QString> discoveryInfo, QString serviceType,
                               Options options, QObject* parent)
    : QObject(parent)
    , m_localPeer(std::move(localPeer))
    , m_discoveryInfo(std::move(discoveryInfo))
    , m_serviceType(std::move(serviceType))
    , m_options(std::move(options))
{
    qRegisterMetaType<qm::PeerInvitation>();
}

PeerAdvertiser::~PeerAdvertiser()
{
    stopAdvertisingPeer();
}

std::optional<QString> PeerAdvertiser::dnsSdServiceType(const QString& serviceType)
{
    static const QRegularExpression valid(QStringLiteral("^[a-z0-9](?:[a-z0-9-]{0,13}[a-z0-9])?$"));
    if (!valid.match(serviceType).hasMatch() || serviceType.contains(QStringLiteral("--")))
        return std::nullopt;
    return QStringLiteral("_%1._tcp").arg(serviceType);
}

bool PeerAdvertiser::isListening() const
{
    return m_listener && m_listener->isListening();
}

quint16 PeerAdvertiser::serverPort() const
{
    return isListening() ? m_listener->serverPort() : 0;
}

void PeerAdvertiser::startAdvertisingPeer()
{
    stopAdvertisingPeer();

    const auto dnsSdType = dnsSdServiceType(m_serviceType);
    if (!dnsSdType)
        return reportFailure(QStringLiteral("invalid service type \"%1\"").arg(m_serviceType));

    QString error;
    m_identity = TlsIdentity::generate(&error);
    if (!m_identity)
        return reportFailure(error);

    m_listener = std::make_unique<TlsListener>();
    m_listener->onConnection = [this](qintptr fd) { onIncomingConnection(fd); };
    if (!m_listener->listen(m_options.listenAddress, m_options.port)) {
        const QString reason = m_listener->errorString();
        m_listener.reset();
        return reportFailure(QStringLiteral("could not listen for peers (%1)").arg(reason));
    }

    if (!m_options.announce) {
        QMetaObject::invokeMethod(this, [this] { Q_EMIT didStartAdvertising(); }, Qt::QueuedConnection);
        return;
    }
    m_announcer = new ServiceAnnouncer(m_localPeer.displayName, *dnsSdType, m_listener->serverPort(),
                                       m_discoveryInfo, m_options.interfaceIndex, this);
    connect(m_announcer, &ServiceAnnouncer::established, this, &PeerAdvertiser::didStartAdvertising);
    connect(m_announcer, &ServiceAnnouncer::failed, this, [this](const QString& description) {
        // Without the announcement no phone can find us: stop listening too.
        m_listener.reset();
        Q_EMIT didNotStartAdvertising(description);
    });
    m_announcer->start();
}

void PeerAdvertiser::stopAdvertisingPeer()
{
    if (m_announcer) {
        m_announcer->disconnect(this);
        delete m_announcer;
        m_announcer = nullptr;
    }
    m_listener.reset();
    // Links still waiting for an answer end with the advertiser; links already
    // accepted belong to their session and stay.
    const auto pending = m_pending;
    m_pending.clear();
    for (const QPointer<PeerLink>& link : pending) {
        if (link && link->parent() == this) {
            link->disconnect(this);
            link->decline();
            link->close(QStringLiteral("advertising stopped"));
            link->deleteLater();
        }
    }
    m_identity.reset();
}

void PeerAdvertiser::reportFailure(const QString& description)
{
    qCWarning(lcPeerLink) << "Advertiser could not start:" << description;
    QMetaObject::invokeMethod(this, [this, description] { Q_EMIT didNotStartAdvertising(description); },
                              Qt::QueuedConnection);
}

int PeerAdvertiser::pendingLinkCount()
{
    m_pending.removeIf([this](const QPointer<PeerLink>& link) { return !link || link->parent() != this; });
    return int(m_pending.size());
}

void PeerAdvertiser::onIncomingConnection(qintptr socketDescriptor)
{
    if (!m_identity || pendingLinkCount() >= m_options.maxPendingLinks) {
        qCWarning(lcPeerLink) << "Too many unanswered connections; refusing one";
        ::close(int(socketDescriptor));
        return;
    }
    auto* link = new PeerLink(socketDescriptor, *m_identity, m_options.timing, this);
    m_pending.append(link);
    connect(link, &PeerLink::invitationArrived, this, [this, link] {
        qCInfo(lcPeerLink) << "Invitation from" << link->peerID().displayName << "on link" << link->id();
        const PeerInvitation invitation(link);
        QMetaObject::invokeMethod(this, [this, invitation] { Q_EMIT didReceiveInvitation(invitation); },
                                  Qt::QueuedConnection);
    });
    connect(link, &PeerLink::linkClosed, this, [link] { link->deleteLater(); });
}

} // namespace qm
