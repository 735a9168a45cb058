#include "platform/eventwait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace tobrin {

void waitWithEvents(int msec)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const int pause = std::clamp(msec, 0, 32767);
    if (pause == 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(pause, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace tobrin
