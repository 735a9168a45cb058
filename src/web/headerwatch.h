#pragma once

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

private:
    void check();
    bool pastBound() const;

    qint64 m_maxHeaderBytes;
    std::function<void()> m_tooLarge;
    QTimer m_timer;
    quint16 m_port = 0;
    qint64 m_base = -1; // what the connections had taken in when the request went out
    bool m_headersSeen = false;
    bool m_active = false; // an answer is being watched
    quint64 m_round = 0;   // counts the answers watched, so a late check knows its own
};

} // namespace tobrin
