// The reads ahead of a caller: how many run at once, which a claim keeps and
// which it gives up, and where their ends are told.
#include "web/readahead.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

using namespace tobrin;

namespace {

// What the reads did, from the worker threads: which addresses were read, on
// which thread, and which were given up while they ran. Each read waits
// until it is let go or abandoned, so that a row sees every read still
// running when it claims.
struct Reads {
    QMutex lock;
    QStringList started;
    QStringList abandoned;
    QList<QThread *> threads;
    std::atomic<bool> letGo{false};

    QStringList startedSorted()
    {
        const QMutexLocker hold(&lock);
        QStringList s = started;
        s.sort();
        return s;
    }
    QStringList abandonedSorted()
    {
        const QMutexLocker hold(&lock);
        QStringList s = abandoned;
        s.sort();
        return s;
    }
};

ReadAhead::Read readInto(const std::shared_ptr<Reads> &reads)
{
    return [reads](const QString &address,
                   const std::atomic<bool> &abandoned) -> std::optional<ReadAhead::Page> {
        {
            const QMutexLocker hold(&reads->lock);
            reads->started << address;
            reads->threads << QThread::currentThread();
        }
        // Bounded: a read nobody lets go ends on its own.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!reads->letGo && !abandoned && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (abandoned) {
            const QMutexLocker hold(&reads->lock);
            reads->abandoned << address;
        }
        ReadAhead::Page page;
        page.location = address.toUtf8();
        return page;
    };
}

// The reads still running end before the next row begins, also when a row
// fails half way.
class EndEveryRead {
public:
    EndEveryRead(ReadAhead &ahead, Reads &reads) : m_ahead(ahead), m_reads(reads) { }
    ~EndEveryRead()
    {
        m_ahead.clear();
        m_reads.letGo = true;
        QThreadPool::globalInstance()->waitForDone(20000);
    }
    EndEveryRead(const EndEveryRead &) = delete;
    EndEveryRead &operator=(const EndEveryRead &) = delete;

private:
    ReadAhead &m_ahead;
    Reads &m_reads;
};

} // namespace

class TestReadAhead : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void claims_data();
    void claims();
    void takeClaimedGivesTheReadsPage();
    void readyComesOnTheCallersThread();
};

void TestReadAhead::initTestCase()
{
    // Every read of the widest row runs at once.
    QThreadPool::globalInstance()->setMaxThreadCount(
        std::max(QThreadPool::globalInstance()->maxThreadCount(), 16));
}

// steps: "claim ADDRESS" or "set ADDRESS..." (setAddresses with those), in
// order; claims: one letter a claim, y when it claimed; started and
// abandoned: every read begun, and every read given up while it ran, sorted;
// taken: the page of the read claimed at the end, once the reads are let go
// (empty: none is claimed).
void TestReadAhead::claims_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<int>("window");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("claims");
    QTest::addColumn<QStringList>("started");
    QTest::addColumn<QStringList>("abandoned");
    QTest::addColumn<QString>("taken");

    const QStringList six{"a", "b", "c", "d", "e", "f"};
    QTest::newRow("no more than the window is read")
        << six << 2 << QStringList{} << QString() << QStringList{"a", "b"} << QStringList{}
        << QString();
    QTest::newRow("a window below one reads one")
        << six << 0 << QStringList{} << QString() << QStringList{"a"} << QStringList{} << QString();
    QTest::newRow("the first claimed keeps its read, one more starts behind")
        << six << 2 << QStringList{"claim a"} << "y" << QStringList{"a", "b", "c"} << QStringList{}
        << "a";
    QTest::newRow("a claim gives up the reads before it, starts the window behind it")
        << six << 2 << QStringList{"claim c"} << "y" << QStringList{"a", "b", "c", "d", "e"}
        << QStringList{"a", "b"} << "c";
    QTest::newRow("a claim past the window starts its own read")
        << six << 1 << QStringList{"claim e"} << "y" << QStringList{"a", "e", "f"}
        << QStringList{"a"} << "e";
    QTest::newRow("the next claim gives up the one claimed before")
        << six << 2 << QStringList{"claim a", "claim b"} << "yy" << QStringList{"a", "b", "c", "d"}
        << QStringList{"a"} << "b";
    QTest::newRow("an address not given is no claim and drops nothing ahead")
        << six << 2 << QStringList{"claim x", "claim b"} << "ny" << QStringList{"a", "b", "c", "d"}
        << QStringList{"a"} << "b";
    QTest::newRow("an address left behind is no claim")
        << six << 2 << QStringList{"claim c", "claim a"} << "yn"
        << QStringList{"a", "b", "c", "d", "e"} << QStringList{"a", "b", "c"} << QString();
    QTest::newRow("an address given twice is claimed in order")
        << QStringList{"a", "b", "a", "c"} << 1 << QStringList{"claim a", "claim a", "claim a"}
        << "yyn" << QStringList{"a", "a", "b", "c"} << QStringList{"a", "a", "b"} << QString();
    QTest::newRow("new addresses keep the claimed read and give up the rest")
        << QStringList{"a", "b", "c"} << 2 << QStringList{"claim a", "set x y z"} << "y"
        << QStringList{"a", "b", "c", "x", "y"} << QStringList{"b", "c"} << "a";
    QTest::newRow("the new addresses are the ones claimed")
        << QStringList{"a", "b"} << 1 << QStringList{"set x y", "claim b", "claim y"} << "ny"
        << QStringList{"a", "x", "y"} << QStringList{"a", "x"} << "y";
}

void TestReadAhead::claims()
{
    QFETCH(QStringList, addresses);
    QFETCH(int, window);
    QFETCH(QStringList, steps);
    QFETCH(QString, claims);
    QFETCH(QStringList, started);
    QFETCH(QStringList, abandoned);
    QFETCH(QString, taken);

    const auto reads = std::make_shared<Reads>();
    ReadAhead ahead([] {}, window);
    const EndEveryRead end(ahead, *reads);
    ahead.setAddresses(addresses, readInto(reads));
    QString claimed;
    for (const QString &step : std::as_const(steps)) {
        QStringList words = step.split(u' ');
        const QString verb = words.takeFirst();
        if (verb == QLatin1String("claim"))
            claimed += ahead.claim(words.first()) ? u'y' : u'n';
        else
            ahead.setAddresses(words, readInto(reads));
    }
    QCOMPARE(claimed, claims);
    // Once as many reads as the row expects have begun (or been given up), a
    // read begun or given up besides would show within a moment.
    QTRY_VERIFY_WITH_TIMEOUT(reads->startedSorted().size() >= started.size(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(reads->abandonedSorted().size() >= abandoned.size(), 10000);
    QTest::qWait(50);
    QCOMPARE(reads->startedSorted(), started);
    QCOMPARE(reads->abandonedSorted(), abandoned);

    QCOMPARE(ahead.claimed(), !taken.isEmpty());
    reads->letGo = true;
    if (!taken.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(ahead.claimedReady(), 10000);
        const std::optional<ReadAhead::Page> page = ahead.takeClaimed();
        QVERIFY(page);
        QCOMPARE(page->location, taken.toUtf8());
    }
}

void TestReadAhead::takeClaimedGivesTheReadsPage()
{
    const auto reads = std::make_shared<Reads>();
    ReadAhead ahead([] {}, 2);
    const EndEveryRead end(ahead, *reads);
    ahead.setAddresses({"a", "b", "c"}, readInto(reads));
    QVERIFY(!ahead.takeClaimed()); // nothing claimed yet
    QVERIFY(ahead.claim("b"));
    QVERIFY(!ahead.claimedReady()); // its read still runs
    QVERIFY(!ahead.takeClaimed());
    QVERIFY(ahead.claimed());
    reads->letGo = true;
    QTRY_VERIFY_WITH_TIMEOUT(ahead.claimedReady(), 10000);
    const std::optional<ReadAhead::Page> page = ahead.takeClaimed();
    QVERIFY(page);
    QCOMPARE(page->location, QByteArray("b"));
    // Taken once: nothing is claimed after.
    QVERIFY(!ahead.claimed());
    QVERIFY(!ahead.claimedReady());
    QVERIFY(!ahead.takeClaimed());

    // A dropped claim gives nothing.
    QVERIFY(ahead.claim("c"));
    ahead.dropClaimed();
    QVERIFY(!ahead.claimed());
    QVERIFY(!ahead.takeClaimed());
}

void TestReadAhead::readyComesOnTheCallersThread()
{
    const auto reads = std::make_shared<Reads>();
    reads->letGo = true;
    QMutex lock;
    QList<QThread *> readyThreads;
    ReadAhead ahead(
        [&] {
            const QMutexLocker hold(&lock);
            readyThreads << QThread::currentThread();
        },
        2);
    const EndEveryRead end(ahead, *reads);
    ahead.setAddresses({"a", "b"}, readInto(reads));
    QVERIFY(ahead.claim("a"));
    const auto readyCount = [&] {
        const QMutexLocker hold(&lock);
        return readyThreads.size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(readyCount(), 2, 10000);
    {
        const QMutexLocker hold(&lock);
        for (QThread *thread : std::as_const(readyThreads))
            QCOMPARE(thread, QThread::currentThread());
    }
    {
        const QMutexLocker hold(&reads->lock);
        QCOMPARE(reads->threads.size(), 2);
        for (QThread *thread : std::as_const(reads->threads))
            QVERIFY2(thread != QThread::currentThread(), "a read ran on the caller's thread");
    }
    QVERIFY(ahead.claimedReady());
}

QTEST_GUILESS_MAIN(TestReadAhead)
#include "test_readahead.moc"
