// Runs Avahi's client library on the Qt event loop of the thread that made
// it: Avahi's file watches become socket notifiers and its time-outs timers,
// so every Avahi callback arrives on that thread.
#pragma once

#include <avahi-common/watch.h>

namespace qm {

class AvahiQtPoll {
public:
    AvahiQtPoll();
    ~AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* poll() const { return &poll_; }

private:
    AvahiPoll poll_;
};

} // namespace qm
