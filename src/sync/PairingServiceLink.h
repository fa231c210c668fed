// The pairing service seen as the sync service's link: paired means the
// pairing state "paired"; sending and the handshake go to the pairing
// service; every message it receives is passed on (told at once as taken,
// then handed on), and leaving "paired" is the connection lost.
#pragma once

#include "sync/SyncLink.h"

namespace qm {

class PairingService;

class PairingServiceLink : public SyncLink {
    Q_OBJECT
public:
    explicit PairingServiceLink(PairingService& pairingService, QObject* parent = nullptr);

    PairingService& pairingService() const { return pairingService_; }

    bool isPaired() const override;
    bool send(const SyncEnvelope& envelope, QString* error) override;
    void handleHandshake(const PairHandshakePayload& payload) override;

private:
    PairingService& pairingService_;
    bool wasPaired_ = false;
};

} // namespace qm
