#pragma once

#include <QtGlobal>

namespace tobrin {

// The bytes this process has taken in so far over its TCP connections to a
// given remote port, as the system counts them (what arrived, less what still
// waits unread in the system's queue). Qt Network has no bound on the size of
// an answer's headers and tells nothing before they are complete; the rise of
// this count while they are awaited is what bounds them. -1 when the system
// cannot say.
qint64 bytesTakenInFromPort(quint16 port);

} // namespace tobrin
