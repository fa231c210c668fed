// A scripted stand-in for the phone on the peer link. It connects to the
// host over loopback TLS, sends its invitation, answers the bonded-peer key
// challenge (with the key it is given, if any) and checks the host's answer,
// then sends and receives messages. On top of that it plays the phone's part
// of pairing: it reads the QR text, sends the handshake with its nonce proof,
// keeps the derived key as its bond once a verified "pair.ack" arrives, and
// signs and checks envelopes with it. Tests drive it step by step and can
// also write raw bytes to play a broken or hostile peer.
#pragma once

#include "peer/SyncEnvelope.h"
#include "platform/peerlink/FrameReader.h"
#include "platform/peerlink/PeerLinkFrame.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslSocket>
#include <QTimer>

#include <optional>

namespace qm::test {

// How the test peer spoils its handshake, if at all.
struct HandshakeScript {
    std::optional<QString> publicKeyBase64; // sent instead of the real key
    bool wrongNonceProof = false;
};

class TestPeer : public QObject {
    Q_OBJECT
public:
    enum class Status { idle, connecting, invited, proving, connected, declined, closed };

    explicit TestPeer(QString peerName, QObject* parent = nullptr);
    ~TestPeer() override;

    const QString& peerName() const { return m_peerName; }
    void setBondKey(std::optional<QByteArray> key) { m_bondKey = std::move(key); }
    // When off, the peer stays silent once connected (a peer that vanished
    // without closing its socket).
    void setKeepAliveEnabled(bool enabled) { m_keepAlive = enabled; }
    void setKeepAliveInterval(int ms) { m_keepAliveIntervalMs = ms; }
    // When off, the peer connects and completes TLS but sends no invitation.
    void setSendsInvitation(bool enabled) { m_sendsInvitation = enabled; }
    // When on, a key challenge waits for answerChallenge().
    void setHoldsChallenge(bool enabled) { m_holdsChallenge = enabled; }
    void answerChallenge();
    bool hasPendingChallenge() const { return m_challengePending; }

    void connectToHost(const QHostAddress& host, quint16 port, const QByteArray& context = {});
    // Waits until the peer is connected, declined or closed; true when connected.
    bool waitForConnected(int timeoutMs = 5000);
    bool waitForStatus(Status status, int timeoutMs = 5000);
    bool waitForClosed(int timeoutMs = 5000);
    Status status() const { return m_status; }
    QString closeReason() const { return m_closeReason; }

    QString hostName() const { return m_hostName; }
    bool hostChallenged() const { return m_hostChallenged; }
    bool hostProofVerified() const { return m_hostProofVerified; }

    bool send(const QByteArray& message);
    void sendFrame(peerlink::FrameKind kind, const QByteArray& body);
    void sendRaw(const QByteArray& bytes);
    void close();

    QList<QByteArray> messages() const { return m_messages; }
    QList<QByteArray> takeMessages();
    bool waitForMessages(int count, int timeoutMs = 5000);

    // Phone-side pairing.
    // Answers a QR text with a "pair.handshake" envelope (unsigned, as the
    // phone sends it before any key exists). False when the text is not a
    // pairing payload or the link is not up.
    bool sendHandshake(const QString& qrText, const QString& displayName, const HandshakeScript& script = {});
    // The key derived from the last handshake, until a "pair.ack" makes it the bond.
    std::optional<QByteArray> pendingKey() const { return m_pendingKey; }
    std::optional<QByteArray> bondKey() const { return m_bondKey; }
    // Signs with the bond key (when one is held) and sends.
    bool sendEnvelope(const SyncEnvelope& envelope);
    // Every message received so far that decodes as an envelope, in order.
    QList<SyncEnvelope> envelopes() const;
    std::optional<SyncEnvelope> waitForEnvelope(SyncMessageType type, int timeoutMs = 5000);

Q_SIGNALS:
    void statusChanged(qm::test::TestPeer::Status status);
    void messageReceived(QByteArray message);

private:
    void onEncrypted();
    void onReadyRead();
    void handleFrame(const peerlink::Frame& frame);
    void setStatus(Status status);
    void fail(const QString& reason);

    QString m_peerName;
    std::optional<QByteArray> m_bondKey;
    bool m_keepAlive = true;
    int m_keepAliveIntervalMs = 5000;
    bool m_sendsInvitation = true;
    bool m_holdsChallenge = false;
    bool m_challengePending = false;
    std::optional<QByteArray> m_pendingKey;
    QByteArray m_context;
    QSslSocket* m_socket = nullptr;
    peerlink::FrameReader m_reader;
    Status m_status = Status::idle;
    QString m_closeReason;
    QString m_hostName;
    QByteArray m_certificateDigest;
    QByteArray m_hostChallenge;
    QByteArray m_peerChallenge;
    bool m_hostChallenged = false;
    bool m_hostProofVerified = false;
    QList<QByteArray> m_messages;
    QTimer m_keepAliveTimer;
};

} // namespace qm::test
