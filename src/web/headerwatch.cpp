#include "web/headerwatch.h"

#include "web/connectionbytes.h"

namespace tobrin {

namespace {

// What Qt may hold besides the headers before it tells us they are complete:
// its socket's buffer, the reply's buffer in that phase, and a margin.
constexpr qint64 kHeaderSlackBytes = 64 * 1024 + HeaderWatch::kPhaseBufferBytes + 16 * 1024;
constexpr int kHeaderWatchMs = 10;

} // namespace

HeaderWatch::HeaderWatch(qint64 maxHeaderBytes, std::function<void()> tooLarge)
    : m_maxHeaderBytes(maxHeaderBytes), m_tooLarge(std::move(tooLarge))
{
    m_timer.setInterval(kHeaderWatchMs);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { check(); });
}

void HeaderWatch::start(quint16 port)
{
    ++m_round;
    m_port = port;
    m_base.clear();
    QList<ConnectionBytes> connections;
    m_baseKnown = connectionsToPort(port, &connections);
    for (const ConnectionBytes &connection : std::as_const(connections))
        m_base.insert(connection.id, connection);
    m_headersSeen = false;
    m_active = true;
    // When the system cannot say what came, nothing is watched.
    if (m_baseKnown)
        m_timer.start();
    else
        m_timer.stop();
}

void HeaderWatch::headersCame()
{
    m_timer.stop();
    m_headersSeen = true;
}

void HeaderWatch::stop()
{
    m_timer.stop();
    m_active = false;
}

void HeaderWatch::check()
{
    if (!m_active) {
        m_timer.stop();
        return;
    }
    if (!pastBound())
        return;
    // The headers may have ended just now and the body be pouring in: Qt
    // posts their arrival before it reads a byte of the body, so a check
    // posted after this one sees it, and only headers still not ended fail.
    m_timer.stop();
    QMetaObject::invokeMethod(
        &m_timer,
        [this, round = m_round] {
            if (m_active && round == m_round && !m_headersSeen)
                m_tooLarge();
        },
        Qt::QueuedConnection);
}

bool HeaderWatch::pastBound() const
{
    // What the connection has taken in meanwhile is headers, but for what
    // Qt's buffers may already hold of the body; past the bound and those
    // buffers, the headers are too large.
    const qint64 takenIn = takenInSinceStart();
    return takenIn >= 0 && takenIn > m_maxHeaderBytes + kHeaderSlackBytes;
}

qint64 HeaderWatch::takenInSinceStart() const
{
    QList<ConnectionBytes> connections;
    if (!answersConnections(&connections))
        return -1;
    qint64 total = 0;
    for (const ConnectionBytes &connection : std::as_const(connections))
        total += connection.takenIn;
    return total;
}

bool HeaderWatch::answersConnections(QList<ConnectionBytes> *connections) const
{
    connections->clear();
    QList<ConnectionBytes> all;
    if (!m_baseKnown || !connectionsToPort(m_port, &all))
        return false;
    for (ConnectionBytes now : std::as_const(all)) {
        const auto before = m_base.constFind(now.id);
        // A count that went down is another connection under a reused id.
        const bool known = before != m_base.constEnd() && now.sent >= before->sent
            && now.takenIn >= before->takenIn;
        if (!known) {
            if (now.sent > 0) // opened since, and it carried a request
                connections->append(now);
        } else if (now.sent > before->sent) { // kept open, and it carried a request since
            now.sent -= before->sent;
            now.takenIn -= before->takenIn;
            connections->append(now);
        }
    }
    return true;
}

void HeaderWatch::cutAnswersConnection()
{
    QList<ConnectionBytes> connections;
    if (!answersConnections(&connections))
        return;
    QList<quint64> ids;
    for (const ConnectionBytes &connection : std::as_const(connections))
        ids.append(connection.id);
    cutConnections(ids);
}

} // namespace tobrin
