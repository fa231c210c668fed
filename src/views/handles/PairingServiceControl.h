// The window's pairing control over the pairing service: its state, peer
// name and error as the window reads them, and its actions.
#pragma once

#include "views/handles/PairingControl.h"

#include <memory>

namespace qm {

class PairingService;

class PairingServiceControl : public PairingControl {
    Q_OBJECT
public:
    explicit PairingServiceControl(std::unique_ptr<PairingService> service, QObject* parent = nullptr);
    ~PairingServiceControl() override;

    PairingService& service() const { return *service_; }

    LinkState state() const override;
    std::optional<QString> peerDisplayName() const override;
    QString errorMessage() const override;
    bool hasStoredBond() const override;
    void reconnect() override;
    void forgetPairing() override;
    void startAdvertising() override;
    void stopAdvertising() override;
    QString pairingPayload() const override;
    QString generateQRPayload() override;
    std::optional<QDateTime> lastConnectedAt() const override;

private:
    std::unique_ptr<PairingService> service_;
};

} // namespace qm
