/*
 * Stands in for a working link: it keeps a state and an error text in memory, and the keychain
 * holds the bond. Attempts to start the link end in the Error state with a message, and forgetting
 * the pairing clears both. Signals go out only when a value really changes.
 */
#include "views/handles/StandalonePairingControl.h"

#include "platform/Keychain.h"
#include "platform/LogCategories.h"

#include <QCoreApplication>

namespace qm {

bool StandalonePairingControl::hasStoredBond() const
{
    return readKeychainString(QString::fromLatin1(bondAccount)).has_value();
}

void StandalonePairingControl::setState(LinkState state)
{
    if (state_ == state) return;
    state_ = state;
    Q_EMIT stateChanged(state);
}

void StandalonePairingControl::fail(const QString& message)
{
    // The text is set before the state, so a listener to stateChanged already reads the new
    // message. Failing again with the same message emits nothing.
    if (error_ != message) {
        error_ = message;
        Q_EMIT errorMessageChanged();
    }
    setState(LinkState::Error);
}

void StandalonePairingControl::reconnect()
{
    if (!hasStoredBond()) {
        qCInfo(lcPairing, "No bond exists — cannot reconnect");
        return;
    }
    // A link that is up or on its way is left alone; from Unpaired, Reconnecting or Error the call
    // goes on to fail.
    if (state_ == LinkState::Advertising || state_ == LinkState::Connecting || state_ == LinkState::Paired) return;
    fail(QCoreApplication::translate("PairingControl", "The iPhone link is not available."));
}

void StandalonePairingControl::forgetPairing()
{
    // Deletion comes before the signals, so listeners that call hasStoredBond() query the keychain
    // afterwards.
    deleteKeychainItem(QString::fromLatin1(bondAccount));
    if (!error_.isEmpty()) {
        error_.clear();
        Q_EMIT errorMessageChanged();
    }
    setState(LinkState::Unpaired);
    qCInfo(lcPairing, "Pairing forgotten — all bond data cleared");
}

void StandalonePairingControl::startAdvertising()
{
    fail(QCoreApplication::translate("PairingControl", "The iPhone link is not available."));
}

void StandalonePairingControl::stopAdvertising()
{
    // Other states stay as they are, so stopping does not wipe an Error or drop a Paired link.
    if (state_ == LinkState::Advertising) setState(LinkState::Unpaired);
}

} // namespace qm
