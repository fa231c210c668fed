// The pairing control used until the pairing service is wired in: it knows
// whether a bond is stored (from the keychain, afresh each time) and can
// forget it, and reports that the iPhone link cannot be started.
#pragma once

#include "views/handles/PairingControl.h"

namespace qm {

class StandalonePairingControl : public PairingControl {
    Q_OBJECT
public:
    using PairingControl::PairingControl;

    LinkState state() const override { return state_; }
    std::optional<QString> peerDisplayName() const override { return std::nullopt; }
    QString errorMessage() const override { return error_; }
    bool hasStoredBond() const override;

    void reconnect() override;
    void forgetPairing() override;
    void startAdvertising() override;
    void stopAdvertising() override;
    QString pairingPayload() const override { return {}; }
    QString generateQRPayload() override { return {}; }
    std::optional<QDateTime> lastConnectedAt() const override { return std::nullopt; }

    // For tests and the later service: set the state as the link reports it.
    void setState(LinkState state);

private:
    void fail(const QString& message);
    LinkState state_ = LinkState::Unpaired;
    QString error_;
};

} // namespace qm
