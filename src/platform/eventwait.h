#pragma once

namespace tobrin {

// Lets every pending event run, then keeps the event loop turning for msec
// milliseconds (a timed local loop, not a blind sleep), so that a window
// repaints and network replies complete during the pause. msec is clamped to
// 0..32767, the range the runs' pause was ever given.
void waitWithEvents(int msec);

} // namespace tobrin
