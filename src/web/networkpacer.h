#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

namespace tobrin {

// The journal services' bot policy: request starts to one host at least a
// gap apart. Pure bookkeeping; the browser waits with a timer, never blocks.
// Kept in nanoseconds: counting whole milliseconds lets two starts come up
// to a millisecond closer than the gap.
class NetworkPacer {
public:
    explicit NetworkPacer(int minGapMs = kDefaultGapMs);

    // Milliseconds to wait from now before a request to host may start,
    // rounded up, so a timer of that length never fires too soon.
    int waitBefore(const QString &host) const;
    // Takes the slot when a request to host may start now and returns 0;
    // otherwise takes nothing and returns the milliseconds still to wait.
    // The send itself asks this, so that no timer firing early, and no
    // other browser sending meanwhile, can bring two starts too close.
    int tryStart(const QString &host);
    // Moves the slot to now when the request has actually gone out. The
    // network manager writes a request some time after it is handed over
    // (on its own thread, later still on a busy machine); counting the gap
    // from the hand-over would let a server see two requests closer than
    // the gap when the first one left late.
    void markSent(const QString &host);

    // One pacer for the whole program: the policy is about the utility, not
    // about one browser instance.
    static NetworkPacer &shared();

    static constexpr int kDefaultGapMs = 200;

private:
    qint64 nanosToWait(const QString &key) const;

    QElapsedTimer m_clock;
    QHash<QString, qint64> m_lastStart; // host (lower case) -> m_clock time in ns
    qint64 m_gapNs;
};

} // namespace tobrin
