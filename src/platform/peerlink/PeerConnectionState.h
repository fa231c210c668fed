// The three states a peer on the link reports: an accepted invitation moves
// it to connecting, a completed link setup to connected, and any end of the
// link to notConnected.
#pragma once

#include <QMetaType>
#include <QString>

namespace qm {

enum class PeerConnectionState { notConnected, connecting, connected };

// "notConnected", "connecting" or "connected".
QString peerConnectionStateName(PeerConnectionState state);

} // namespace qm

Q_DECLARE_METATYPE(qm::PeerConnectionState)
