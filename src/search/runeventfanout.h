#pragma once

#include "search/runevents.h"

#include <vector>

namespace tobrin {

// Hands every event of a run to each of its listeners, in the order they were
// added: the progress log's writer first, so that what a later listener does
// (a report that cannot be written, say) is told after the log's line of it.
class RunEventFanOut : public RunEvents {
public:
    // The listener must outlive the fan-out's use; nullptr is ignored.
    void add(RunEvents *listener);

    void runStarted(const RunStarted &e) override;
    void browserNotStarted(const BrowserNotStarted &e) override;
    void offlineRefused(const OfflineRefused &e) override;
    void walkStarted(const WalkStarted &e) override;
    void monthLoading(const MonthLoading &e) override;
    void browserBusy(const BrowserBusy &e) override;
    void pageLoaded(const PageLoaded &e) override;
    void redirectNotFollowed(const RedirectNotFollowed &e) override;
    void adultNoticeMet(const AdultNoticeMet &e) override;
    void sessionEnded(const SessionEnded &e) override;
    void serviceRefused(const ServiceRefused &e) override;
    void linkSkipped(const LinkSkipped &e) override;
    void linkVisited(const LinkVisited &e) override;
    void pageGaveUp(const PageGaveUp &e) override;
    void pageScanned(const PageScanned &e) override;
    void hit(const Hit &e) override;
    void runFinished(const RunFinished &e) override;
    void serviceAsksToWait(const ServiceAsksToWait &e) override;
    void reportNotWritten(const ReportNotWritten &e) override;
    void runStopped(const RunStopped &e) override;

private:
    template <typename Event>
    void each(void (RunEvents::*handler)(const Event &), const Event &e)
    {
        for (RunEvents *listener : m_listeners)
            (listener->*handler)(e);
    }

    std::vector<RunEvents *> m_listeners;
};

} // namespace tobrin
