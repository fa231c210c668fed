// The owner of the peer link to the one paired phone. It gives this Mac its
// identity on the link, advertises for first pairing (with a QR payload on
// display) and for reconnection of the bonded phone, completes the phone's
// handshake into a bond, holds the pairing key in memory, signs what it sends,
// and keeps the pairing state that the views show. Every message from the
// current link is handed on as didReceiveSyncData, on the main thread and in
// order. Confined to the main thread; one instance for the whole run.
#pragma once

#include "peer/PairHandshakePayload.h"
#include "peer/PairingServiceError.h"
#include "peer/PairingState.h"
#include "peer/SyncEnvelope.h"
#include "peer/X25519Keys.h"
#include "platform/peerlink/PeerAdvertiser.h"
#include "platform/peerlink/PeerConnectionState.h"
#include "platform/peerlink/PeerID.h"
#include "platform/peerlink/PeerInvitation.h"
#include "platform/peerlink/PeerSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>

#include <optional>

namespace qm {

class PairingService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* serviceType = "quillmere-pair";

    // Start-up: this Mac's identity from the keychain and the stored bond, if
    // any; nothing is advertised. `linkOptions` shape every advertiser it
    // makes (tests bind them to loopback).
    explicit PairingService(PeerAdvertiser::Options linkOptions = {}, QObject* parent = nullptr);
    ~PairingService() override;

    PairingState state() const { return state_; }
    std::optional<QString> peerDisplayName() const { return peerDisplayName_; }
    std::optional<QDateTime> lastConnectedAt() const { return lastConnectedAt_; }
    std::optional<QString> errorMessage() const { return errorMessage_; }
    std::optional<QString> qrPayloadString() const { return qrPayloadString_; }
    const PeerID& peerID() const { return peerID_; }
    PeerAdvertiser* advertiser() const { return advertiser_; }
    PeerSession* session() const { return session_; }
    std::optional<PeerID> connectedPeerID() const { return connectedPeerID_; }
    // A payload is outstanding while its private key is held.
    bool hasEphemeralPrivateKey() const { return ephemeralPrivateKey_.has_value(); }
    std::optional<QByteArray> sessionNonce() const { return sessionNonce_; }
    std::optional<QByteArray> sharedSecret() const { return sharedSecret_; }

    // A new pairing attempt: fresh key pair and nonce, the QR text returned
    // and kept in qrPayloadString; no value when it cannot be made.
    std::optional<QString> generateQRPayload();
    void startAdvertising();
    void stopAdvertising();
    void reconnect();
    void forgetPairing();

    // Sends one envelope to the phone, signed in a copy with the key held
    // now; the caller's envelope is not changed. False, with the reason, when
    // it cannot go: description(PairingServiceError::notConnected) without a
    // connected phone, else the encoder's or the link's reason.
    bool send(const SyncEnvelope& envelope, QString* error = nullptr);

    // The phone's answer to the QR payload on display.
    void handleHandshake(const PairHandshakePayload& handshake);

    // While the keychain cannot be reached, pairing is unavailable: the state
    // is error and errorMessage says why. The keychain is asked again in the
    // background every keychainRetryMs and on every attempt to pair or
    // reconnect; once it answers, this Mac's identity and the bond are read
    // and the state is unpaired again.
    static constexpr int keychainRetryMs = 15'000;
    bool isKeychainUnavailable() const { return keychainUnavailable_; }
    void retryKeychain();

Q_SIGNALS:
    void stateChanged(qm::PairingState state);
    void peerDisplayNameChanged();
    void lastConnectedAtChanged();
    void errorMessageChanged();
    void qrPayloadStringChanged();
    void connectedPeerIDChanged();
    void advertiserChanged();
    void sessionChanged();
    // One received message (an encoded envelope, as received) and the
    // sending peer's name on the link.
    void didReceiveSyncData(QByteArray data, QString peerID);
    // A message was taken off a link of the current session, in the call
    // that read it: didReceiveSyncData() follows on a later turn, or nothing
    // when it is dropped then (not from the connected phone).
    void syncDataTaken();
    // The first bytes of a message were read off a link of the current
    // session, in the call that read them: syncDataTaken() follows when its
    // last byte is read, unless the link closes first.
    void syncDataBegun();
    // A message begun on a link that a newer link of the connected phone
    // replaced was never taken (the connection itself goes on). One cut by
    // the connection's end is told by leaving "paired".
    void syncDataCut();
    // The connected peer sent a message over the link's size limit (in
    // bytes); the link closes after it.
    void syncDataTooLarge(qint64 size, qint64 limit);

private:
    void onInvitation(PeerAdvertiser* from, const PeerInvitation& invitation);
    void onAdvertiserFailed(PeerAdvertiser* from, const QString& description);
    void onPeerStateChanged(PeerSession* from, const PeerID& peer, PeerConnectionState state);
    void onDataReceived(PeerSession* from, const QByteArray& data, const PeerID& peer);

    PeerSession* makeSession();
    PeerAdvertiser* makeAdvertiser(bool reconnecting);
    void dropAdvertiser();
    void dropSession();
    std::optional<QByteArray> bondKeyFor(const QString& peerName) const;
    void clearPayload(bool clearQRText);

    void setState(PairingState state);
    void setPeerDisplayName(std::optional<QString> value);
    void setLastConnectedAt(std::optional<QDateTime> value);
    void setErrorMessage(std::optional<QString> value);
    void setQrPayloadString(std::optional<QString> value);
    void setConnectedPeerID(std::optional<PeerID> value);
    void loadIdentityAndBond();
    // True (pairing refused, the reason shown) while the keychain is away.
    bool refuseWithoutKeychain();
    void keychainProbeFinished();

    PeerAdvertiser::Options linkOptions_;
    PairingState state_ = PairingState::unpaired;
    std::optional<QString> peerDisplayName_;
    std::optional<QDateTime> lastConnectedAt_;
    std::optional<QString> errorMessage_;
    std::optional<QString> qrPayloadString_;
    PeerID peerID_;
    QPointer<PeerAdvertiser> advertiser_;
    QPointer<PeerSession> session_;
    std::optional<PeerID> connectedPeerID_;
    std::optional<X25519PrivateKey> ephemeralPrivateKey_;
    std::optional<QByteArray> sessionNonce_;
    std::optional<QByteArray> sharedSecret_;
    bool keychainUnavailable_ = false;
    QTimer* keychainRetry_ = nullptr;
    QThread* keychainProbe_ = nullptr; // running probe, owned here
};

} // namespace qm
