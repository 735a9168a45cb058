#include "terminalevents.h"

#include "terminalstreams.h"

namespace tobrin {

TerminalEvents::TerminalEvents(TerminalStreams &streams, bool listHits)
    : m_streams(streams), m_listHits(listHits)
{
}

void TerminalEvents::hit(const Hit &e)
{
    // As grep -l: one address a line, nothing else.
    if (m_listHits)
        m_streams.out(e.address + QLatin1Char('\n'));
}

void TerminalEvents::serviceAsksToWait(const ServiceAsksToWait &e)
{
    m_streams.message(
        QStringLiteral("the service asks to wait %1 s before %2").arg(e.seconds).arg(e.address));
}

} // namespace tobrin
