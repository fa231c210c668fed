// What the window and the menus need of the pairing service: the link state
// and peer name (observable), reconnect, forget, advertising for the pairing
// window, and whether a pairing bond is stored (read afresh on every call,
// never cached).
#pragma once

#include "views/handles/LinkState.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

namespace qm {

class PairingControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual LinkState state() const = 0;
    virtual std::optional<QString> peerDisplayName() const = 0;
    virtual QString errorMessage() const = 0;
    virtual bool hasStoredBond() const = 0;

    virtual void reconnect() = 0;
    virtual void forgetPairing() = 0;
    virtual void startAdvertising() = 0;
    virtual void stopAdvertising() = 0;
    // The text the pairing window shows as a QR code; empty while none.
    virtual QString pairingPayload() const = 0;
    // Makes a fresh pairing payload (new ephemeral key and nonce) and returns
    // its text; empty when none can be made. Works in every state.
    virtual QString generateQRPayload() = 0;
    // When the bonded iPhone last completed a handshake or connected.
    virtual std::optional<QDateTime> lastConnectedAt() const = 0;

Q_SIGNALS:
    void stateChanged(qm::LinkState state);
    void peerDisplayNameChanged();
    void errorMessageChanged();
    void pairingPayloadChanged();
    void lastConnectedAtChanged();
};

} // namespace qm
