/*
 * Runs the listener from start to stop and carries each accepted socket to the point where its
 * invitation is signalled. A start first clears the previous run, then checks the service type,
 * makes the identity, listens and announces, in that order, since each step uses what the earlier
 * ones made. Every accepted socket becomes a PeerLink that is a child of the advertiser. A link
 * that still has this parent counts as unanswered, and both the limit on pending links and the
 * stop go by that.
 */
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
    // Called without a check, so it must be set before listen(). Whoever receives the descriptor
    // owns it and has to close it.
    std::function<void(qintptr)> onConnection;

protected:
    void incomingConnection(qintptr socketDescriptor) override { onConnection(socketDescriptor); }
};

PeerAdvertiser::PeerAdvertiser(PeerID localPeer, QMap<QString, QString> discoveryInfo, QString serviceType,
                               Options options, QObject* parent)
    : QObject(parent)
    , localPeer_(std::move(localPeer))
    , discoveryInfo_(std::move(discoveryInfo))
    , serviceType_(std::move(serviceType))
    , options_(std::move(options))
{
    qRegisterMetaType<qm::PeerInvitation>();
}

PeerAdvertiser::~PeerAdvertiser()
{
    stopAdvertisingPeer();
}

std::optional<QString> PeerAdvertiser::dnsSdServiceType(const QString& serviceType)
{
    // One character alone, or a first and a last with up to 13 between them, so 15 at most. The
    // pattern lets "a--b" through; the separate test for a double hyphen refuses it.
    static const QRegularExpression valid(QStringLiteral("^[a-z0-9](?:[a-z0-9-]{0,13}[a-z0-9])?$"));
    if (!valid.match(serviceType).hasMatch() || serviceType.contains(QStringLiteral("--")))
        return std::nullopt;
    return QStringLiteral("_%1._tcp").arg(serviceType);
}

bool PeerAdvertiser::isListening() const
{
    return listener_ && listener_->isListening();
}

quint16 PeerAdvertiser::serverPort() const
{
    return isListening() ? listener_->serverPort() : 0;
}

void PeerAdvertiser::startAdvertisingPeer()
{
    stopAdvertisingPeer();

    const auto dnsSdType = dnsSdServiceType(serviceType_);
    if (!dnsSdType)
        return reportFailure(QStringLiteral("invalid service type \"%1\"").arg(serviceType_));

    QString error;
    identity_ = TlsIdentity::generate(&error);
    if (!identity_)
        return reportFailure(error);

    listener_ = std::make_unique<TlsListener>();
    listener_->onConnection = [this](qintptr fd) { onIncomingConnection(fd); };
    if (!listener_->listen(options_.listenAddress, options_.port)) {
        // Read before the reset, which destroys the listener that holds the text.
        const QString reason = listener_->errorString();
        listener_.reset();
        return reportFailure(QStringLiteral("could not listen for peers (%1)").arg(reason));
    }

    if (!options_.announce) {
        QMetaObject::invokeMethod(this, [this] { Q_EMIT didStartAdvertising(); }, Qt::QueuedConnection);
        return;
    }
    // The port is asked of the listener, because with options_.port at 0 the system picks one and
    // it is known only after listen().
    announcer_ = new ServiceAnnouncer(localPeer_.displayName, *dnsSdType, listener_->serverPort(),
                                       discoveryInfo_, options_.interfaceIndex, this);
    connect(announcer_, &ServiceAnnouncer::established, this, &PeerAdvertiser::didStartAdvertising);
    connect(announcer_, &ServiceAnnouncer::failed, this, [this](const QString& description) {
        // Without the announcement no phone can find us: stop listening too.
        listener_.reset();
        Q_EMIT didNotStartAdvertising(description);
    });
    announcer_->start();
}

void PeerAdvertiser::stopAdvertisingPeer()
{
    if (announcer_) {
        announcer_->disconnect(this);
        delete announcer_;
        announcer_ = nullptr;
    }
    listener_.reset();
    // Links still waiting for an answer end with the advertiser; links already
    // accepted belong to their session and stay.
    const auto pending = pending_;
    // Emptied before the links are closed, so that nothing set off by closing them finds them in
    // the list; the loop works on the copy.
    pending_.clear();
    for (const QPointer<PeerLink>& link : pending) {
        if (link && link->parent() == this) {
            // Cut off first, so that closing does not come back through the handlers set in
            // onIncomingConnection; the deleteLater() below does the work of the linkClosed
            // handler.
            link->disconnect(this);
            link->decline();
            link->close(QStringLiteral("advertising stopped"));
            link->deleteLater();
        }
    }
    identity_.reset();
}

void PeerAdvertiser::reportFailure(const QString& description)
{
    qCWarning(lcPeerLink) << "Advertiser could not start:" << description;
    // Queued, so that the signal comes from the event loop after startAdvertisingPeer has
    // returned, and a handler may start or stop the advertiser again.
    QMetaObject::invokeMethod(this, [this, description] { Q_EMIT didNotStartAdvertising(description); },
                              Qt::QueuedConnection);
}

int PeerAdvertiser::pendingLinkCount()
{
    // Drops the entries whose link is deleted or has moved to another parent, then counts the
    // rest: of 8 entries with 1 deleted and 2 moved, 5 remain.
    pending_.removeIf([this](const QPointer<PeerLink>& link) { return !link || link->parent() != this; });
    return int(pending_.size());
}

void PeerAdvertiser::onIncomingConnection(qintptr socketDescriptor)
{
    if (!identity_ || pendingLinkCount() >= options_.maxPendingLinks) {
        // No PeerLink has taken the descriptor yet, so it is closed here or it would stay open.
        qCWarning(lcPeerLink) << "Too many unanswered connections; refusing one";
        ::close(int(socketDescriptor));
        return;
    }
    auto* link = new PeerLink(socketDescriptor, *identity_, options_.timing, this);
    pending_.append(link);
    connect(link, &PeerLink::invitationArrived, this, [this, link] {
        qCInfo(lcPeerLink) << "Invitation from" << link->peerID().displayName << "on link" << link->id();
        // The invitation is made now but signalled from the event loop, outside the link's own
        // signal. If the advertiser is destroyed first, Qt drops the queued call.
        const PeerInvitation invitation(link);
        QMetaObject::invokeMethod(this, [this, invitation] { Q_EMIT didReceiveInvitation(invitation); },
                                  Qt::QueuedConnection);
    });
    // The link is still emitting here, so it must not be deleted directly. Once it is gone its
    // QPointer is null and pendingLinkCount removes the entry.
    connect(link, &PeerLink::linkClosed, this, [link] { link->deleteLater(); });
}

} // namespace qm
