// The host side of one TLS connection of the peer link, from the TLS
// handshake to its close: reads the invitation, lets the owner accept or
// decline it, runs the bonded-peer proof when the owner holds a key for the
// peer's name, then carries data frames and keep-alives. Any frame that is
// malformed, too large or out of place closes this link and no other.
// Signals are emitted directly; the advertiser and the session relay them.
#pragma once

#include "platform/peerlink/FrameReader.h"
#include "platform/peerlink/PeerID.h"
#include "platform/peerlink/PeerLinkTiming.h"
#include "platform/peerlink/TlsIdentity.h"

#include <QObject>
#include <QTimer>

#include <optional>

class QSslSocket;

namespace qm {

class PeerLink : public QObject {
    Q_OBJECT
public:
    enum class Phase { tlsHandshake, awaitingInvitation, awaitingAnswer, proving, connected, closed };

    // Takes the connected socket and starts the server side of TLS.
    PeerLink(qintptr socketDescriptor, const TlsIdentity& identity, PeerLinkTiming timing,
             QObject* parent = nullptr);
    ~PeerLink() override;

    quint64 id() const { return id_; }
    Phase phase() const { return phase_; }
    PeerID peerID() const { return {peerName_, id_}; }
    QByteArray context() const { return context_; }
    bool wasAccepted() const { return accepted_; }

    // Answers to the invitation (only in awaitingAnswer). With a bond key the
    // peer must prove it holds that key before the link counts as connected.
    void accept(const QString& hostName, std::optional<QByteArray> bondKey);
    void decline();

    bool sendData(const QByteArray& message, QString* error = nullptr);
    void close(const QString& reason);

Q_SIGNALS:
    void invitationArrived();
    void linkConnected();
    // The first bytes of a data frame were read on the connected link (in
    // the call that read them): dataArrived() follows once it is whole, or
    // the link closes first. Told once a frame; not for a frame read whole
    // in one call.
    void dataBegun();
    void dataArrived(QByteArray message);
    void linkClosed(QString reason);
    // A message over the size limit arrived on the connected link, which
    // then closes (linkClosed follows).
    void messageTooLarge(qint64 size, qint64 limit);

private:
    void onReadyRead();
    void handleFrame(const peerlink::Frame& frame);
    void handleProof(const QByteArray& body);
    void becomeConnected(const QByteArray& hostProof);
    void writeFrame(peerlink::FrameKind kind, const QByteArray& body = {});
    qint64 frameLimit() const;
    void finish(const QString& reason, bool graceful);

    quint64 id_;
    QSslSocket* socket_;
    TlsIdentity identity_;
    PeerLinkTiming timing_;
    Phase phase_ = Phase::tlsHandshake;
    peerlink::FrameReader reader_;
    bool dataBegunTold_ = false; // for the frame now in part
    QString peerName_;
    QByteArray context_;
    QByteArray bondKey_;
    QByteArray hostChallenge_;
    bool accepted_ = false;
    QTimer phaseTimer_;     // invitation, answer and proof deadlines
    QTimer keepAliveTimer_; // sends a keep-alive frame
    QTimer deadLinkTimer_;  // restarted by every frame from the peer
};

} // namespace qm
