#include "journal/textcompare.h"
#include "match/plainfinder.h"
#include "search/commentpagetest.h"
#include "search/patternpagetest.h"
#include "search/plainpagetest.h"

#include <QTest>

#include <memory>
#include <thread>
#include <vector>

using tobrin::MatchLimits;
using tobrin::PageTest;
using tobrin::PageVerdict;

namespace {

enum class Kind { Plain, PlainNoReport, Pattern };
// The limits a page is tested under: time enough, a budget already spent, or
// a stop already asked.
enum class Limits { Ample, Spent, Stopped };

std::unique_ptr<PageTest> makeTest(Kind kind, const QString &search)
{
    if (kind == Kind::Pattern)
        return std::make_unique<tobrin::PatternPageTest>(search);
    return std::make_unique<tobrin::PlainPageTest>(search, kind == Kind::Plain);
}

MatchLimits makeLimits(Limits limits)
{
    switch (limits) {
    case Limits::Spent:
        return {QDeadlineTimer(0), {}};
    case Limits::Stopped:
        return {QDeadlineTimer(QDeadlineTimer::Forever), [] { return true; }};
    case Limits::Ample:
        break;
    }
    return {QDeadlineTimer(60000), {}};
}

const QString kChips = QStringLiteral("we talked about Intel chips for an hour at home");

// A long search string over text that nearly matches it everywhere: its
// length in work at every place, so the search is still looking when the
// limits are first looked at.
QString costlyNeedle()
{
    return u'b' + QString(599, u'a');
}
QString nearlyEverywhere(bool withOne)
{
    const QString needle = costlyNeedle();
    const QString rest(4 * tobrin::PlainFinder::pieceSpan(needle.size()), u'a');
    return withOne ? u'x' + needle + rest : rest;
}

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Limits)

class TestPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void verdicts_data();
    void verdicts();
    void patternTestStaysFirstMatchAfterASnippet();
    void patternTestServesManyThreadsAtOnce();
    void commentPageOwnPart_data();
    void commentPageOwnPart();
};

void TestPageTest::verdicts_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<Limits>("limits");
    QTest::addColumn<bool>("hit");
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<QString>("gaveUp");
    QTest::addColumn<bool>("stopped");

    // Marked as the page writes it, whatever the case typed.
    const QString chipsPlain = QStringLiteral("...  talked about <b>Intel</b> chips for an  ... ");
    const QString chipsPattern
        = QStringLiteral("... we talked about <b>Intel</b> chips for an  ... ");
    const QString gaveUp = tobrin::gaveUpReason();

    QTest::newRow("plain hit, case ignored, marked as the page writes it")
        << Kind::Plain << kChips << "intel" << Limits::Ample << true << chipsPlain << "" << false;
    QTest::newRow("plain miss") << Kind::Plain << kChips << "amd" << Limits::Ample << false << ""
                                << "" << false;
    QTest::newRow("plain hit without a report: no snippet")
        << Kind::PlainNoReport << kChips << "intel" << Limits::Ample << true << ""
        << "" << false;
    QTest::newRow("plain, empty page: no hit even for an empty string")
        << Kind::Plain << ""
        << "" << Limits::Ample << false << ""
        << "" << false;
    QTest::newRow("plain, empty string on a page: a hit with no excerpt")
        << Kind::Plain << kChips << "" << Limits::Ample << true << "... "
        << "" << false;
    QTest::newRow("plain, budget spent on a short page: its first hits still found")
        << Kind::Plain << kChips << "intel" << Limits::Spent << true << chipsPlain << "" << false;
    QTest::newRow("plain, budget spent on a costly search: gave up, no hit")
        << Kind::Plain << nearlyEverywhere(true) << costlyNeedle() << Limits::Spent << false << ""
        << gaveUp << false;
    QTest::newRow("plain, stopped while searching")
        << Kind::Plain << nearlyEverywhere(false) << costlyNeedle() << Limits::Stopped << false
        << ""
        << "the search was stopped" << true;
    QTest::newRow("plain, stopped while its snippet is made: no hit")
        << Kind::Plain << nearlyEverywhere(true) << costlyNeedle() << Limits::Stopped << false << ""
        << "the snippet was stopped" << true;
    QTest::newRow("pattern hit, case ignored, marked as found")
        << Kind::Pattern << kChips << "INT?EL\\b" << Limits::Ample << true << chipsPattern << ""
        << false;
    QTest::newRow("pattern miss") << Kind::Pattern << kChips << "\\bchip\\b" << Limits::Ample
                                  << false << ""
                                  << "" << false;
    QTest::newRow("pattern, budget spent: gave up, no hit")
        << Kind::Pattern << kChips << "intel" << Limits::Spent << false << "" << gaveUp << false;
    QTest::newRow("pattern, stopped")
        << Kind::Pattern << kChips << "intel" << Limits::Stopped << false << ""
        << "the match was stopped" << true;
}

void TestPageTest::verdicts()
{
    QFETCH(Kind, kind);
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(Limits, limits);

    const PageVerdict v = makeTest(kind, search)->test(text, makeLimits(limits));
    QTEST(v.hit, "hit");
    QTEST(v.stopped, "stopped");
    QFETCH(QString, gaveUp);
    COMPARE_TEXT(v.gaveUp, gaveUp, "reason");
    // A page that is no hit has no snippet worth anything; only a hit's is read.
    if (v.hit) {
        QFETCH(QString, snippet);
        COMPARE_TEXT(v.snippet, snippet, "snippet");
    }
}

void TestPageTest::patternTestStaysFirstMatchAfterASnippet()
{
    // The run's one matcher walks every match for a hit's snippet; the pages
    // after it are still tested for a first match alone, and their snippets
    // hold their own matches only.
    tobrin::PatternPageTest test(QStringLiteral("e\\d"));
    QString why;
    QVERIFY(test.isValid(&why));
    const PageVerdict first = test.test(QStringLiteral("e1 e2 e3"), makeLimits(Limits::Ample));
    QVERIFY(first.hit);
    COMPARE_TEXT(first.snippet,
                 QStringLiteral("... <b>e1</b> e2 e3 ... e1 <b>e2</b> e3 ... "
                                "e1 e2 <b>e3</b> ... "),
                 "first snippet");
    const PageVerdict second = test.test(QStringLiteral("x E9"), makeLimits(Limits::Ample));
    QVERIFY(second.hit);
    COMPARE_TEXT(second.snippet, QStringLiteral("... x <b>E9</b> ... "), "second snippet");
    const PageVerdict miss = test.test(QStringLiteral("e e"), makeLimits(Limits::Ample));
    QVERIFY(!miss.hit);

    tobrin::PatternPageTest bad(QStringLiteral("(e"));
    QVERIFY(!bad.isValid(&why));
    QVERIFY2(why.startsWith(QLatin1String("the pattern is not valid")), qPrintable(why));
}

void TestPageTest::patternTestServesManyThreadsAtOnce()
{
    // The posts read ahead are tested where they were built, several at once,
    // with the run's one test: each verdict and snippet is that page's own,
    // as it is when the page is tested alone.
    tobrin::PatternPageTest test(QStringLiteral("e(\\d+)x"));
    QStringList pages;
    for (int i = 0; i < 48; ++i) {
        // Long enough that the walks of different pages overlap in time.
        QString page = QStringLiteral("page %1 ").arg(i).repeated(400);
        if (i % 3 != 0)
            page += QStringLiteral(" e%1x and E%2X ").arg(i).arg(i * 7).repeated(i % 5 + 1);
        pages << page;
    }
    QList<PageVerdict> alone;
    for (const QString &page : std::as_const(pages))
        alone << test.test(page, makeLimits(Limits::Ample));

    constexpr int kThreads = 8;
    std::vector<QStringList> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                for (qsizetype i = 0; i < pages.size(); ++i) {
                    // Each thread goes through the pages in its own order.
                    const qsizetype at = (i * (t + 1) + round) % pages.size();
                    const PageVerdict v = test.test(pages[at], makeLimits(Limits::Ample));
                    if (v.hit != alone[at].hit || v.snippet != alone[at].snippet
                        || v.further != alone[at].further || !v.gaveUp.isEmpty())
                        mismatches[t] << QStringLiteral("page %1").arg(at);
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        QVERIFY2(mismatches[t].isEmpty(), qPrintable(mismatches[t].join(", ")));
    // The pages alone hit as they were written to.
    QCOMPARE(std::count_if(alone.begin(), alone.end(), [](const PageVerdict &v) { return v.hit; }),
             32);
}

void TestPageTest::commentPageOwnPart_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("post");
    QTest::addColumn<QString>("own");
    const QString frame = QStringLiteral("Journal\nThe post about a kestrel.\n");
    const QString footer = QStringLiteral("\nAbout the site\n");
    QTest::newRow("the post repeated, other comments")
        << frame + "26. Bob: hello\n27. Ann: a kestrel too" + footer
        << frame + "1. Eve: first\n2. Dan: second" + footer
        << QStringLiteral("26. Bob: hello\n27. Ann: a kestrel too");
    // "kestrel" and "kestrels" part inside the word: the page's line is read
    // whole, so its word is not lost to the common start.
    QTest::newRow("parted inside a word")
        << frame + "3. Ann: kestrel" + footer << frame + "1. Ann: kestrels" + footer
        << QStringLiteral("3. Ann: kestrel");
    QTest::newRow("nothing in common")
        << QStringLiteral("a\nb") << QStringLiteral("c\nd") << QStringLiteral("a\nb");
    QTest::newRow("the same page") << frame << frame << QString();
    QTest::newRow("the post cut on the comment page")
        << QStringLiteral("Journal\nThe post (more)\n26. Bob") << frame
        << QStringLiteral("The post (more)\n26. Bob");
}

void TestPageTest::commentPageOwnPart()
{
    QFETCH(QString, page);
    QFETCH(QString, post);
    QFETCH(QString, own);
    QCOMPARE(tobrin::CommentPageTest::ownPart(page, post).toString(), own);
    // The test sees only that part: an occurrence in the repeated post is
    // the post page's.
    tobrin::CommentPageTest test(
        std::make_shared<tobrin::PlainPageTest>(QStringLiteral("kestrel"), false), post);
    QCOMPARE(test.test(page, {}).hit, own.contains(QStringLiteral("kestrel")));
}

QTEST_GUILESS_MAIN(TestPageTest)
#include "test_pagetest.moc"
