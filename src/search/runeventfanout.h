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

#define TOBRIN_RUN_EVENT_FORWARD(name, Event) void name(const Event &e) override;
    TOBRIN_RUN_EVENTS(TOBRIN_RUN_EVENT_FORWARD)
#undef TOBRIN_RUN_EVENT_FORWARD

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
