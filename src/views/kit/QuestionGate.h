// While the application puts to the user a question that no other may
// stand above (the store found damaged: its answer closes the windows that
// other questions would open over, and a question opened above it would
// hold that answer back in its own loop), no other question opens. The
// places that ask one from a user's action look at isHeld() first and ask
// nothing: a confirmation answers "not confirmed", a file dialog chooses
// nothing. Any other modal window that shows all the same is closed from
// the event loop at once, as its Cancel would.
#pragma once

class QWidget;

namespace qm {

class QuestionGate {
public:
    // From now until release(), no question opens but the one allowed.
    static void hold();
    // The question that may open while questions are held (null: none).
    static void allow(QWidget* question);
    static void release();
    static bool isHeld();
};

} // namespace qm
