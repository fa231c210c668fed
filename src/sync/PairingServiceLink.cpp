/*
 * Turns the pairing service's signals into those of SyncLink and hands calls straight to it.
 * wasPaired_ remembers the last state seen, so that connected() and connectionLost() are sent only
 * on a change into or out of paired. The service is held by reference and must outlive the calls
 * made through this link.
 */
#include "sync/PairingServiceLink.h"

#include "peer/PairingService.h"

namespace qm {

PairingServiceLink::PairingServiceLink(PairingService& pairingService, QObject* parent)
    : SyncLink(parent)
    , pairingService_(pairingService)
    , wasPaired_(pairingService.state() == PairingState::paired)
{
    // The peer's name on the link is not needed: only the bonded phone's
    // messages verify.
    connect(&pairingService_, &PairingService::didReceiveSyncData, this,
            [this](const QByteArray& data, const QString&) { Q_EMIT didReceiveSyncData(data); });
    // Direct, so that it runs inside the emit, on the emitting thread, and is not queued behind
    // other events.
    connect(&pairingService_, &PairingService::syncDataTaken, this, &SyncLink::messageTaken, Qt::DirectConnection);
    connect(&pairingService_, &PairingService::syncDataBegun, this, &SyncLink::messageBegun, Qt::DirectConnection);
    connect(&pairingService_, &PairingService::syncDataCut, this, &SyncLink::messageCut);
    connect(&pairingService_, &PairingService::syncDataTooLarge, this, &SyncLink::messageTooLarge);
    connect(&pairingService_, &PairingService::stateChanged, this, [this](PairingState state) {
        // The old value is saved and the member updated before either signal goes out, so a slot
        // that causes another state change compares against the current one.
        const bool was = wasPaired_;
        wasPaired_ = state == PairingState::paired;
        if (was && !wasPaired_) Q_EMIT connectionLost();
        if (!was && wasPaired_) Q_EMIT connected();
    });
}

bool PairingServiceLink::isPaired() const { return pairingService_.state() == PairingState::paired; }

bool PairingServiceLink::send(const SyncEnvelope& envelope, QString* error)
{
    return pairingService_.send(envelope, error);
}

void PairingServiceLink::handleHandshake(const PairHandshakePayload& payload)
{
    pairingService_.handleHandshake(payload);
}

} // namespace qm
