/*
 * Turns SIGINT and SIGTERM into a Qt signal: the handler raises g_count and writes to one socket,
 * and the notifier on the other emits the count. Both are process-wide, so install() makes the
 * pair before setting the handlers.
 */
#include "platform/stopsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace tobrin {

namespace {
int g_sockets[2] = {-1, -1};
// Atomic and lock-free: the signal handler counts in it while the run's
// thread reads it.
std::atomic<int> g_count = 0;
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onStopSignal(int sig)
{
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    if (g_count.fetch_add(1) + 1 >= 3) {
        // The signal stays blocked while its handler runs, so the raised one takes its default
        // action on return.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_sockets[1], &byte, 1);
    errno = savedErrno;
}
bool systemFailure(QString *error)
{
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}
} // namespace

StopSignals::StopSignals() = default;
StopSignals::~StopSignals() = default;

int StopSignals::count()
{
    return g_count;
}

bool StopSignals::install(QString *error)
{
    // Non-blocking, so a full buffer cannot hold up the handler and the drain loop ends once
    // empty.
    if (g_sockets[0] < 0
        && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_sockets) != 0)
        return systemFailure(error);
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, nullptr) != 0 || ::sigaction(SIGTERM, &action, nullptr) != 0)
        return systemFailure(error);
    m_notifier = std::make_unique<QSocketNotifier>(g_sockets[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Two signals close together may give a single received(2).
        while (::read(g_sockets[0], bytes, sizeof bytes) > 0) { }
        Q_EMIT received(g_count);
    });
    return true;
}

} // namespace tobrin
