#pragma once

class QEventLoop;

namespace tobrin {

// Lets every pending event run, then keeps the event loop turning for msec
// milliseconds (a timed local loop, not a blind sleep), so that a window
// repaints and network replies complete during the pause. msec is clamped to
// 0..32767, the range the runs' pause was ever given.
void waitWithEvents(int msec);

// A pause as waitWithEvents makes it, that an event handled during it can end
// early: a run waiting for its page stops waiting as soon as the page is
// there, not at the end of its pause. Used on the thread whose events it runs.
class EventWait {
public:
    EventWait() = default;
    EventWait(const EventWait &) = delete;
    EventWait &operator=(const EventWait &) = delete;

    // As waitWithEvents(msec), but returns once end() has been called by an
    // event handled meanwhile (among the pending ones or during the pause).
    void wait(int msec);
    // Ends the wait in progress when that handler returns. Outside a wait it
    // does nothing: what happened before a wait began cannot end it.
    void end();

private:
    bool m_waiting = false;
    bool m_ended = false;
    QEventLoop *m_loop = nullptr;
};

} // namespace tobrin
