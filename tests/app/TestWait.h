// Runs the event loop until a condition holds or the time is up.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

namespace qmtest {

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMsec = 2000)
{
    QDeadlineTimer deadline(timeoutMsec);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

inline void pump(int msec)
{
    QDeadlineTimer deadline(msec);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

} // namespace qmtest
