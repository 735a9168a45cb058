#pragma once

#include "search/runevents.h"

namespace tobrin {

class TerminalStreams;

// What the terminal tool makes of a run's events besides the log: with -l
// the address of each post with a hit, one a line, as soon as it is found;
// in every mode a wait the service asked for, on standard error (the log
// shows only its busy dots).
class TerminalEvents : public RunEvents {
public:
    TerminalEvents(TerminalStreams &streams, bool listHits);

    void hit(const Hit &e) override;
    void serviceAsksToWait(const ServiceAsksToWait &e) override;

private:
    TerminalStreams &m_streams;
    bool m_listHits;
};

} // namespace tobrin
