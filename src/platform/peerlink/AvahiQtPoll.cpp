/*
 * Fills Avahi's table of poll functions so that each watch is a pair of socket notifiers, one for
 * reading and one for writing, and each time-out a single-shot timer. Avahi creates, updates and
 * frees them through the table; the event loop calls back through dispatchWatch or the timer's
 * lambda. A callback may free the very object it is called for, so inCallback and freed put the
 * deletion off until the callback has returned.
 */
#include "platform/peerlink/AvahiQtPoll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <avahi-common/timeval.h>

#include <algorithm>

// Avahi declares these types opaque; the poll implementation defines them.
struct AvahiWatch {
    int fd = -1;
    AvahiWatchEvent wanted = AvahiWatchEvent(0);
    AvahiWatchEvent lastEvent = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    bool inCallback = false;
    bool freed = false;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    QTimer* timer = nullptr;
    bool inCallback = false;
    bool freed = false;
};

namespace {

void destroyWatch(AvahiWatch* w)
{
    // The notifiers may be emitting right now: let the event loop delete them.
    for (QSocketNotifier* n : {w->readNotifier, w->writeNotifier}) {
        if (n) {
            n->setEnabled(false);
            // The connected lambdas hold the raw pointer w, which is deleted below, so they are
            // cut off before that.
            n->disconnect();
            n->deleteLater();
        }
    }
    delete w;
}

void dispatchWatch(AvahiWatch* w, AvahiWatchEvent event)
{
    w->inCallback = true;
    // Set around the callback only, so watchGetEvents gives the event being handled while the
    // callback runs and zero at other times.
    w->lastEvent = event;
    w->callback(w, w->fd, event, w->userdata);
    w->inCallback = false;
    if (w->freed)
        destroyWatch(w);
    else
        w->lastEvent = AvahiWatchEvent(0);
}

void applyWatchEvents(AvahiWatch* w, AvahiWatchEvent events)
{
    w->wanted = events;
    w->readNotifier->setEnabled(events & AVAHI_WATCH_IN);
    w->writeNotifier->setEnabled(events & AVAHI_WATCH_OUT);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void* userdata)
{
    auto* w = new AvahiWatch;
    w->fd = fd;
    w->callback = callback;
    w->userdata = userdata;
    w->readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    w->writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(w->readNotifier, &QSocketNotifier::activated, [w] { dispatchWatch(w, AVAHI_WATCH_IN); });
    QObject::connect(w->writeNotifier, &QSocketNotifier::activated, [w] { dispatchWatch(w, AVAHI_WATCH_OUT); });
    applyWatchEvents(w, events);
    return w;
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent events)
{
    applyWatchEvents(w, events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* w)
{
    return w->lastEvent;
}

void watchFree(AvahiWatch* w)
{
    if (w->inCallback) {
        w->freed = true;
        // Switched off at once, so that no further event is delivered to a watch that Avahi has
        // given up while its deletion waits for dispatchWatch.
        w->readNotifier->setEnabled(false);
        w->writeNotifier->setEnabled(false);
        return;
    }
    destroyWatch(w);
}

void armTimeout(AvahiTimeout* t, const struct timeval* tv)
{
    // A null time disarms the time-out but keeps it, ready for a later update.
    if (!tv) {
        t->timer->stop();
        return;
    }
    // avahi_age() is now minus tv in microseconds, so its negative is the time left. It is rounded
    // up to milliseconds: 1500 left give (1500 + 999) / 1000 = 2. A time already past is clamped
    // to 0, and the cap of one day, 86400000 ms, fits an int.
    const AvahiUsec remaining = -avahi_age(tv);
    t->timer->start(int(std::clamp<AvahiUsec>((remaining + 999) / 1000, 0, 24 * 3600 * 1000)));
}

void destroyTimeout(AvahiTimeout* t)
{
    t->timer->stop();
    t->timer->disconnect();
    t->timer->deleteLater();
    delete t;
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback,
                         void* userdata)
{
    auto* t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer = new QTimer;
    // One arming gives one callback; another needs a call of timeoutUpdate, which may come from
    // inside the callback.
    t->timer->setSingleShot(true);
    QObject::connect(t->timer, &QTimer::timeout, [t] {
        t->inCallback = true;
        t->callback(t, t->userdata);
        t->inCallback = false;
        // True when the callback freed its own time-out. t is deleted here, so nothing after this
        // may use it.
        if (t->freed)
            destroyTimeout(t);
    });
    armTimeout(t, tv);
    return t;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv)
{
    armTimeout(t, tv);
}

void timeoutFree(AvahiTimeout* t)
{
    if (t->inCallback) {
        t->freed = true;
        t->timer->stop();
        return;
    }
    destroyTimeout(t);
}

} // namespace

namespace qm {

AvahiQtPoll::AvahiQtPoll()
{
    poll_.userdata = this;
    poll_.watch_new = watchNew;
    poll_.watch_update = watchUpdate;
    poll_.watch_get_events = watchGetEvents;
    poll_.watch_free = watchFree;
    poll_.timeout_new = timeoutNew;
    poll_.timeout_update = timeoutUpdate;
    poll_.timeout_free = timeoutFree;
}

AvahiQtPoll::~AvahiQtPoll() = default;

} // namespace qm
