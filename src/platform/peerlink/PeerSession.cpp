/*
 * Keeps the accepted links by id and turns their direct signals into reports for the owner.
 * adoptLink() takes a link over, wires its signals and answers its invitation; when the link
 * closes it leaves the table and is deleted later. State changes and received messages are posted
 * to the event queue, which keeps their order and lets the owner call back without re-entering a
 * link's code.
 */
#include "platform/peerlink/PeerSession.h"

#include "platform/peerlink/PeerLink.h"
#include "platform/peerlink/PeerLinkLog.h"

namespace qm {

PeerSession::PeerSession(PeerID localPeer, QObject* parent)
    : QObject(parent)
    , localPeer_(std::move(localPeer))
{
    qRegisterMetaType<qm::PeerID>();
    qRegisterMetaType<qm::PeerConnectionState>();
}

// The base class deletes the child links after this class's members are gone, so their signals
// must be cut here.
PeerSession::~PeerSession()
{
    // Links are children: they close with the session, without reports.
    for (PeerLink* link : std::as_const(links_))
        link->disconnect(this);
}

QList<PeerID> PeerSession::connectedPeers() const
{
    QList<PeerID> peers;
    for (PeerLink* link : links_) {
        if (link->phase() == PeerLink::Phase::connected)
            peers.append(link->peerID());
    }
    return peers;
}

bool PeerSession::isConnected(const PeerID& peer) const
{
    PeerLink* link = links_.value(peer.linkID);
    return link && link->phase() == PeerLink::Phase::connected && link->peerID() == peer;
}

bool PeerSession::send(const QByteArray& message, const PeerID& peer, QString* error)
{
    PeerLink* link = links_.value(peer.linkID);
    if (!link || link->peerID() != peer) {
        if (error)
            *error = QStringLiteral("the peer is not connected");
        return false;
    }
    return link->sendData(message, error);
}

void PeerSession::disconnectPeers()
{
    // A copy, because close() emits linkClosed() at once and onLinkClosed() then removes the link
    // from links_ during the loop.
    const auto links = links_.values();
    for (PeerLink* link : links)
        link->close(QStringLiteral("session disconnected"));
}

bool PeerSession::adoptLink(PeerLink* link)
{
    if (!link || link->phase() != PeerLink::Phase::awaitingAnswer)
        return false;
    // Must come before the connects below, as it drops every receiver of the link's signals.
    link->disconnect(); // from the advertiser
    link->setParent(this);
    links_.insert(link->id(), link);
    connect(link, &PeerLink::linkConnected, this, [this, link] { onLinkConnected(link); });
    connect(link, &PeerLink::dataBegun, this, [this, link] {
        inPart_.insert(link->id());
        Q_EMIT dataBegun(link->peerID());
    });
    connect(link, &PeerLink::dataArrived, this, [this, link](const QByteArray& message) {
        // Captured by value, since the link may be deleted before the queued report runs.
        const PeerID peer = link->peerID();
        inPart_.remove(link->id());
        Q_EMIT dataTaken(peer);
        QMetaObject::invokeMethod(this, [this, message, peer] { Q_EMIT dataReceived(message, peer); },
                                  Qt::QueuedConnection);
    });
    connect(link, &PeerLink::messageTooLarge, this, [this, link](qint64 size, qint64 limit) {
        const PeerID peer = link->peerID();
        QMetaObject::invokeMethod(this, [this, peer, size, limit] { Q_EMIT messageTooLarge(peer, size, limit); },
                                  Qt::QueuedConnection);
    });
    connect(link, &PeerLink::linkClosed, this, [this, link](const QString& reason) { onLinkClosed(link, reason); });

    std::optional<QByteArray> key;
    if (bondKeyProvider_)
        key = bondKeyProvider_(link->peerID().displayName);
    // Posted before accept(), which without a key connects inside the call; the other way round,
    // connected would be reported before connecting.
    report(link->peerID(), PeerConnectionState::connecting);
    link->accept(localPeer_.displayName, std::move(key));
    return true;
}

void PeerSession::onLinkConnected(PeerLink* link)
{
    report(link->peerID(), PeerConnectionState::connected);
    // A newer proven link of the same peer replaces the older ones, which the
    // peer can no longer be using; newer links still proving are left to
    // finish. The ends are reported after the new link's arrival, so the
    // owner never sees the peer gone in between.
    const auto links = links_.values();
    for (PeerLink* other : links) {
        // Ids grow with each new link, so a smaller one is older: when link 7 connects, links 3
        // and 5 of the same name close and link 9 stays.
        if (other->id() < link->id() && other->peerID().displayName == link->peerID().displayName)
            other->close(QStringLiteral("replaced by link %1").arg(link->id()));
    }
}

void PeerSession::onLinkClosed(PeerLink* link, const QString& reason)
{
    Q_UNUSED(reason);
    links_.remove(link->id());
    const PeerID peer = link->peerID();
    report(peer, PeerConnectionState::notConnected);
    // True only if a message had begun and was not yet taken. Posted after notConnected, so the
    // owner hears of the link's end first.
    if (inPart_.remove(link->id()))
        QMetaObject::invokeMethod(this, [this, peer] { Q_EMIT dataCut(peer); }, Qt::QueuedConnection);
    link->disconnect(this);
    // Deferred because this runs inside the link's own linkClosed() signal.
    link->deleteLater();
}

void PeerSession::report(const PeerID& peer, PeerConnectionState state)
{
    QMetaObject::invokeMethod(this, [this, peer, state] { Q_EMIT peerStateChanged(peer, state); },
                              Qt::QueuedConnection);
}

} // namespace qm
