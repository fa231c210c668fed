/*
 * Works out the flags from the arguments alone.
 */
#include "app/MenuEnabling.h"

namespace qm {

MenuEnabling MenuEnabling::make(LinkState state, bool bondStored, bool canCheckForUpdates)
{
    MenuEnabling e;
    const bool paired = state == LinkState::Paired;
    e.syncNow = paired;
    e.pairIPhone = !paired;
    // With a bond stored, only a state neither paired nor in progress gives true.
    e.reconnect = !paired && !isInProgress(state) && bondStored;
    e.forgetPairing = bondStored;
    e.checkForUpdates = canCheckForUpdates;
    return e;
}

} // namespace qm
