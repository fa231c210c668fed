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

    const QString& peerName() const { return peerName_; }
    void setBondKey(std::optional<QByteArray> key) { bondKey_ = std::move(key); }
    // When off, the peer stays silent once connected (a peer that vanished
    // without closing its socket).
    void setKeepAliveEnabled(bool enabled) { keepAlive_ = enabled; }
    void setKeepAliveInterval(int ms) { keepAliveIntervalMs_ = ms; }
    // When off, the peer connects and completes TLS but sends no invitation.
    void setSendsInvitation(bool enabled) { sendsInvitation_ = enabled; }
    // When on, a key challenge waits for answerChallenge().
    void setHoldsChallenge(bool enabled) { holdsChallenge_ = enabled; }
    void answerChallenge();
    bool hasPendingChallenge() const { return challengePending_; }

    void connectToHost(const QHostAddress& host, quint16 port, const QByteArray& context = {});
    // Waits until the peer is connected, declined or closed; true when connected.
    bool waitForConnected(int timeoutMs = 5000);
    bool waitForStatus(Status status, int timeoutMs = 5000);
    bool waitForClosed(int timeoutMs = 5000);
    Status status() const { return status_; }
    QString closeReason() const { return closeReason_; }

    QString hostName() const { return hostName_; }
    bool hostChallenged() const { return hostChallenged_; }
    bool hostProofVerified() const { return hostProofVerified_; }

    bool send(const QByteArray& message);
    void sendFrame(peerlink::FrameKind kind, const QByteArray& body);
    void sendRaw(const QByteArray& bytes);
    void close();

    QList<QByteArray> messages() const { return messages_; }
    QList<QByteArray> takeMessages();
    bool waitForMessages(int count, int timeoutMs = 5000);

    // Phone-side pairing.
    // Answers a QR text with a "pair.handshake" envelope (unsigned, as the
    // phone sends it before any key exists). False when the text is not a
    // pairing payload or the link is not up.
    bool sendHandshake(const QString& qrText, const QString& displayName, const HandshakeScript& script = {});
    // The key derived from the last handshake, until a "pair.ack" makes it the bond.
    std::optional<QByteArray> pendingKey() const { return pendingKey_; }
    std::optional<QByteArray> bondKey() const { return bondKey_; }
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

    QString peerName_;
    std::optional<QByteArray> bondKey_;
    bool keepAlive_ = true;
    int keepAliveIntervalMs_ = 5000;
    bool sendsInvitation_ = true;
    bool holdsChallenge_ = false;
    bool challengePending_ = false;
    std::optional<QByteArray> pendingKey_;
    QByteArray context_;
    QSslSocket* socket_ = nullptr;
    peerlink::FrameReader reader_;
    Status status_ = Status::idle;
    QString closeReason_;
    QString hostName_;
    QByteArray certificateDigest_;
    QByteArray hostChallenge_;
    QByteArray peerChallenge_;
    bool hostChallenged_ = false;
    bool hostProofVerified_ = false;
    QList<QByteArray> messages_;
    QTimer keepAliveTimer_;
};

} // namespace qm::test
