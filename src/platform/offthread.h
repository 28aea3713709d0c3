#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace dv
{

/// What work done off the user-interface thread came to: its value, or what it raised.
template <typename T>
struct Outcome {
    T value {};
    std::exception_ptr error;
};

/// The threads that work off the user-interface thread runs on: printing systems,
/// disks and the network may take their time, and no wait may hold up the window or
/// the run. Larger than the machine's cores, since most of that work waits.
QThreadPool& offThreadPool();

/// Waits for every piece of work handed to offThread() to end, up to boundMs (below
/// 0: for good); true when all has ended. At exit, and between tests.
bool drainOffThreadWork(int boundMs = -1);

/// Runs work on the off-thread pool, then then(Outcome) on context's thread, once
/// work has ended, unless context is gone by then. work must not touch context: it
/// holds copies, or what outlives it; an owner that work does touch waits for the
/// returned future before it goes. A void work gives an Outcome<std::monostate>.
template <typename Work, typename Then>
auto offThread(QObject* context, Work work, Then then)
{
    using Result = std::invoke_result_t<Work>;
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    QFuture<Outcome<Value>> done = QtConcurrent::run(&offThreadPool(), [work = std::move(work)]() mutable {
        Outcome<Value> outcome;
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                outcome.value = work();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    // A watcher rather than QFuture::then(context): it tells of a future that ended
    // before it watched too, and goes with its context.
    auto* watcher = new QFutureWatcher<Outcome<Value>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, then = std::move(then)]() mutable {
        watcher->deleteLater();
        then(watcher->result());
    });
    watcher->setFuture(done);
    return done;
}

} // namespace dv
