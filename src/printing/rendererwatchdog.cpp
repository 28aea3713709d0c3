/*
 * Keeps render processes of let-go pages in check, and ends them when they stop answering. probe
 * sends a trivial script to the page in its own script world and arms a timer. If the timer fires
 * with no answer, while the page keeps the same process and stillIdle() holds, ask repeats up to
 * Probes times before ending the process. endNow kills at once, then calls back when the engine
 * reports the end or NoticeMs passes. printing_ maps pages to the pids printing them, and end
 * refuses any such pid. ended_ remembers every pid killed, for endedHere.
 */
#include "rendererwatchdog.h"

#include "printinglog.h"

#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <utility>
#include <sys/types.h>

namespace dv
{

int RendererWatchdog::answerBoundMs(double loadAverage, int cores)
{
    const double factor = cores > 0 ? loadAverage / cores : 1.0;
    // The bound grows with load per core, clamped to 1 to MaxLoadFactor. Load 12 on 4 cores gives
    // factor 3, so 6000 ms. Load 2 on 8 cores clamps to 1, so 2000 ms. With no core count the
    // factor is 1.
    return int(ProbeMs * std::clamp(factor, 1.0, MaxLoadFactor));
}

void RendererWatchdog::probe(QWebEnginePage* page, std::function<bool()> stillIdle)
{
    const qint64 pid = page->renderProcessPid();
    if (pid > 0)
        ask(page, pid, 1, std::move(stillIdle));
}

void RendererWatchdog::ask(QPointer<QWebEnginePage> page, qint64 pid, int asked, std::function<bool()> stillIdle)
{
    auto answered = std::make_shared<bool>(false);
    page->runJavaScript(QStringLiteral("0"), QWebEngineScript::UserWorld, [answered](const QVariant&) { *answered = true; });
    double load = 0;
    if (getloadavg(&load, 1) != 1)
        load = 0;
    // The bound is split over the Probes questions, so 2000 / 3 gives 666 ms each on a quiet
    // machine. If getloadavg fails, load 0 clamps the factor to 1.
    const int waitMs = answerBoundMs(load, QThread::idealThreadCount()) / Probes;
    QTimer::singleShot(waitMs, this, [this, page, pid, asked, answered, stillIdle = std::move(stillIdle)] {
        // A later entry whose page came meanwhile shows the process is alive.
        if (!page || *answered || page->renderProcessPid() != pid || !stillIdle())
            return;
        // A print under way keeps a healthy process from answering; a hung one cannot
        // be ended while it lasts. Asked afresh once it is done.
        if (asked < Probes || printUnderWayIn(pid)) {
            // While a print runs in that process the count restarts at 1, so once it ends a hung
            // process still gets every question.
            ask(page, pid, printUnderWayIn(pid) ? 1 : asked + 1, stillIdle);
            return;
        }
        qCWarning(lcPrinting) << "ending the render process of a page let go, which does not answer:" << pid;
        end(pid);
    });
}

void RendererWatchdog::endNow(QWebEnginePage* page, std::function<void()> then)
{
    const qint64 pid = page->renderProcessPid();
    if (pid <= 0) {
        then();
        return;
    }
    if (!end(pid)) {
        then();
        return;
    }
    // told lets then run only once, whichever comes first: the terminated signal or the timer.
    // Both share connection, so either one disconnects the signal.
    auto told = std::make_shared<bool>(false);
    auto tell = [told, then = std::move(then)] {
        if (!std::exchange(*told, true))
            then();
    };
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(page, &QWebEnginePage::renderProcessTerminated, this, [tell, connection] {
        disconnect(*connection);
        tell();
    });
    QTimer::singleShot(NoticeMs, this, [tell, connection] {
        disconnect(*connection);
        tell();
    });
}

bool RendererWatchdog::end(qint64 pid)
{
    if (printUnderWayIn(pid)) {
        qCWarning(lcPrinting) << "render process" << pid << "does not answer, but is left: a print is under way in it";
        return false;
    }
    qCWarning(lcPrinting) << "ending hung render process" << pid;
    // The pid is recorded before the kill, so endedHere already holds when the engine reports the
    // end.
    ended_.insert(pid);
    ::kill(pid_t(pid), SIGKILL);
    return true;
}

void RendererWatchdog::printStarted(const QWebEnginePage* page, qint64 pid)
{
    printing_.insert(page, pid);
}

void RendererWatchdog::printEnded(const QWebEnginePage* page)
{
    printing_.remove(page);
}

bool RendererWatchdog::printUnderWayIn(qint64 pid) const
{
    // This is a linear scan over the values, since several printing pages may share one process.
    for (auto it = printing_.cbegin(); it != printing_.cend(); ++it)
        if (it.value() == pid)
            return true;
    return false;
}

} // namespace dv
