/*
 * Runs jobs one at a time on a global pool of one thread, made on first use.
 */
#include "platform/OffThread.h"

#include <QThreadPool>

namespace qm {

namespace {

struct OffThread {
    QThreadPool pool;
    OffThread()
    {
        pool.setObjectName(QStringLiteral("Off the main thread"));
        pool.setMaxThreadCount(1);
    }
};

Q_GLOBAL_STATIC(OffThread, offThread)

} // namespace

void runOffThread(std::function<void()> job)
{
    // During static destruction the pool may already be gone.
    if (offThread.isDestroyed()) {
        job();
        return;
    }
    offThread->pool.start(std::move(job));
}

} // namespace qm
