// Runs the Qt event loop until a condition holds or the time is up; the way
// tests wait for asynchronous reports without fixed sleeps.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <functional>

namespace qm::test {

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!condition())
            QThread::usleep(200);
    }
    return true;
}

// Lets queued reports run for a while, for checks that something does NOT happen.
inline void spinFor(int ms)
{
    waitUntil([] { return false; }, ms);
}

} // namespace qm::test
