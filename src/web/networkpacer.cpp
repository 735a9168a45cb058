/*
 * Spaces out request starts per host by remembering, under the lower-cased name, when each host's
 * last one began on a single running clock.
 */
#include "web/networkpacer.h"

#include <algorithm>

namespace tobrin {

namespace {

constexpr qint64 kNsPerMs = 1000 * 1000;

} // namespace

NetworkPacer::NetworkPacer(int minGapMs) : m_gapNs(qint64(std::max(0, minGapMs)) * kNsPerMs)
{
    m_clock.start();
}

qint64 NetworkPacer::nanosToWait(const QString &key) const
{
    const auto it = m_lastStart.constFind(key);
    if (it == m_lastStart.cend())
        return 0;
    // A gap already past gives 0, not a negative wait: with 200 ms, a start at 1000 asked about at
    // 1150 leaves 50, at 1300 nothing.
    return std::clamp<qint64>(it.value() + m_gapNs - m_clock.nsecsElapsed(), 0, m_gapNs);
}

int NetworkPacer::waitBefore(const QString &host) const
{
    const qint64 ns = nanosToWait(host.toLower());
    return int((ns + kNsPerMs - 1) / kNsPerMs);
}

int NetworkPacer::tryStart(const QString &host)
{
    const QString key = host.toLower();
    const qint64 ns = nanosToWait(key);
    if (ns > 0)
        return int((ns + kNsPerMs - 1) / kNsPerMs);
    m_lastStart.insert(key, m_clock.nsecsElapsed());
    return 0;
}

void NetworkPacer::markSent(const QString &host)
{
    const QString key = host.toLower();
    const qint64 now = m_clock.nsecsElapsed();
    auto it = m_lastStart.find(key);
    // The slot only ever moves later, and a host without one gets it here.
    if (it == m_lastStart.end())
        m_lastStart.insert(key, now);
    else
        it.value() = std::max(it.value(), now);
}

NetworkPacer &NetworkPacer::shared()
{
    static NetworkPacer pacer;
    return pacer;
}

} // namespace tobrin
