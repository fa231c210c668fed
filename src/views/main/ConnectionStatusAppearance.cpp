/*
 * Maps each link state to a colour and a translated text. Unpaired and Error give the same result,
 * so the two cannot be told apart from it.
 */
#include "views/main/ConnectionStatusAppearance.h"

#include "views/kit/BrandColor.h"

#include <QCoreApplication>

namespace qm {

ConnectionStatusAppearance ConnectionStatusAppearance::forState(LinkState state)
{
    auto tr = [](const char* key) { return QCoreApplication::translate("ConnectionStatusPill", key); };
    switch (state) {
    case LinkState::Unpaired: return { BrandColor::inactive(), tr("iPhone: offline") };
    case LinkState::Advertising: return { BrandColor::inactive(), tr("iPhone: waiting\u2026") };
    case LinkState::Connecting: return { BrandColor::pending(), tr("iPhone: connecting\u2026") };
    case LinkState::Paired: return { BrandColor::accent(), tr("iPhone: connected") };
    case LinkState::Reconnecting: return { BrandColor::pending(), tr("iPhone: reconnecting\u2026") };
    case LinkState::Error: return { BrandColor::inactive(), tr("iPhone: offline") };
    }
    // Reached only by a value outside the listed states, which then reads as offline. With no
    // default case, a compiler can warn when a new state is left out of the switch.
    return { BrandColor::inactive(), tr("iPhone: offline") };
}

} // namespace qm
