#pragma once

#include "web/connectionbytes.h"

#include <QHash>
#include <QList>
#include <QTimer>
#include <QtGlobal>

#include <functional>

namespace tobrin {

// Bounds the size of an answer's status line and headers while they are
// awaited. Qt Network has no such bound and tells nothing of an answer before
// its headers are complete, however many there are; so every few
// milliseconds the watch looks at how much the answer's connection has taken
// in since the request went out, and past the bound (and what Qt's buffers
// may hold of the body besides) it calls tooLarge. It runs on the browser's
// thread, from its event loop.
//
// The answer's connection is the one that carried the request: of the
// process's connections to the server's port, those that have sent bytes
// since the request was made. Another connection to the same port that only
// receives (one given up a moment ago, still taking in an endless answer
// while Qt tears it down) does not count against this answer.
class HeaderWatch {
public:
    // What the reply may take in while its headers are awaited: kept small,
    // so that the bytes taken in from its connection are almost all headers.
    static constexpr qint64 kPhaseBufferBytes = 16 * 1024;

    HeaderWatch(qint64 maxHeaderBytes, std::function<void()> tooLarge);

    HeaderWatch(const HeaderWatch &) = delete;
    HeaderWatch &operator=(const HeaderWatch &) = delete;

    // A request to this remote port is about to go out: watch its answer.
    void start(quint16 port);
    // The answer's headers are complete: nothing more to watch.
    void headersCame();
    // The answer is given up: nothing more to watch.
    void stop();
    // The answer is given up while it still comes: its connection is ended
    // at once. Qt's network thread may be too busy taking in what the server
    // sends to hear an abort; a network manager's end waits for that thread.
    void cutAnswersConnection();

private:
    void check();
    bool pastBound() const;
    // What the connections that carried a request since start() have taken
    // in since then; -1 when the system cannot say.
    qint64 takenInSinceStart() const;
    // Those connections, with what each has sent and taken in since start();
    // false when the system cannot say.
    bool answersConnections(QList<ConnectionBytes> *connections) const;

    qint64 m_maxHeaderBytes;
    std::function<void()> m_tooLarge;
    QTimer m_timer;
    quint16 m_port = 0;
    bool m_baseKnown = false; // the system could say what the connections had done at start()
    QHash<quint64, ConnectionBytes> m_base; // the connections to the port at start(), by id
    bool m_headersSeen = false;
    bool m_active = false; // an answer is being watched
    quint64 m_round = 0;   // counts the answers watched, so a late check knows its own
};

} // namespace tobrin
