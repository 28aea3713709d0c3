#include "offthread.h"

namespace dv
{

QThreadPool& offThreadPool()
{
    // Never destroyed: work still running at exit (an update check waiting on the
    // network) must not hold the program up; drainOffThreadWork() waits where it matters.
    static QThreadPool* pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(32);
        // A thread is not kept for later work: the printing system's client keeps its
        // scheduler and connection per thread, and work must see the set-up of its day.
        threads->setExpiryTimeout(0);
        return threads;
    }();
    return *pool;
}

bool drainOffThreadWork(int boundMs)
{
    return offThreadPool().waitForDone(boundMs);
}

} // namespace dv
