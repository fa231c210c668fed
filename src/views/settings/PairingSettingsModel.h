// What the Pairing tab shows for a pairing state: which buttons are enabled,
// which status card stands and what it says.
#pragma once

#include "views/handles/LinkState.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace qm {

class PairingSettingsModel {
public:
    static bool openQRCodeEnabled(LinkState state);
    // The bond is read only when the state allows reconnecting at all.
    static bool reconnectEnabled(LinkState state, const std::function<bool()>& hasStoredBond);
    // The paired card stands while paired or while a peer name is held.
    static bool showsPairedCard(LinkState state, const std::optional<QString>& peerName);
    static QString peerName(const std::optional<QString>& peerName); // "iPhone" when none
    static QString connectionText(LinkState state);                 // "Connected" / "Offline"
    // "Paired 2 hours ago"; empty without a time.
    static QString pairedAgoText(const std::optional<QDateTime>& lastConnectedAt, const QDateTime& now);
    static QString forgetTitle(const std::optional<QString>& peerName);
    // "5 minutes", "2 hours", "3 days" between two moments.
    static QString elapsedText(const QDateTime& from, const QDateTime& to);
};

} // namespace qm
