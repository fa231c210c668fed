// The seven filter flags of the contact list, in the order the chip bar
// shows them, with their count and the clear action.
#pragma once

namespace qm {

struct ContactFilters {
    bool favorites = false;
    bool targets = false;
    bool met = false;
    bool notMet = false;
    bool needsFollowUp = false;
    bool teamMet = false;
    bool hasNotes = false;

    int activeCount() const
    {
        return int(favorites) + int(targets) + int(met) + int(notMet) + int(needsFollowUp) + int(teamMet) +
               int(hasNotes);
    }
    void clear() { *this = ContactFilters{}; }
    bool operator==(const ContactFilters&) const = default;
};

} // namespace qm
