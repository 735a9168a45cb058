#include "search/runeventfanout.h"

namespace tobrin {

void RunEventFanOut::add(RunEvents *listener)
{
    if (listener)
        m_listeners.push_back(listener);
}

#define TOBRIN_RUN_EVENT_FORWARD(name, Event)                                                      \
    void RunEventFanOut::name(const Event &e)                                                      \
    {                                                                                              \
        each(&RunEvents::name, e);                                                                 \
    }
TOBRIN_RUN_EVENTS(TOBRIN_RUN_EVENT_FORWARD)
#undef TOBRIN_RUN_EVENT_FORWARD

} // namespace tobrin
