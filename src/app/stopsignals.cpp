#include "stopsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dv {

namespace {

constexpr int StopSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP};

int wakeFds[2] = {-1, -1};
std::atomic<int> firstSignal {0};
struct sigaction before[3];

// Only what is safe in a handler: a second signal ends the program, the first
// wakes the event loop through the socket.
void onStopSignal(int number)
{
    int none = 0;
    if (!firstSignal.compare_exchange_strong(none, number))
        ::_exit(128 + number);
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[0], &byte, 1);
}

} // namespace

StopSignals::StopSignals(QObject* parent)
    : QObject(parent)
{
    firstSignal = 0;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0)
        return;
    notifier_ = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (::read(wakeFds[1], &byte, 1) == 1)
            emit stopAsked(int(byte));
    });
    struct sigaction action { };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(StopSignalNumbers[i], &action, &before[i]);
}

StopSignals::~StopSignals()
{
    if (!notifier_)
        return;
    // Asked to stop, the program is on its way out, closing the engine and the
    // browsing session: a signal meanwhile ends it at once, as a second one does
    // during the run, rather than killing it as if it had crashed.
    struct sigaction ending { };
    ending.sa_handler = [](int number) { ::_exit(128 + number); };
    sigemptyset(&ending.sa_mask);
    for (int i = 0; i < 3; ++i)
        ::sigaction(StopSignalNumbers[i], firstSignal != 0 ? &ending : &before[i], nullptr);
    delete notifier_;
    for (int& fd : wakeFds) {
        ::close(fd);
        fd = -1;
    }
}

int StopSignals::received() const
{
    return firstSignal;
}

} // namespace dv
