/*
 * Runs pending events, then a timed local loop; m_ended carries an end() from the first step,
 * before a loop exists, into the second.
 */
#include "platform/eventwait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace tobrin {

void waitWithEvents(int msec)
{
    EventWait().wait(msec);
}

void EventWait::wait(int msec)
{
    m_waiting = true;
    m_ended = false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const int pause = std::clamp(msec, 0, 32767);
    if (pause > 0 && !m_ended) {
        QEventLoop loop;
        m_loop = &loop;
        // With the loop as its context, a timer outlived by an early end() dies with it.
        QTimer::singleShot(pause, &loop, &QEventLoop::quit);
        loop.exec();
        m_loop = nullptr;
    }
    m_waiting = false;
}

void EventWait::end()
{
    if (!m_waiting)
        return;
    m_ended = true;
    if (m_loop)
        m_loop->quit();
}

} // namespace tobrin
