// The main window's own key handling: Ctrl+K flips the search overlay; while
// the overlay is shown every other key is left to it; Escape clears the item
// selections; the arrow keys step through the current mode's items; Ctrl+1
// to Ctrl+5 choose the list mode.
#pragma once

#include "views/main/SelectionStepper.h"
#include "views/main/WindowSelection.h"

#include <Qt>

namespace qm {

struct KeyPress {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
};

class WindowKeyHandler {
public:
    WindowKeyHandler(WindowSelection& selection, const WindowDataSource& data);

    // True when the press was handled.
    bool handleKeyPress(const KeyPress& press);
    // False when there is nothing to step through; true when it stepped or
    // when the list could not be read (the press is taken, nothing moves).
    bool moveSelection(StepDirection direction);

private:
    WindowSelection& selection_;
    const WindowDataSource& data_;
};

} // namespace qm
