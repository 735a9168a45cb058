#include "web/networkpacer.h"

#include <algorithm>

namespace tobrin {

NetworkPacer::NetworkPacer(int minGapMs) : m_gapMs(std::max(0, minGapMs))
{
    m_clock.start();
}

int NetworkPacer::waitBefore(const QString &host) const
{
    const auto it = m_lastStart.constFind(host.toLower());
    if (it == m_lastStart.cend())
        return 0;
    const qint64 due = it.value() + m_gapMs;
    return int(std::clamp<qint64>(due - m_clock.elapsed(), 0, m_gapMs));
}

void NetworkPacer::markStarted(const QString &host)
{
    m_lastStart.insert(host.toLower(), m_clock.elapsed());
}

NetworkPacer &NetworkPacer::shared()
{
    static NetworkPacer pacer;
    return pacer;
}

} // namespace tobrin
