#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

namespace tobrin {

// The journal services' bot policy: request starts to one host at least a
// gap apart. Pure bookkeeping; the browser waits with a timer, never blocks.
class NetworkPacer {
public:
    explicit NetworkPacer(int minGapMs = kDefaultGapMs);

    // Milliseconds to wait from now before a request to host may start.
    int waitBefore(const QString &host) const;
    void markStarted(const QString &host);

    // One pacer for the whole program: the policy is about the utility, not
    // about one browser instance.
    static NetworkPacer &shared();

    static constexpr int kDefaultGapMs = 200;

private:
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_lastStart; // host (lower case) -> m_clock time
    int m_gapMs;
};

} // namespace tobrin
