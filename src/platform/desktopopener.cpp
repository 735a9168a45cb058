#include "platform/desktopopener.h"

#include "platform/eventwait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tobrin {

namespace {

DesktopOpenHook &hook()
{
    static DesktopOpenHook h;
    return h;
}

// How long an opener has to fail for its failure to be told. One that finds
// no program for the address, or whose program cannot start, has ended by
// then; one still running has handed the address on (or is showing it).
constexpr int kQuickEndMs = 1500;
constexpr int kLookEveryMs = 20;

// What an opener that ended at once with an error says by its status, in
// words (xdg-open's own statuses). The caller names the file.
QString endedWhy(const QString &opener, int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("%1 was ended by signal %2").arg(opener).arg(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
    case 1:
        return QStringLiteral("%1 did not take its command line (status 1)").arg(opener);
    case 2:
        return QStringLiteral("%1 found no such file (status 2)").arg(opener);
    case 3:
        return QStringLiteral("%1 found no program to open it (status 3)").arg(opener);
    case 4:
        return QStringLiteral("the program %1 chose for it failed (status 4)").arg(opener);
    default:
        return QStringLiteral("%1 ended at once with status %2")
            .arg(opener)
            .arg(WEXITSTATUS(status));
    }
}

// Starts opener with the address as its only argument, never through a shell:
// in a session of its own, with /dev/null for its three streams and every
// signal as a new program has it, so that whatever it picks (a text-mode
// browser when it finds no desktop) can never read the terminal that started
// us, write into our output or be stopped with us. Watched for a moment
// with the event loop turning: an opener that ends at once with an error
// is told as a failure. One still running then is left to itself, and
// reaped by a thread of its own whenever it ends.
bool startOpener(const QString &opener, const QUrl &address, QString *error)
{
    QByteArray program = QFile::encodeName(opener);
    QByteArray argument = address.toString(QUrl::FullyEncoded).toUtf8();
    char *argv[] = {program.data(), argument.data(), nullptr};

    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&streams, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&streams, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.constData(), &streams, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&streams);
    if (failed != 0) {
        *error = QStringLiteral("could not start %1: %2")
                     .arg(opener, QString::fromLocal8Bit(std::strerror(failed)));
        return false;
    }

    QElapsedTimer clock;
    clock.start();
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        if (ended < 0 && errno != EINTR)
            return true; // reaped elsewhere: nothing to tell
        if (clock.elapsed() >= kQuickEndMs) {
            std::thread([pid] {
                int ignored = 0;
                while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) { }
            }).detach();
            return true;
        }
        waitWithEvents(kLookEveryMs);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    *error = endedWhy(QFileInfo(opener).fileName(), status);
    return false;
}

} // namespace

void setDesktopOpenHook(DesktopOpenHook h)
{
    hook() = std::move(h);
}

bool openWithDesktop(const QUrl &address, QString *error)
{
    if (hook()) {
        QString why;
        if (hook()(address, &why))
            return true;
        // A hook may fail without saying why; a failure always has a reason.
        if (error)
            *error = why.isEmpty() ? QStringLiteral("no program could be started to open %1")
                                         .arg(address.toDisplayString())
                                   : why;
        return false;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (error)
            *error = QStringLiteral("no program to open %1 (xdg-open is not installed)")
                         .arg(address.toDisplayString());
        return false;
    }
    QString why;
    if (!startOpener(opener, address, &why)) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}

} // namespace tobrin
