// The session of the peer link: the links whose invitations were accepted
// into it, their reports and the sending of messages. Every report (a peer
// connecting, connected or gone; a message received) reaches the owner on
// the thread that owns the session, later than the event that caused it and
// in the order the events happened; only dataBegun() and dataTaken() come at
// once, in the call that read the message's first and last bytes. Each link is its own PeerID, so reports of a
// link that a newer one replaced can be told apart.
#pragma once

#include "platform/peerlink/PeerConnectionState.h"
#include "platform/peerlink/PeerID.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>

#include <functional>
#include <optional>

namespace qm {

class PeerLink;

class PeerSession : public QObject {
    Q_OBJECT
public:
    // Returns the bond key for a peer name, or nothing when that name is not
    // bonded. A peer whose name has a key must prove it holds the key before
    // it is reported connected.
    using BondKeyProvider = std::function<std::optional<QByteArray>(const QString& peerName)>;

    explicit PeerSession(PeerID localPeer, QObject* parent = nullptr);
    ~PeerSession() override;

    const PeerID& localPeer() const { return localPeer_; }
    void setBondKeyProvider(BondKeyProvider provider) { bondKeyProvider_ = std::move(provider); }

    QList<PeerID> connectedPeers() const;
    bool isConnected(const PeerID& peer) const;

    // Queues one message for one connected peer; it arrives whole, reliably
    // and in order. False, with the reason, when the peer is not connected or
    // the message is over the size limit.
    bool send(const QByteArray& message, const PeerID& peer, QString* error = nullptr);

    // Closes every link; each reports notConnected.
    void disconnectPeers();

    // Joins an invited link to this session (used by PeerInvitation::accept).
    bool adoptLink(PeerLink* link);

Q_SIGNALS:
    void peerStateChanged(qm::PeerID peer, qm::PeerConnectionState state);
    void dataReceived(QByteArray data, qm::PeerID peer);
    // A message was taken off the peer's link: emitted in the call that read
    // its last byte, before dataReceived() reports it on a later turn, so
    // that the owner can account for it before anything else runs.
    void dataTaken(qm::PeerID peer);
    // The first bytes of a message were read off the peer's link, in the
    // call that read them: dataTaken() follows in the call that reads its
    // last byte, unless the link closes first. Not told for a message read
    // whole in one call.
    void dataBegun(qm::PeerID peer);
    // A message begun (dataBegun()) was never taken: the peer's link closed
    // before its last byte. Reported like the link's end, after it.
    void dataCut(qm::PeerID peer);
    // The peer sent a message over the link's size limit; its link closes.
    void messageTooLarge(qm::PeerID peer, qint64 size, qint64 limit);

private:
    void onLinkConnected(PeerLink* link);
    void onLinkClosed(PeerLink* link, const QString& reason);
    void report(const PeerID& peer, PeerConnectionState state);

    PeerID localPeer_;
    BondKeyProvider bondKeyProvider_;
    QHash<quint64, PeerLink*> links_;
    // The links with a message begun and not yet taken.
    QSet<quint64> inPart_;
};

} // namespace qm
