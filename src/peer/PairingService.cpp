/*
 * Runs the pairing with one phone: makes the code, advertises, checks the handshake, stores the
 * bond and brings the link back after a loss. State goes from unpaired through advertising and
 * connecting to paired, or through reconnecting for a phone already bonded. At most one session
 * and one advertiser are current, and link callbacks compare their sender with these, so late
 * reports from a dropped object have no effect. Operations that start pairing or a link first pass
 * refuseWithoutKeychain(), and observable values change through setters that signal only real
 * changes.
 */
#include "peer/PairingService.h"

#include "peer/PairAckPayload.h"
#include "peer/PairingBond.h"
#include "peer/PairingCrypto.h"
#include "peer/PairingPayload.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/LogCategories.h"

namespace qm {

namespace {

// The "reconnect" key is present only while a bonded phone is awaited; otherwise it is left out,
// not set to "false".
QMap<QString, QString> discoveryInfo(bool reconnecting)
{
    QMap<QString, QString> info{{QStringLiteral("version"), QStringLiteral("1")}};
    if (reconnecting)
        info.insert(QStringLiteral("reconnect"), QStringLiteral("true"));
    return info;
}

// Reads the setting at each call, so a changed name appears in the next code or acknowledgement.
QString macDisplayName()
{
    return PairingPayload::macDisplayName(AppSettings::shared().displayName());
}

} // namespace

PairingService::PairingService(PeerAdvertiser::Options linkOptions, QObject* parent)
    : QObject(parent)
    , linkOptions_(std::move(linkOptions))
{
    // Lets PairingState be carried as an argument of queued signals.
    qRegisterMetaType<qm::PairingState>();
    keychainRetry_ = new QTimer(this);
    keychainRetry_->setInterval(keychainRetryMs);
    connect(keychainRetry_, &QTimer::timeout, this, &PairingService::retryKeychain);
    // Bounded: a keychain that does not answer costs one time-out here, and
    // the application goes on without pairing.
    loadIdentityAndBond();
    // The load above reports nothing itself; this turns an unreachable keychain into the error
    // state and starts the retry timer.
    refuseWithoutKeychain();
}

PairingService::~PairingService()
{
    // A probe may still be running. Its signal is cut first so that it cannot call into an object
    // being destroyed, and the wait is needed because a running QThread must not be deleted.
    if (keychainProbe_) {
        keychainProbe_->disconnect(this);
        keychainProbe_->wait(); // bounded by the keychain's time-out
        delete keychainProbe_;
    }
    dropAdvertiser();
    dropSession();
}

// Runs again once the keychain is back, since the first attempt may have found nothing. It leaves
// the state alone: a stored bond does not mean a live link, which reconnect() has to bring about.
void PairingService::loadIdentityAndBond()
{
    peerID_ = PeerID{deviceIdentifier(), 0};
    if (const std::optional<PairingBond> bond = PairingBond::load()) {
        setPeerDisplayName(bond->peerDisplayName);
        sharedSecret_ = bond->sharedSecret();
        setLastConnectedAt(bond->pairedAt);
        qCInfo(lcPairing, "Existing bond loaded — peer: %s", qUtf8Printable(bond->peerDisplayName));
    }
}

// MARK: - Keychain availability

bool PairingService::refuseWithoutKeychain()
{
    // A true result tells the caller to stop; the state is then error and the retry timer is
    // running. A false result changes nothing, so leaving the error state is up to
    // keychainProbeFinished().
    const std::optional<QString> reason = keychainUnavailableReason();
    if (!reason)
        return false;
    // Logged on the change only, as this check repeats with every retry.
    if (!keychainUnavailable_)
        qCCritical(lcPairing, "Pairing unavailable: %s", qUtf8Printable(*reason));
    keychainUnavailable_ = true;
    setErrorMessage(QStringLiteral("Pairing is unavailable until the keyring can be reached. %1.").arg(*reason));
    setState(PairingState::error);
    if (!keychainRetry_->isActive())
        keychainRetry_->start();
    return true;
}

void PairingService::retryKeychain()
{
    // One probe at a time: a timer tick or user operation that comes during a probe is served by
    // its answer.
    if (keychainProbe_)
        return;
    // The probe waits for the keychain on its own thread; the answer comes
    // back here through the thread's finished signal.
    keychainProbe_ = QThread::create([] { probeKeychain(); });
    connect(keychainProbe_, &QThread::finished, this, &PairingService::keychainProbeFinished);
    keychainProbe_->start();
}

void PairingService::keychainProbeFinished()
{
    if (keychainProbe_) {
        // finished is emitted just before the thread really ends, so the wait closes that gap
        // ahead of the delete.
        keychainProbe_->wait();
        delete keychainProbe_;
        keychainProbe_ = nullptr;
    }
    // Either nothing was wrong, or the keychain is still out of reach; in the second case the
    // timer goes on and its next tick probes again.
    if (!keychainUnavailable_ || refuseWithoutKeychain())
        return;
    // Cleared before the reload, so that a new failure found by the second check is logged again
    // and restarts the timer.
    keychainUnavailable_ = false;
    keychainRetry_->stop();
    loadIdentityAndBond();
    // The reload uses the keychain too and may fail in its turn; the error must then stay.
    if (refuseWithoutKeychain())
        return;
    setErrorMessage(std::nullopt);
    // Unpaired even if a bond was just loaded; from this state both reconnect() and
    // startAdvertising() may run.
    setState(PairingState::unpaired);
    qCInfo(lcPairing, "Keychain reachable again — pairing available");
}

// MARK: - Link objects

PeerSession* PairingService::makeSession()
{
    // The handlers capture this pointer to compare it with session_, which may name a newer
    // session by the time an event arrives.
    auto* session = new PeerSession(peerID_, this);
    session->setBondKeyProvider([this](const QString& peerName) { return bondKeyFor(peerName); });
    connect(session, &PeerSession::peerStateChanged, this,
            [this, session](const PeerID& peer, PeerConnectionState state) {
                onPeerStateChanged(session, peer, state);
            });
    connect(session, &PeerSession::dataReceived, this,
            [this, session](const QByteArray& data, const PeerID& peer) { onDataReceived(session, data, peer); });
    // At once: which peer it is from is told when it is reported.
    connect(session, &PeerSession::dataTaken, this, [this, session] {
        if (session == session_) Q_EMIT syncDataTaken();
    }, Qt::DirectConnection);
    connect(session, &PeerSession::dataBegun, this, [this, session] {
        if (session == session_) Q_EMIT syncDataBegun();
    }, Qt::DirectConnection);
    // After the end of its link is reported: a link replaced while the
    // connected phone stays.
    connect(session, &PeerSession::dataCut, this, [this, session](const PeerID& peer) {
        // When the cut link was the connected one, its reported end has already cleared
        // connectedPeerID_, and no signal is sent from here.
        if (session == session_ && connectedPeerID_ && *connectedPeerID_ != peer) {
            qCWarning(lcPairing, "A message from the replaced link of %s was cut short", qUtf8Printable(peer.displayName));
            Q_EMIT syncDataCut();
        }
    });
    connect(session, &PeerSession::messageTooLarge, this, [this, session](const PeerID& peer, qint64 size, qint64 limit) {
        if (session == session_ && connectedPeerID_ && *connectedPeerID_ == peer) Q_EMIT syncDataTooLarge(size, limit);
    });
    return session;
}

PeerAdvertiser* PairingService::makeAdvertiser(bool reconnecting)
{
    auto* advertiser = new PeerAdvertiser(peerID_, discoveryInfo(reconnecting), QString::fromLatin1(serviceType),
                                          linkOptions_, this);
    connect(advertiser, &PeerAdvertiser::didReceiveInvitation, this,
            [this, advertiser](const PeerInvitation& invitation) { onInvitation(advertiser, invitation); });
    connect(advertiser, &PeerAdvertiser::didNotStartAdvertising, this,
            [this, advertiser](const QString& description) { onAdvertiserFailed(advertiser, description); });
    advertiser->startAdvertisingPeer();
    return advertiser;
}

void PairingService::dropAdvertiser()
{
    if (!advertiser_)
        return;
    // The member is cleared first, so code that runs during the teardown sees no current
    // advertiser. Deletion is deferred so that a call still inside the advertiser can finish.
    PeerAdvertiser* advertiser = advertiser_;
    advertiser_ = nullptr;
    advertiser->disconnect(this);
    advertiser->stopAdvertisingPeer();
    advertiser->deleteLater();
    Q_EMIT advertiserChanged();
}

void PairingService::dropSession()
{
    if (!session_)
        return;
    // onPeerStateChanged() can get here through reconnect() while the old session is still
    // emitting its signal, so the object must outlive this call; deleteLater() sees to that.
    PeerSession* session = session_;
    session_ = nullptr;
    // Reports of the old session no longer reach this service.
    session->disconnect(this);
    session->disconnectPeers();
    session->deleteLater();
    setConnectedPeerID(std::nullopt);
    Q_EMIT sessionChanged();
}

// Answers the session's question for a peer name. The bond is read from the keychain at each call,
// so a pairing saved or forgotten since the session was made is taken into account. No value means
// that the name is not the bonded one.
std::optional<QByteArray> PairingService::bondKeyFor(const QString& peerName) const
{
    const std::optional<PairingBond> bond = PairingBond::load();
    if (!bond || bond->peerDeviceUUID != peerName)
        return std::nullopt;
    // An empty key counts as unreadable, because a proof under it would need no secret.
    if (std::optional<QByteArray> key = bond->sharedSecret(); key && !key->isEmpty())
        return key;
    // A bond whose key cannot be read can never be proven: a random key keeps
    // every peer out under the bonded name.
    return PairingCrypto::randomBytes(32);
}

// Ends the outstanding attempt, after which handleHandshake() finds no private key. A completed
// handshake passes false and leaves the QR text in place; the other callers pass true.
void PairingService::clearPayload(bool clearQRText)
{
    ephemeralPrivateKey_.reset();
    sessionNonce_.reset();
    if (clearQRText)
        setQrPayloadString(std::nullopt);
}

// MARK: - Operations

std::optional<QString> PairingService::generateQRPayload()
{
    if (refuseWithoutKeychain()) {
        // Probes at once, so a new try by the user need not wait for the timer. The answer comes
        // later, and this call still returns no value.
        retryKeychain();
        return std::nullopt;
    }
    std::optional<PairingAttempt> attempt = PairingPayload::generate(macDisplayName(), deviceIdentifier());
    if (!attempt) {
        qCCritical(lcPairing, "Failed to encode QR payload");
        return std::nullopt;
    }
    // Key, nonce and text belong to one attempt and are replaced together: a proof made from an
    // older code no longer matches.
    ephemeralPrivateKey_ = std::move(attempt->privateKey);
    sessionNonce_ = attempt->nonce;
    setQrPayloadString(attempt->qrText);
    return attempt->qrText;
}

void PairingService::startAdvertising()
{
    if (refuseWithoutKeychain()) {
        retryKeychain();
        return;
    }
    // In the other states an advertiser or a link is at work, and the drops below would cut it
    // off.
    if (state_ != PairingState::unpaired && state_ != PairingState::error) {
        qCCritical(lcPairing, "Cannot start advertising in state: %s", qUtf8Printable(toRaw(state_)));
        return;
    }
    // The new session has to exist before the advertiser starts, as onInvitation() declines
    // everything while session_ is null.
    dropSession();
    session_ = makeSession();
    Q_EMIT sessionChanged();
    if (!qrPayloadString_)
        generateQRPayload();
    dropAdvertiser();
    advertiser_ = makeAdvertiser(false);
    Q_EMIT advertiserChanged();
    setState(PairingState::advertising);
    setErrorMessage(std::nullopt);
    qCInfo(lcPairing, "Started advertising as %s", serviceType);
}

void PairingService::stopAdvertising()
{
    dropAdvertiser();
    // A link that has moved on to connecting or paired keeps its state.
    if (state_ == PairingState::advertising)
        setState(PairingState::unpaired);
    clearPayload(true);
    qCInfo(lcPairing, "Stopped advertising");
}

void PairingService::reconnect()
{
    if (refuseWithoutKeychain()) {
        retryKeychain();
        return;
    }
    // onInvitation() compares the caller with the stored bond while reconnecting, so without one
    // it would decline every invitation.
    if (!PairingBond::load()) {
        qCCritical(lcPairing, "No bond exists — cannot reconnect");
        return;
    }
    // reconnecting is let through because onPeerStateChanged() sets it before calling here. A
    // repeated call starts over with a fresh session and advertiser.
    if (state_ != PairingState::unpaired && state_ != PairingState::error && state_ != PairingState::reconnecting)
        return;
    dropAdvertiser();
    dropSession();
    session_ = makeSession();
    Q_EMIT sessionChanged();
    advertiser_ = makeAdvertiser(true);
    Q_EMIT advertiserChanged();
    setState(PairingState::reconnecting);
    qCInfo(lcPairing, "Attempting reconnect...");
}

void PairingService::forgetPairing()
{
    // Dropping the session first also cuts its signals, so the end of the link is not taken for a
    // lost connection that would start a reconnect.
    dropSession();
    dropAdvertiser();
    setConnectedPeerID(std::nullopt);
    PairingBond::remove();
    setState(PairingState::unpaired);
    setPeerDisplayName(std::nullopt);
    setLastConnectedAt(std::nullopt);
    sharedSecret_.reset();
    clearPayload(true);
    setErrorMessage(std::nullopt);
    qCInfo(lcPairing, "Pairing forgotten — all bond data cleared");
    refuseWithoutKeychain(); // the bond could not be removed
}

bool PairingService::send(const SyncEnvelope& envelope, QString* error)
{
    // connectedPeerID_ is set as soon as an invitation is being accepted, before the link is up,
    // so the session must confirm the connection as well.
    if (!session_ || !connectedPeerID_ || !session_->isConnected(*connectedPeerID_)) {
        if (error)
            *error = description(PairingServiceError::notConnected);
        return false;
    }
    // Signing makes a copy, so the caller's envelope stays unchanged; without a shared key it goes
    // out as given.
    const SyncEnvelope copy = sharedSecret_ ? envelope.signedCopy(*sharedSecret_) : envelope;
    const std::optional<QByteArray> bytes = copy.encode(error);
    if (!bytes)
        return false;
    return session_->send(*bytes, *connectedPeerID_, error);
}

// MARK: - Handshake

void PairingService::handleHandshake(const PairHandshakePayload& handshake)
{
    // The private key exists only while an attempt is outstanding, so it tells an expected
    // handshake from a stray one.
    if (!ephemeralPrivateKey_) {
        if (state_ == PairingState::paired) {
            // A stray or repeated handshake must not turn a working link into an error.
            qCCritical(lcPairing, "Ignored handshake while paired — no pairing attempt outstanding");
            return;
        }
        qCCritical(lcPairing, "No ephemeral key — handshake received without active pairing attempt");
        setState(PairingState::error);
        setErrorMessage(QStringLiteral("No active pairing session"));
        return;
    }

    // Sets the error but keeps key, nonce and session, so the same code can still be answered by a
    // later handshake.
    auto fail = [this](const QString& reason) {
        qCCritical(lcPairing, "Handshake failed: %s", qUtf8Printable(reason));
        setState(PairingState::error);
        setErrorMessage(QStringLiteral("Handshake failed: ") + reason);
    };
    PairingCryptoError cryptoError{};
    const std::optional<X25519PublicKey> phoneKey =
        PairingCrypto::publicKeyFromBase64(handshake.publicKeyBase64, &cryptoError);
    if (!phoneKey)
        return fail(description(cryptoError));
    // The key has to be derived before the proof can be checked, since the proof is an HMAC under
    // that very key. A phone that worked from another public key or nonce arrives at a different
    // code.
    const std::optional<QByteArray> key =
        PairingCrypto::deriveSharedSecret(*ephemeralPrivateKey_, *phoneKey, &cryptoError);
    if (!key)
        return fail(description(cryptoError));
    if (!sessionNonce_ || !PairingCrypto::verifyNonceProof(handshake.signedNonce, *sessionNonce_, *key))
        return fail(QStringLiteral("Nonce proof does not match the pairing code on display"));

    // The 32 key bytes become 44 characters of padded standard base64, the form that
    // sharedSecret() decodes.
    const PairingBond bond{handshake.iPhoneDeviceUUID, handshake.iPhoneDisplayName,
                           QString::fromLatin1(key->toBase64()), QDateTime::currentDateTimeUtc()};
    if (!bond.save()) {
        // Incoming envelopes are verified against the stored bond, so a
        // pairing without it could receive nothing: it failed. The payload
        // stays outstanding so the phone can try again.
        qCCritical(lcPairing, "Pairing with %s could not be saved", qUtf8Printable(handshake.iPhoneDisplayName));
        setState(PairingState::error);
        setErrorMessage(QStringLiteral("Pairing could not be saved to the keychain"));
        return;
    }

    // Must be set before the acknowledgement below, because send() signs with it.
    sharedSecret_ = key;
    setPeerDisplayName(handshake.iPhoneDisplayName);
    setLastConnectedAt(QDateTime::currentDateTimeUtc());
    setState(PairingState::paired);
    // A repeat of the same handshake now finds no private key and is ignored in the paired state.
    clearPayload(false);
    dropAdvertiser();
    qCInfo(lcPairing, "Pairing complete with %s", qUtf8Printable(handshake.iPhoneDisplayName));

    const PairAckPayload ack{deviceIdentifier(), macDisplayName(), true};
    const std::optional<SyncEnvelope> envelope = SyncEnvelope::make(SyncMessageType::pairAck, ack);
    if (!envelope)
        return;
    // The result is not used: the bond is already stored, so an acknowledgement that cannot be
    // sent does not undo the pairing on this side.
    send(*envelope);
}

// MARK: - Link events

void PairingService::onInvitation(PeerAdvertiser* from, const PeerInvitation& invitation)
{
    // An invitation from a dropped advertiser is declined, not left without an answer.
    if (from != advertiser_ || !session_) {
        invitation.decline();
        return;
    }
    const PeerID peer = invitation.peer();
    qCInfo(lcPairing, "Received invitation from: %s", qUtf8Printable(peer.displayName));

    // Only the bonded phone may come back this way. The peer's displayName carries its device
    // identifier, which is why it is compared with peerDeviceUUID and not with the bond's readable
    // name.
    if (state_ == PairingState::reconnecting) {
        const std::optional<PairingBond> bond = PairingBond::load();
        if (!bond || bond->peerDeviceUUID != peer.displayName) {
            invitation.decline();
            qCInfo(lcPairing, "Declined invitation from %s — not the bonded phone", qUtf8Printable(peer.displayName));
            return;
        }
    } else if (state_ != PairingState::advertising) {
        invitation.decline();
        qCCritical(lcPairing, "Rejected invitation — not in advertising/reconnecting state");
        return;
    }

    // A reconnect keeps its state, because onPeerStateChanged() uses it to choose between going
    // back to paired and looking for a bond or handshake.
    if (state_ != PairingState::reconnecting)
        setState(PairingState::connecting);
    // Set before accept(), so that reports about this peer match the current link from the start.
    setConnectedPeerID(peer);
    qCInfo(lcPairing, "Accepted invitation from %s", qUtf8Printable(peer.displayName));
    if (!invitation.accept(session_)) {
        // The peer left before the answer: handled as its disconnect.
        onPeerStateChanged(session_, peer, PeerConnectionState::notConnected);
    }
}

void PairingService::onAdvertiserFailed(PeerAdvertiser* from, const QString& description)
{
    if (from != advertiser_)
        return;
    qCCritical(lcPairing, "Failed to start advertising: %s", qUtf8Printable(description));
    setState(PairingState::error);
    setErrorMessage(QStringLiteral("Failed to start advertising: ") + description);
}

void PairingService::onPeerStateChanged(PeerSession* from, const PeerID& peer, PeerConnectionState state)
{
    if (from != session_)
        return;
    qCInfo(lcPairing, "Peer %s state: %s", qUtf8Printable(peer.displayName),
           qUtf8Printable(peerConnectionStateName(state)));

    switch (state) {
    case PeerConnectionState::notConnected:
        if (connectedPeerID_ && *connectedPeerID_ != peer) {
            // A link that a newer one replaced: the current link stays.
            qCInfo(lcPairing, "Ignored disconnect of replaced link from %s", qUtf8Printable(peer.displayName));
            return;
        }
        setConnectedPeerID(std::nullopt);
        if (state_ == PairingState::paired) {
            // reconnect() does nothing in the paired state, so the state has to change first.
            setState(PairingState::reconnecting);
            qCInfo(lcPairing, "Connection lost — will attempt reconnect");
            reconnect();
        } else if (state_ == PairingState::connecting) {
            // The advertiser was kept while connecting, so returning to this state is enough to
            // take another invitation.
            setState(PairingState::advertising);
            qCCritical(lcPairing, "Peer disconnected during connecting");
        }
        return;
    case PeerConnectionState::connected:
        setConnectedPeerID(peer);
        if (state_ == PairingState::reconnecting) {
            setState(PairingState::paired);
            setLastConnectedAt(QDateTime::currentDateTimeUtc());
            dropAdvertiser();
            qCInfo(lcPairing, "Reconnected to %s", qUtf8Printable(peer.displayName));
        } else if (state_ == PairingState::connecting) {
            // The link let this name in only after it proved the bond's key.
            const std::optional<PairingBond> bond = PairingBond::load();
            // A known phone that came in through ordinary advertising goes straight to paired.
            // Another peer stays in connecting until its handshake arrives.
            if (bond && bond->peerDeviceUUID == peer.displayName) {
                sharedSecret_ = bond->sharedSecret();
                setPeerDisplayName(bond->peerDisplayName);
                setState(PairingState::paired);
                setLastConnectedAt(QDateTime::currentDateTimeUtc());
                dropAdvertiser();
                // Withdraws the unused code, so no later handshake can be completed against it.
                clearPayload(true);
                qCInfo(lcPairing, "Bonded peer reconnected via advertising — skipped handshake");
            }
        }
        return;
    // Nothing to do: onInvitation() has already set the state.
    case PeerConnectionState::connecting:
        return;
    }
}

void PairingService::onDataReceived(PeerSession* from, const QByteArray& data, const PeerID& peer)
{
    if (from != session_ || !connectedPeerID_ || *connectedPeerID_ != peer) {
        qCInfo(lcPairing, "Dropped data from replaced link of %s", qUtf8Printable(peer.displayName));
        return;
    }
    // The bytes go on as received, with the peer's device identifier; nothing is decoded or
    // verified at this point.
    Q_EMIT didReceiveSyncData(data, peer.displayName);
}

// MARK: - Observable properties

void PairingService::setState(PairingState state)
{
    // Setting the same state again is silent, so listeners see only transitions. The field changes
    // before the signal, so a listener that reads it back gets the new value.
    if (state_ == state)
        return;
    state_ = state;
    Q_EMIT stateChanged(state);
}

void PairingService::setPeerDisplayName(std::optional<QString> value)
{
    // No name and an empty name are different values, so a change between them is signalled.
    if (peerDisplayName_ == value)
        return;
    peerDisplayName_ = std::move(value);
    Q_EMIT peerDisplayNameChanged();
}

void PairingService::setLastConnectedAt(std::optional<QDateTime> value)
{
    if (lastConnectedAt_ == value)
        return;
    lastConnectedAt_ = std::move(value);
    Q_EMIT lastConnectedAtChanged();
}

void PairingService::setErrorMessage(std::optional<QString> value)
{
    if (errorMessage_ == value)
        return;
    errorMessage_ = std::move(value);
    Q_EMIT errorMessageChanged();
}

void PairingService::setQrPayloadString(std::optional<QString> value)
{
    if (qrPayloadString_ == value)
        return;
    qrPayloadString_ = std::move(value);
    Q_EMIT qrPayloadStringChanged();
}

void PairingService::setConnectedPeerID(std::optional<PeerID> value)
{
    // Clearing an already empty value is silent, so forgetPairing() can clear it again after
    // dropSession() without a second signal.
    if (connectedPeerID_ == value)
        return;
    connectedPeerID_ = std::move(value);
    Q_EMIT connectedPeerIDChanged();
}

} // namespace qm
