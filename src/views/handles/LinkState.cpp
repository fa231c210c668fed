/*
 * Converts link states to and from their raw texts and tells which of them are transitional.
 */
#include "views/handles/LinkState.h"

namespace qm {

QString toRaw(LinkState state)
{
    switch (state) {
    case LinkState::Unpaired: return QStringLiteral("unpaired");
    case LinkState::Advertising: return QStringLiteral("advertising");
    case LinkState::Connecting: return QStringLiteral("connecting");
    case LinkState::Paired: return QStringLiteral("paired");
    case LinkState::Reconnecting: return QStringLiteral("reconnecting");
    case LinkState::Error: return QStringLiteral("error");
    }
    return {};
}

std::optional<LinkState> linkStateFromRaw(const QString& raw)
{
    // Searches through toRaw, so the two directions cannot disagree. A new state must also be
    // added to allLinkStates to be found here; the match is exact, so "Paired" yields nullopt.
    for (LinkState s : allLinkStates)
        if (toRaw(s) == raw) return s;
    return std::nullopt;
}

bool isInProgress(LinkState state)
{
    return state == LinkState::Advertising || state == LinkState::Connecting || state == LinkState::Reconnecting;
}

} // namespace qm
