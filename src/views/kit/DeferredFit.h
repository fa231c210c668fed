// Layout work that must not run inside a layout pass, a resize event or a
// size hint. Asked for any number of times while events are handled, a
// deferred fit runs once, on the next turn of the event loop, after the
// layouts that were waiting have been laid out. A fit that changes nothing
// asks for nothing more, so a chain of fits ends.
#pragma once

#include <functional>

class QObject;

namespace qm {

// Runs `fit` once on the next turn of the event loop, however often it is
// asked for before then; nothing runs once `owner` is gone. An owner has one
// deferred fit: the one it first asked for.
void requestDeferredFit(QObject* owner, const std::function<void()>& fit);

} // namespace qm
