// The run's pauses: a pause that an event handled during it ends early, and
// only that.

#include "platform/eventwait.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using tobrin::EventWait;

class TestEventWait : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endedByAnEventDuringThePause_data();
    void endedByAnEventDuringThePause();
    void anEndBeforeTheWaitDoesNotShortenIt();
};

void TestEventWait::endedByAnEventDuringThePause_data()
{
    QTest::addColumn<int>("endAfterMs"); // 0: among the events already pending
    QTest::newRow("a pending event") << 0;
    QTest::newRow("an event during the pause") << 20;
}

void TestEventWait::endedByAnEventDuringThePause()
{
    QFETCH(int, endAfterMs);
    EventWait pause;
    QTimer::singleShot(endAfterMs, this, [&pause] { pause.end(); });
    QElapsedTimer clock;
    clock.start();
    pause.wait(30000);
    // Far below the pause asked for: it ended with the event, not with its
    // own timer.
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
}

void TestEventWait::anEndBeforeTheWaitDoesNotShortenIt()
{
    // What ended an earlier wait, or came between two, does not carry over:
    // the next wait lasts its pause, and turns the event loop meanwhile.
    EventWait pause;
    QTimer::singleShot(0, this, [&pause] { pause.end(); });
    pause.wait(1000);
    pause.end();
    bool ran = false;
    QTimer::singleShot(10, this, [&ran] { ran = true; });
    QElapsedTimer clock;
    clock.start();
    pause.wait(200);
    QVERIFY(ran);
    // Qt's coarse timers may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 180, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestEventWait)
#include "test_eventwait.moc"
