/*
 * Maps a peer's link state to its enumerator's own spelling; a value outside the three enumerators
 * falls past the switch and gives "unknown".
 */
#include "platform/peerlink/PeerConnectionState.h"

namespace qm {

QString peerConnectionStateName(PeerConnectionState state)
{
    switch (state) {
    case PeerConnectionState::notConnected:
        return QStringLiteral("notConnected");
    case PeerConnectionState::connecting:
        return QStringLiteral("connecting");
    case PeerConnectionState::connected:
        return QStringLiteral("connected");
    }
    return QStringLiteral("unknown");
}

} // namespace qm
