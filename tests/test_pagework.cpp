// The page work under the browser: what it keeps in the cache, what it gives
// back from there, which kept chains are fit to reuse with no request, and
// where the page's check runs and when it is told to end.
#include "web/answerrules.h"
#include "web/pagework.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tobrin;

namespace {

constexpr qint64 kMaxBytes = 1 << 20;

const QByteArray kHtml = "text/html; charset=utf-8";
const QByteArray kPage = "<html><head><title>Kept</title></head><body><p>the old lamp</p></body>";
const QString kPageText = QStringLiteral("the old lamp");
// LiveJournal's notice in place of a page.
const QByteArray kNotice
    = "<html><head><title>Adult Content</title></head><body><div>"
      "<table><tr><td><h1>14</h1></td><td><h1>Adult Content Notice</h1></td></tr></table>"
      "<form method='post' action='https://www.example.com/misc/adult_concepts.bml'>"
      "<input type='hidden' name='ret' value='https://nick.example.com/1.html'>"
      "<input type='submit' name='adult_check' value='Yes, I am at least 14 years old.'>"
      "</form></div></body></html>";

QUrl at(const QString &address)
{
    return QUrl(address.startsWith(u'/') ? QStringLiteral("https://nick.example.com") + address
                                         : address);
}

// A test that says what it was given and when it was told to end: a hit is
// the page's text holding "lamp". Held, it waits (bounded) for the stop.
class RecordingTest : public PageTest {
public:
    PageVerdict test(const QString &pageText, const MatchLimits &limits) override
    {
        {
            const QMutexLocker hold(&m_lock);
            ++m_calls;
            m_text = pageText;
            m_deadlineForever = limits.deadline.isForever();
            m_remainingMs = limits.deadline.remainingTime();
        }
        m_entered = true;
        if (m_hold) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!(limits.stopRequested && limits.stopRequested())
                   && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_sawStop = limits.stopRequested && limits.stopRequested();
        PageVerdict verdict;
        verdict.hit = pageText.contains(QLatin1String("lamp"));
        verdict.stopped = m_sawStop;
        return verdict;
    }

    int calls()
    {
        const QMutexLocker hold(&m_lock);
        return m_calls;
    }
    QString text()
    {
        const QMutexLocker hold(&m_lock);
        return m_text;
    }

    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_sawStop{false};
    bool m_deadlineForever = false;
    qint64 m_remainingMs = 0;

private:
    QMutex m_lock;
    int m_calls = 0;
    QString m_text;
};

// "FROM STATUS LOCATION" as a hop.
RedirectHop hopOf(const QString &line)
{
    const QStringList words = line.split(u' ');
    return {at(words.at(0)), words.at(1).toInt(), words.at(2).toUtf8()};
}

// What a load gives, in one line: "page: TEXT", "redirect STATUS LOCATION",
// "failed: REASON".
QString said(const PageOutcome &outcome)
{
    if (outcome.redirectStatus != 0)
        return QStringLiteral("redirect %1 %2")
            .arg(outcome.redirectStatus)
            .arg(QString::fromUtf8(outcome.location));
    if (!outcome.document.loaded())
        return QStringLiteral("failed: ") + outcome.document.failure;
    return QStringLiteral("page: ") + outcome.document.body.innerText.trimmed();
}

} // namespace

class TestPageWork : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storeAndBuildKeepsThePageAndItsHops_data();
    void storeAndBuildKeepsThePageAndItsHops();
    void loadCached_data();
    void loadCached();
    void reusable_data();
    void reusable();
    void check_data();
    void check();
    void checkToldToEndOnceAbandoned();
    void abandonedBeforeTheBuildBuildsNothing();
};

void TestPageWork::storeAndBuildKeepsThePageAndItsHops_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("kept") << true;
    QTest::newRow("not kept") << false;
}

void TestPageWork::storeAndBuildKeepsThePageAndItsHops()
{
    QFETCH(bool, keep);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PageWork work(dir.path());
    const std::atomic<bool> abandoned{false};
    const PageOutcome built = work.storeAndBuild(
        at("/3.html"),
        {hopOf("/1.html 301 /2.html"), hopOf("/2.html 302 https://nick.example.com/3.html")}, keep,
        false, 200, kHtml, kPage, PageDocument::Parts::Both, {}, abandoned);
    // Kept or not, the page is built.
    QCOMPARE(said(built), QStringLiteral("page: ") + kPageText);
    QCOMPARE(built.document.address, at("/3.html"));
    QCOMPARE(built.document.title, QStringLiteral("Kept"));

    const auto cached = [&](const QString &address) {
        return said(
            work.loadCached(at(address), kMaxBytes, PageDocument::Parts::Both, {}, abandoned));
    };
    const QString missing = QStringLiteral("failed: not in the offline cache");
    QCOMPARE(cached("/1.html"), keep ? QStringLiteral("redirect 301 /2.html") : missing);
    QCOMPARE(cached("/2.html"),
             keep ? QStringLiteral("redirect 302 https://nick.example.com/3.html") : missing);
    QCOMPARE(cached("/3.html"), keep ? QStringLiteral("page: ") + kPageText : missing);
    QCOMPARE(work.keptPage(at("/3.html"), kMaxBytes).has_value(), keep);
}

// kept: the page's type and body ("-" keeps nothing); maxBytes: the bound the
// load gives; expected: what loadCached says.
void TestPageWork::loadCached_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("a page kept") << kHtml << kPage << kMaxBytes
                                 << QStringLiteral("page: ") + kPageText;
    QTest::newRow("nothing kept") << QByteArray("-") << QByteArray() << kMaxBytes
                                  << QStringLiteral("failed: not in the offline cache");
    QTest::newRow("larger than the load's bound")
        << kHtml << kPage << qint64(16) << QStringLiteral("failed: ") + answers::pageTooLarge(16);
    QString refused;
    QVERIFY(!answers::typeAllowed("image/png", "\x89PNG\r\n\x1a\n", true, &refused));
    QTest::newRow("a type a page may not be")
        << QByteArray("image/png") << QByteArray("\x89PNG\r\n\x1a\n....") << kMaxBytes
        << QStringLiteral("failed: ") + refused;
}

void TestPageWork::loadCached()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PageWork work(dir.path());
    const std::atomic<bool> abandoned{false};
    if (type != "-")
        work.storeAndBuild(at("/1.html"), {}, true, false, 200, type, body,
                           PageDocument::Parts::Both, {}, abandoned);
    QCOMPARE(
        said(work.loadCached(at("/1.html"), maxBytes, PageDocument::Parts::Both, {}, abandoned)),
        expected);
}

// hops: the redirects kept ("FROM STATUS LOCATION"), with page kept at
// pageAt as pageKind says: "plain", "notice" (the notice in its place) or
// "behind" (kept as reached by confirming a notice). expected: the reused
// page's text and address, or empty when reusable gives nothing.
void TestPageWork::reusable_data()
{
    QTest::addColumn<QStringList>("hops");
    QTest::addColumn<QString>("pageAt");
    QTest::addColumn<QString>("pageKind");
    QTest::addColumn<int>("maxRedirects");
    QTest::addColumn<QStringList>("redirectHosts");
    QTest::addColumn<QString>("expected");

    const QString service = QStringLiteral("https://www.example.com/");
    const QString journal = QStringLiteral("https://nick.example.com/");
    const QString reused = kPageText + QStringLiteral(" at ");
    QTest::newRow("a page kept") << QStringList{} << "/1.html"
                                 << "plain" << 10 << QStringList{} << reused + journal + "1.html";
    QTest::newRow("the kept chain to its page")
        << QStringList{"/1.html 301 /2.html", "/2.html 302 3.html"} << "/3.html"
        << "plain" << 10 << QStringList{} << reused + journal + "3.html";
    QTest::newRow("a hop to a redirect host")
        << QStringList{"/1.html 302 https://www.example.com/p"} << "https://www.example.com/p"
        << "plain" << 10 << QStringList{journal, service} << reused + service + "p";
    QTest::newRow("a hop off the redirect hosts")
        << QStringList{"/1.html 302 https://www.example.com/p"} << "https://www.example.com/p"
        << "plain" << 10 << QStringList{journal} << QString();
    QTest::newRow("as many hops as the load follows")
        << QStringList{"/1.html 301 /2.html", "/2.html 301 /3.html"} << "/3.html"
        << "plain" << 2 << QStringList{} << reused + journal + "3.html";
    QTest::newRow("more hops than the load follows")
        << QStringList{"/1.html 301 /2.html", "/2.html 301 /3.html"} << "/3.html"
        << "plain" << 1 << QStringList{} << QString();
    QTest::newRow("a chain that goes round")
        << QStringList{"/1.html 301 /2.html", "/2.html 301 /1.html"} << "/9.html"
        << "plain" << 10 << QStringList{} << QString();
    QTest::newRow("a chain to a page not kept") << QStringList{"/1.html 301 /2.html"} << "/9.html"
                                                << "plain" << 10 << QStringList{} << QString();
    QTest::newRow("a notice page") << QStringList{} << "/1.html"
                                   << "notice" << 10 << QStringList{} << QString();
    QTest::newRow("a chain to a notice") << QStringList{"/1.html 301 /2.html"} << "/2.html"
                                         << "notice" << 10 << QStringList{} << QString();
    QTest::newRow("a page kept behind a notice") << QStringList{} << "/1.html"
                                                 << "behind" << 10 << QStringList{} << QString();
}

void TestPageWork::reusable()
{
    QFETCH(QStringList, hops);
    QFETCH(QString, pageAt);
    QFETCH(QString, pageKind);
    QFETCH(int, maxRedirects);
    QFETCH(QStringList, redirectHosts);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PageWork work(dir.path());
    const std::atomic<bool> abandoned{false};
    QList<RedirectHop> kept;
    for (const QString &hop : std::as_const(hops))
        kept << hopOf(hop);
    const bool notice = pageKind == QLatin1String("notice");
    const PageOutcome built = work.storeAndBuild(
        at(pageAt), kept, true, pageKind == QLatin1String("behind"), 200, kHtml,
        notice ? kNotice : kPage, PageDocument::Parts::Both, {}, abandoned);
    // The row's notice is one.
    QCOMPARE(built.document.notice.kind == AdultNotice::Kind::Form, notice);

    QList<QUrl> hosts;
    for (const QString &host : std::as_const(redirectHosts))
        hosts << QUrl(host);
    const auto test = std::make_shared<RecordingTest>();
    const std::optional<PageOutcome> reuse
        = work.reusable(at("/1.html"), kMaxBytes, maxRedirects, hosts, PageDocument::Parts::Both,
                        {test, 5000}, abandoned);
    QString got;
    if (reuse)
        got = reuse->document.body.innerText.trimmed() + QStringLiteral(" at ")
            + reuse->document.address.toString();
    QCOMPARE(got, expected);
    if (reuse) {
        // The page reused comes with the check's verdict on it.
        QVERIFY(reuse->verdict);
        QVERIFY(reuse->verdict->hit);
        QCOMPARE(test->calls(), 1);
    }
}

// how: the call that builds the page: "store" (storeAndBuild of body),
// "cached" (loadCached of body kept), "missing" (loadCached of nothing kept),
// "too large" (loadCached past its bound). calls: how often the check ran;
// verdict: "hit", "miss" or "none".
void TestPageWork::check_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("calls");
    QTest::addColumn<QString>("verdict");

    const QByteArray miss = "<html><body><p>nothing here</p></body>";
    QTest::newRow("a page from the network, a hit") << "store" << kPage << 1 << "hit";
    QTest::newRow("a page from the network, a miss") << "store" << miss << 1 << "miss";
    QTest::newRow("a page from the cache, a hit") << "cached" << kPage << 1 << "hit";
    QTest::newRow("a page from the cache, a miss") << "cached" << miss << 1 << "miss";
    QTest::newRow("a notice from the network") << "store" << kNotice << 0 << "none";
    QTest::newRow("a notice from the cache") << "cached" << kNotice << 0 << "none";
    QTest::newRow("a page not kept") << "missing" << kPage << 0 << "none";
    QTest::newRow("a page past the load's bound") << "too large" << kPage << 0 << "none";
}

void TestPageWork::check()
{
    QFETCH(QString, how);
    QFETCH(QByteArray, body);
    QFETCH(int, calls);
    QFETCH(QString, verdict);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PageWork work(dir.path());
    const std::atomic<bool> abandoned{false};
    const auto test = std::make_shared<RecordingTest>();
    const PageCheck pageCheck{test, 5000};
    PageOutcome outcome;
    if (how == QLatin1String("store")) {
        outcome = work.storeAndBuild(at("/1.html"), {}, false, false, 200, kHtml, body,
                                     PageDocument::Parts::Both, pageCheck, abandoned);
    } else {
        if (how != QLatin1String("missing"))
            work.storeAndBuild(at("/1.html"), {}, true, false, 200, kHtml, body,
                               PageDocument::Parts::Both, {}, abandoned);
        QCOMPARE(test->calls(), 0);
        outcome = work.loadCached(at("/1.html"), how == QLatin1String("too large") ? 16 : kMaxBytes,
                                  PageDocument::Parts::Both, pageCheck, abandoned);
    }
    QCOMPARE(test->calls(), calls);
    const QString got = !outcome.verdict ? QStringLiteral("none")
        : outcome.verdict->hit           ? QStringLiteral("hit")
                                         : QStringLiteral("miss");
    QCOMPARE(got, verdict);
    if (calls > 0) {
        // The check reads the page's visible text, within the budget given.
        QCOMPARE(test->text().trimmed(), outcome.document.body.innerText.trimmed());
        QVERIFY(!test->m_deadlineForever);
        QVERIFY(test->m_remainingMs > 0 && test->m_remainingMs <= 5000);
    }
}

void TestPageWork::checkToldToEndOnceAbandoned()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PageWork work(dir.path());
    std::atomic<bool> abandoned{false};
    const auto test = std::make_shared<RecordingTest>();
    test->m_hold = true;
    PageOutcome outcome;
    std::thread job([&] {
        outcome = work.storeAndBuild(at("/1.html"), {}, false, false, 200, kHtml, kPage,
                                     PageDocument::Parts::Both, {test, 60000}, abandoned);
    });
    QTRY_VERIFY_WITH_TIMEOUT(test->m_entered, 10000);
    // Not told before the job is given up.
    QTest::qWait(20);
    QVERIFY(!test->m_sawStop);
    abandoned = true;
    job.join();
    QVERIFY2(test->m_sawStop, "the check was not told to end");
    QCOMPARE(test->calls(), 1);
}

void TestPageWork::abandonedBeforeTheBuildBuildsNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PageWork work(dir.path());
    const std::atomic<bool> abandoned{true};
    const auto test = std::make_shared<RecordingTest>();
    const PageOutcome outcome
        = work.storeAndBuild(at("/1.html"), {}, true, false, 200, kHtml, kPage,
                             PageDocument::Parts::Both, {test, 5000}, abandoned);
    QCOMPARE(outcome.document.body.innerText, QString());
    QVERIFY(!outcome.verdict);
    QCOMPARE(test->calls(), 0);
    QVERIFY(!work.reusable(at("/1.html"), kMaxBytes, 10, {}, PageDocument::Parts::Both,
                           {test, 5000}, abandoned));
    QCOMPARE(test->calls(), 0);
}

QTEST_GUILESS_MAIN(TestPageWork)
#include "test_pagework.moc"
