#pragma once

#include <QList>
#include <QtGlobal>

namespace tobrin {

// One TCP connection of this process, as the system counts its bytes.
struct ConnectionBytes {
    quint64 id = 0;     // the socket's inode: tells connections apart while they are open
    qint64 sent = 0;    // data bytes sent over it so far
    qint64 takenIn = 0; // bytes received so far, less what still waits unread in the system's queue
};

// This process's TCP connections to a given remote port, as the system counts
// their bytes. Qt Network has no bound on the size of an answer's headers and
// tells nothing before they are complete; what the answer's connection takes
// in while they are awaited is what bounds them. False when the system cannot
// say.
bool connectionsToPort(quint16 port, QList<ConnectionBytes> *connections);

// Ends this process's TCP connections with the given ids at once, under
// whoever reads them: what waits unread is dropped, the peer is reset, and the
// next read fails. Qt's network thread may be reading an endless answer in a
// loop that hears no abort until the connection fails. Returns how many were
// cut.
int cutConnections(const QList<quint64> &ids);

} // namespace tobrin
