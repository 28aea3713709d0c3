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
        threads->setExpiryTimeout(10000);
        return threads;
    }();
    return *pool;
}

bool drainOffThreadWork(int boundMs)
{
    return offThreadPool().waitForDone(boundMs);
}

} // namespace dv
