// The report as the run's events write it: which event writes which blocks,
// what leaves the report unfinished, and a block that could not be written.
#include "journal/textcompare.h"
#include "search/reportlistener.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#ifndef TOBRIN_FIXTURE_DIR
#error "TOBRIN_FIXTURE_DIR must point at tests/journal"
#endif

using namespace tobrin;

namespace {

const QString kHelp = QStringLiteral("https://tobrin.example/help/");
const QString kService = QStringLiteral("https://www.livejournal.com/");
const QString kName = QStringLiteral("results.tmp.ink_reader.2005.01-02.htm");
const QString kLink1 = QStringLiteral("http://journal.example/~ink_reader/101.html");
const QString kLink2
    = QStringLiteral("http://journal.example/~ink_reader/202.html?thread=5&mode=reply#t5");

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<cannot read " + QFile::encodeName(path) + ">";
    return file.readAll();
}

// The run of the report tests' expected reports, as the run tells it.
RunStarted started(SearchMode mode, const QString &search)
{
    RunStarted e;
    e.request.nick = QStringLiteral("ink_reader");
    e.request.year = QStringLiteral("2005");
    e.request.fromMonth = QStringLiteral("01");
    e.request.toMonth = QStringLiteral("02");
    e.request.searchString = search;
    e.request.mode = mode;
    e.settings.helpPageAddress = kHelp;
    e.settings.journalServiceAddress = kService;
    e.yearAddress = QStringLiteral("http://journal.example/~ink_reader/2005/");
    return e;
}

Hit hitAt(const QString &address, qint64 number, const QString &snippet)
{
    Hit e;
    e.address = address;
    e.hitNumber = number;
    e.snippet = snippet;
    return e;
}

RunFinished finishedWith(qint64 hits, qint64 scanned)
{
    RunFinished e;
    e.counts.hits = hits;
    e.counts.scanned = scanned;
    return e;
}

} // namespace

class TestReportListener : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void writesTheExpectedReport_data();
    void writesTheExpectedReport();
    void events_data();
    void events();
    void reportThatCannotBeMade();
};

void TestReportListener::initTestCase()
{
    QVERIFY2(QStringEncoder("windows-1251").isValid(), "Qt lacks the windows-1251 encoder");
}

void TestReportListener::writesTheExpectedReport_data()
{
    QTest::addColumn<bool>("pattern");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("second"); // the second hit's snippet
    QTest::addColumn<QString>("expectedFile");

    QTest::newRow("plain") << false << QStringLiteral("lamp")
                           << QStringLiteral("...  a <b>lamp</b> by the river  ... ")
                           << QStringLiteral("sink-plain.cp1251.htm");
    QTest::newRow("pattern") << true << QStringLiteral("lamp|lantern")
                             << QStringLiteral("...  a <b>lantern</b> by the river  ... ")
                             << QStringLiteral("sink-pattern.cp1251.htm");
}

void TestReportListener::writesTheExpectedReport()
{
    QFETCH(bool, pattern);
    QFETCH(QString, search);
    QFETCH(QString, second);
    QFETCH(QString, expectedFile);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString dir = QDir::cleanPath(work.path());
    QVERIFY2(QStringView(dir).toLatin1() == dir.toUtf8(),
             "the temporary folder is not plain ASCII");

    ReportListener report(dir + u'/');
    report.runStarted(started(pattern ? SearchMode::Pattern : SearchMode::Plain, search));
    // Nothing is written before the walk starts.
    QVERIFY(!QFile::exists(work.filePath(kName)));
    report.walkStarted({2});
    QCOMPARE(report.fileName(), work.filePath(kName));
    report.hit(hitAt(kLink1, 1, QStringLiteral("...  the old <b>lamp</b> went back  ... ")));
    report.hit(hitAt(kLink2, 2, second));
    QCOMPARE(report.absolutePath(), QString()); // not finished yet
    report.runFinished(finishedWith(2, 7));
    QVERIFY2(!report.failed(), qPrintable(report.failure()));
    QCOMPARE(report.absolutePath(), work.filePath(kName));

    QByteArray expected = readBytes(QStringLiteral(TOBRIN_FIXTURE_DIR "/expected/") + expectedFile);
    expected.replace("@DIR@", dir.toUtf8());
    COMPARE_BYTES(readBytes(work.filePath(kName)), expected, "report");
}

// events: in order, "walk" (the walk starts), "hit" (the next hit), "finish",
// "stop" (the user's), "refused" (by the service), and "remove" (the test
// takes the report away). hits: the hit links the file holds; finished:
// whether it holds the summary and the run knows its finished path; failure:
// what failure() says, empty when nothing failed.
void TestReportListener::events_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("hits");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QString>("failure");

    const QString closed = QStringLiteral("the report is already closed");
    const QString removed = QStringLiteral("the file was removed after its last block was written");
    QTest::newRow("begin, hits, finish")
        << QStringList{"walk", "hit", "hit", "finish"} << 2 << true << QString();
    QTest::newRow("no hits") << QStringList{"walk", "finish"} << 0 << true << QString();
    QTest::newRow("stopped after a hit")
        << QStringList{"walk", "hit", "stop"} << 1 << false << QString();
    QTest::newRow("stopped: the run's end writes nothing more")
        << QStringList{"walk", "hit", "stop", "hit", "finish"} << 1 << false << closed;
    QTest::newRow("refused by the service after a hit")
        << QStringList{"walk", "hit", "refused"} << 1 << false << QString();
    QTest::newRow("refused: the run's end writes nothing more")
        << QStringList{"walk", "hit", "refused", "finish"} << 1 << false << closed;
    QTest::newRow("a hit that cannot be written is remembered")
        << QStringList{"walk", "remove", "hit"} << -1 << false << removed;
    QTest::newRow("a failure stays through the run's end")
        << QStringList{"walk", "hit", "remove", "hit", "finish"} << -1 << false << removed;
}

void TestReportListener::events()
{
    QFETCH(QStringList, events);
    QFETCH(int, hits); // -1: the file is gone
    QFETCH(bool, finished);
    QFETCH(QString, failure);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString path = work.filePath(QStringLiteral("report.htm"));
    ReportListener report(path);
    report.runStarted(started(SearchMode::Plain, QStringLiteral("lamp")));
    qint64 number = 0;
    for (const QString &event : std::as_const(events)) {
        if (event == QLatin1String("walk")) {
            report.walkStarted({2});
        } else if (event == QLatin1String("hit")) {
            ++number;
            report.hit(
                hitAt(QStringLiteral("http://journal.example/~ink_reader/%1.html").arg(number),
                      number, QStringLiteral("the <b>lamp</b> %1").arg(number)));
        } else if (event == QLatin1String("finish")) {
            report.runFinished(finishedWith(number, 5));
        } else if (event == QLatin1String("stop")) {
            report.runStopped({});
        } else if (event == QLatin1String("refused")) {
            report.serviceRefused({QStringLiteral("refused")});
        } else {
            QVERIFY(QFile::remove(path));
        }
    }

    QCOMPARE(report.failed(), !failure.isEmpty());
    QCOMPARE(report.failure(), failure);
    QCOMPARE(report.absolutePath(), finished ? path : QString());
    if (hits < 0) {
        QVERIFY(!QFile::exists(path));
        return;
    }
    const QByteArray written = readBytes(path);
    QCOMPARE(written.count("<a href=\"http://journal.example/~ink_reader/"), hits);
    QCOMPARE(written.contains("summary:"), finished);
}

void TestReportListener::reportThatCannotBeMade()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    ReportListener report(work.filePath(QStringLiteral("no such folder/report.htm")));
    report.runStarted(started(SearchMode::Plain, QStringLiteral("lamp")));
    QVERIFY(!report.failed());
    report.walkStarted({1});
    QVERIFY(report.failed());
    QVERIFY2(!report.failure().isEmpty(), "the file gave a reason");
    QVERIFY(!QFile::exists(report.fileName()));
}

QTEST_GUILESS_MAIN(TestReportListener)
#include "test_reportlistener.moc"
