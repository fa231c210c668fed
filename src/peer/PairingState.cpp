/*
 * Converts pairing states to their raw texts and back, and tells which states count as a running
 * attempt. Reading a text tries toRaw on each entry of allPairingStates, so the spellings stand in
 * one place only.
 */
#include "peer/PairingState.h"

namespace qm {

const std::array<PairingState, 6>& allPairingStates()
{
    // A new state must be added here too, with the array size raised, or pairingStateFromRaw
    // cannot find it.
    static const std::array<PairingState, 6> all{PairingState::unpaired,  PairingState::advertising,
                                                 PairingState::connecting, PairingState::paired,
                                                 PairingState::reconnecting, PairingState::error};
    return all;
}

QString toRaw(PairingState state)
{
    switch (state) {
    case PairingState::unpaired:
        return QStringLiteral("unpaired");
    case PairingState::advertising:
        return QStringLiteral("advertising");
    case PairingState::connecting:
        return QStringLiteral("connecting");
    case PairingState::paired:
        return QStringLiteral("paired");
    case PairingState::reconnecting:
        return QStringLiteral("reconnecting");
    case PairingState::error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enum, such as a cast integer.
    return QString();
}

std::optional<PairingState> pairingStateFromRaw(const QString& raw)
{
    for (PairingState state : allPairingStates()) {
        if (toRaw(state) == raw)
            return state;
    }
    return std::nullopt;
}

bool isInProgress(PairingState state)
{
    return state == PairingState::advertising || state == PairingState::connecting
           || state == PairingState::reconnecting;
}

} // namespace qm
