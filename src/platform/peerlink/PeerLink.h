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

    quint64 id() const { return m_id; }
    Phase phase() const { return m_phase; }
    PeerID peerID() const { return {m_peerName, m_id}; }
    QByteArray context() const { return m_context; }
    bool wasAccepted() const { return m_accepted; }

    // Answers to the invitation (only in awaitingAnswer). With a bond key the
    // peer must prove it holds that key before the link counts as connected.
    void accept(const QString& hostName, std::optional<QByteArray> bondKey);
    void decline();

    bool sendData(const QByteArray& message, QString* error = nullptr);
    void close(const QString& reason);

Q_SIGNALS:
    void invitationArrived();
    void linkConnected();
    void dataArrived(QByteArray message);
    void linkClosed(QString reason);

private:
    void onReadyRead();
    void handleFrame(const peerlink::Frame& frame);
    void handleProof(const QByteArray& body);
    void becomeConnected(const QByteArray& hostProof);
    void writeFrame(peerlink::FrameKind kind, const QByteArray& body = {});
    qint64 frameLimit() const;
    void finish(const QString& reason, bool graceful);

    quint64 m_id;
    QSslSocket* m_socket;
    TlsIdentity m_identity;
    PeerLinkTiming m_timing;
    Phase m_phase = Phase::tlsHandshake;
    peerlink::FrameReader m_reader;
    QString m_peerName;
    QByteArray m_context;
    QByteArray m_bondKey;
    QByteArray m_hostChallenge;
    bool m_accepted = false;
    QTimer m_phaseTimer;     // invitation, answer and proof deadlines
    QTimer m_keepAliveTimer; // sends a keep-alive frame
    QTimer m_deadLinkTimer;  // restarted by every frame from the peer
};

} // namespace qm
