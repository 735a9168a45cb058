#include "web/connectionbytes.h"

#include <QDir>
#include <QStringList>

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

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

constexpr socklen_t fieldEnd(std::size_t offset, std::size_t size)
{
    return socklen_t(offset + size);
}

} // namespace

bool connectionsToPort(quint16 port, QList<ConnectionBytes> *connections)
{
    connections->clear();
    const QStringList fds
        = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    if (fds.isEmpty())
        return false;
    for (const QString &entry : fds) {
        bool ok = false;
        const int fd = entry.toInt(&ok);
        if (!ok)
            continue;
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

} // namespace tobrin
