#include "web/connectionbytes.h"

#include <QDir>
#include <QStringList>

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace tobrin {

qint64 bytesTakenInFromPort(quint16 port)
{
    const QStringList fds
        = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    if (fds.isEmpty())
        return -1;
    qint64 total = 0;
    for (const QString &entry : fds) {
        bool ok = false;
        const int fd = entry.toInt(&ok);
        if (!ok)
            continue;
        struct stat st = {};
        if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        sockaddr_storage peer = {};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
            continue;
        quint16 peerPort = 0;
        if (peer.ss_family == AF_INET)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port);
        else if (peer.ss_family == AF_INET6)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_port);
        else
            continue;
        if (peerPort != port)
            continue;
        tcp_info info = {};
        socklen_t infoLength = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength) != 0
            || infoLength < socklen_t(offsetof(tcp_info, tcpi_bytes_received)
                                      + sizeof info.tcpi_bytes_received))
            return -1;
        int unread = 0;
        if (::ioctl(fd, SIOCINQ, &unread) != 0)
            unread = 0;
        total += qint64(info.tcpi_bytes_received) - unread;
    }
    return total;
}

} // namespace tobrin
