/*
 * Adapts the pairing service to the interface the window uses, holding the service as its sole
 * owner. Actions and most queries go straight through, and the service's change signals are
 * re-emitted as the interface's own. On the way, states are translated between the two enums and
 * absent texts become empty strings. Whether a bond exists is the exception: that is read from the
 * keychain and not asked of the service.
 */
#include "views/handles/PairingServiceControl.h"

#include "peer/PairingService.h"
#include "platform/Keychain.h"

namespace qm {

namespace {
// The two enums are matched by raw text and not by numeric value, so their order may differ. A
// text that LinkState does not know is shown as Error.
LinkState toLinkState(PairingState s) { return linkStateFromRaw(toRaw(s)).value_or(LinkState::Error); }
} // namespace

PairingServiceControl::PairingServiceControl(std::unique_ptr<PairingService> service, QObject* parent)
    : PairingControl(parent), service_(std::move(service))
{
    // This signal needs a lambda because its argument changes type; the ones below are forwarded
    // directly.
    connect(service_.get(), &PairingService::stateChanged, this,
            [this](PairingState s) { Q_EMIT stateChanged(toLinkState(s)); });
    connect(service_.get(), &PairingService::peerDisplayNameChanged, this, &PairingControl::peerDisplayNameChanged);
    connect(service_.get(), &PairingService::errorMessageChanged, this, &PairingControl::errorMessageChanged);
    connect(service_.get(), &PairingService::qrPayloadStringChanged, this, &PairingControl::pairingPayloadChanged);
    connect(service_.get(), &PairingService::lastConnectedAtChanged, this, &PairingControl::lastConnectedAtChanged);
}

// Defined here, where PairingService is a complete type, as the unique_ptr needs that to delete it
// and the header only declares the class.
PairingServiceControl::~PairingServiceControl() = default;

LinkState PairingServiceControl::state() const { return toLinkState(service_->state()); }
std::optional<QString> PairingServiceControl::peerDisplayName() const { return service_->peerDisplayName(); }
// With no error the window gets an empty string, so it cannot tell a missing message from an empty
// one.
QString PairingServiceControl::errorMessage() const { return service_->errorMessage().value_or(QString()); }
bool PairingServiceControl::hasStoredBond() const
{
    return readKeychainString(QString::fromLatin1(bondAccount)).has_value();
}
std::optional<QDateTime> PairingServiceControl::lastConnectedAt() const { return service_->lastConnectedAt(); }

void PairingServiceControl::reconnect() { service_->reconnect(); }
void PairingServiceControl::forgetPairing() { service_->forgetPairing(); }
void PairingServiceControl::startAdvertising() { service_->startAdvertising(); }
void PairingServiceControl::stopAdvertising() { service_->stopAdvertising(); }
QString PairingServiceControl::pairingPayload() const { return service_->qrPayloadString().value_or(QString()); }
QString PairingServiceControl::generateQRPayload() { return service_->generateQRPayload().value_or(QString()); }

} // namespace qm
