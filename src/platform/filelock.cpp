#include "platform/filelock.h"

#include "platform/safefile.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tobrin {

FileLock::~FileLock()
{
    unlock();
}

void FileLock::unlock()
{
    if (m_fd >= 0)
        ::close(m_fd); // the lock goes with the descriptor
    m_fd = -1;
}

bool FileLock::lock(const QString &path, int timeoutMs, QString *error)
{
    unlock();
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    struct stat st = {};
    int systemError = 0;
    const int fd
        = SafeFile::openRegular(QFile::encodeName(path), O_RDWR | O_CREAT, 0600, &st, &systemError);
    if (fd < 0) {
        if (systemError == 0)
            return failed(QStringLiteral("the lock file %1 is %2, not a regular file")
                              .arg(path, SafeFile::kindOf(st.st_mode)));
        if (systemError == ELOOP)
            return failed(QStringLiteral("the lock file %1 is a link, not used").arg(path));
        return failed(QStringLiteral("cannot open the lock file %1: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(systemError))));
    }
    // Polled rather than waited on, so the wait has its bound.
    QElapsedTimer waited;
    waited.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            // A file system without locks: the lock only keeps two programs
            // of ours apart, so the work goes on without it.
            break;
        }
        if (waited.elapsed() >= timeoutMs) {
            ::close(fd);
            return failed(QStringLiteral("another program held %1 for more than %2 s")
                              .arg(path)
                              .arg(timeoutMs / 1000.0));
        }
        const struct timespec pause = {0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    m_fd = fd;
    return true;
}

} // namespace tobrin
