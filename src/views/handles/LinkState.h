// The state of the peer link as the window sees it. It mirrors the pairing
// service's state one to one and converts by the same raw texts.
#pragma once

#include <QString>
#include <array>
#include <optional>

namespace qm {

enum class LinkState { Unpaired, Advertising, Connecting, Paired, Reconnecting, Error };

inline constexpr std::array<LinkState, 6> allLinkStates{ LinkState::Unpaired,  LinkState::Advertising,
                                                         LinkState::Connecting, LinkState::Paired,
                                                         LinkState::Reconnecting, LinkState::Error };

QString toRaw(LinkState state);
std::optional<LinkState> linkStateFromRaw(const QString& raw);

// True for advertising, connecting and reconnecting.
bool isInProgress(LinkState state);

} // namespace qm
