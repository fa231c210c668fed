// Which of the menu commands that can be disabled are enabled, worked out
// from the link state, the presence of a stored bond (read afresh by the
// caller each time) and whether the updater can check now.
#pragma once

#include "views/handles/LinkState.h"

namespace qm {

struct MenuEnabling {
    bool syncNow = false;
    bool pairIPhone = false;
    bool reconnect = false;
    bool forgetPairing = false;
    bool checkForUpdates = false;

    static MenuEnabling make(LinkState state, bool bondStored, bool canCheckForUpdates);
    bool operator==(const MenuEnabling&) const = default;
};

} // namespace qm
