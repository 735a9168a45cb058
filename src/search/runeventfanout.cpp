/*
 * Passes each event of a run on through one shared template, which calls the given RunEvents
 * member on every listener in turn. The calls are synchronous and share one const event, so every
 * listener has been called when a method here returns; the run relies on this to check the report
 * for a failed write straight after.
 */
#include "search/runeventfanout.h"

namespace tobrin {

void RunEventFanOut::add(RunEvents *listener)
{
    // Duplicates are not filtered: a listener added twice gets each event twice.
    if (listener)
        m_listeners.push_back(listener);
}

// Each event needs its own override here: without one the empty base method would run and no
// listener would hear of it.
void RunEventFanOut::runStarted(const RunStarted &e)
{
    each(&RunEvents::runStarted, e);
}
void RunEventFanOut::browserNotStarted(const BrowserNotStarted &e)
{
    each(&RunEvents::browserNotStarted, e);
}
void RunEventFanOut::offlineRefused(const OfflineRefused &e)
{
    each(&RunEvents::offlineRefused, e);
}
void RunEventFanOut::walkStarted(const WalkStarted &e)
{
    each(&RunEvents::walkStarted, e);
}
void RunEventFanOut::monthLoading(const MonthLoading &e)
{
    each(&RunEvents::monthLoading, e);
}
void RunEventFanOut::browserBusy(const BrowserBusy &e)
{
    each(&RunEvents::browserBusy, e);
}
void RunEventFanOut::pageLoaded(const PageLoaded &e)
{
    each(&RunEvents::pageLoaded, e);
}

void RunEventFanOut::adultNoticeMet(const AdultNoticeMet &e)
{
    each(&RunEvents::adultNoticeMet, e);
}

void RunEventFanOut::sessionEnded(const SessionEnded &e)
{
    each(&RunEvents::sessionEnded, e);
}

void RunEventFanOut::redirectNotFollowed(const RedirectNotFollowed &e)
{
    each(&RunEvents::redirectNotFollowed, e);
}
void RunEventFanOut::serviceRefused(const ServiceRefused &e)
{
    each(&RunEvents::serviceRefused, e);
}
void RunEventFanOut::linkSkipped(const LinkSkipped &e)
{
    each(&RunEvents::linkSkipped, e);
}
void RunEventFanOut::linkVisited(const LinkVisited &e)
{
    each(&RunEvents::linkVisited, e);
}
void RunEventFanOut::pageGaveUp(const PageGaveUp &e)
{
    each(&RunEvents::pageGaveUp, e);
}
void RunEventFanOut::pageScanned(const PageScanned &e)
{
    each(&RunEvents::pageScanned, e);
}
void RunEventFanOut::hit(const Hit &e)
{
    each(&RunEvents::hit, e);
}
void RunEventFanOut::runFinished(const RunFinished &e)
{
    each(&RunEvents::runFinished, e);
}
void RunEventFanOut::serviceAsksToWait(const ServiceAsksToWait &e)
{
    each(&RunEvents::serviceAsksToWait, e);
}
// The run raises this only after the event whose write failed has reached every listener, so the
// two never nest.
void RunEventFanOut::reportNotWritten(const ReportNotWritten &e)
{
    each(&RunEvents::reportNotWritten, e);
}
void RunEventFanOut::runStopped(const RunStopped &e)
{
    each(&RunEvents::runStopped, e);
}

} // namespace tobrin
