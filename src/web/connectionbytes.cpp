#include "web/connectionbytes.h"

#include <QDir>
#include <QStringList>

#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

namespace tobrin {

namespace {

quint16 peerPortOf(int fd)
{
    sockaddr_storage peer = {};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return 0;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port);
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_port);
    return 0;
}

// The process's open descriptors; empty when the system cannot say.
QList<int> openDescriptors()
{
    QList<int> fds;
    const QStringList entries
        = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    for (const QString &entry : entries) {
        bool ok = false;
        const int fd = entry.toInt(&ok);
        if (ok)
            fds.append(fd);
    }
    return fds;
}

constexpr socklen_t fieldEnd(std::size_t offset, std::size_t size)
{
    return socklen_t(offset + size);
}

} // namespace

bool connectionsToPort(quint16 port, QList<ConnectionBytes> *connections)
{
    connections->clear();
    const QList<int> fds = openDescriptors();
    if (fds.isEmpty())
        return false;
    for (const int fd : fds) {
        struct stat st = {};
        if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) || peerPortOf(fd) != port)
            continue;
        tcp_info info = {};
        socklen_t infoLength = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength) != 0
            || infoLength < fieldEnd(offsetof(tcp_info, tcpi_bytes_received),
                                     sizeof info.tcpi_bytes_received))
            return false;
        // Data bytes sent are counted since Linux 5.5; before that, the
        // bytes the peer has acknowledged are the nearest count.
        const bool hasSent = infoLength
            >= fieldEnd(offsetof(tcp_info, tcpi_bytes_sent), sizeof info.tcpi_bytes_sent);
        int unread = 0;
        if (::ioctl(fd, SIOCINQ, &unread) != 0)
            unread = 0;
        ConnectionBytes connection;
        connection.id = quint64(st.st_ino);
        connection.sent = qint64(hasSent ? info.tcpi_bytes_sent : info.tcpi_bytes_acked);
        connection.takenIn = qint64(info.tcpi_bytes_received) - unread;
        connections->append(connection);
    }
    return true;
}

int cutConnections(const QList<quint64> &ids)
{
    if (ids.isEmpty())
        return 0;
    int cut = 0;
    for (const int fd : openDescriptors()) {
        struct stat st = {};
        if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) || !ids.contains(quint64(st.st_ino)))
            continue;
        // A descriptor of our own: the number may be closed and taken by
        // another file meanwhile, the socket it names no longer can.
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0)
            continue;
        struct stat ownSt = {};
        if (::fstat(own, &ownSt) == 0 && S_ISSOCK(ownSt.st_mode) && ownSt.st_ino == st.st_ino) {
            // Disconnecting drops what waits unread and resets the
            // connection, so a reader gets an error at its next read rather
            // than the rest of the queue first; shutting it down is the
            // nearest where that is refused.
            sockaddr unspecified = {};
            unspecified.sa_family = AF_UNSPEC;
            if (::connect(own, &unspecified, sizeof unspecified) == 0
                || ::shutdown(own, SHUT_RDWR) == 0)
                ++cut;
        }
        ::close(own);
    }
    return cut;
}

} // namespace tobrin
