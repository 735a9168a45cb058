// The search runs: the link rules, the month texts, the progress log, and
// whole runs against the fixture journal (real embedded browser, real HTTP)
// or a scripted browser where the exact moment of every busy poll matters.

#include "journal/caserows.h"
#include "journal/casesession.h"
#include "journal/isolatedhome.h"
#include "journal/journalserver.h"
#include "journal/runcase.h"
#include "journal/textcompare.h"
#include "platform/eventwait.h"
#include "platform/settingsstore.h"
#include "platform/workerjob.h"
#include "report/reportblocks.h"
#include "report/reportfile.h"
#include "search/linkrules.h"
#include "search/monthnumber.h"
#include "search/postlinks.h"
#include "search/progresslog.h"
#include "search/progresslogwriter.h"
#include "search/runevents.h"
#include "search/runhost.h"
#include "search/searchrun.h"
#include "search/yearrange.h"
#include "web/browser.h"
#include "web/cookiejar.h"
#include "web/embeddedbrowser.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

#include <QThreadPool>
#include <QTimer>
#include <algorithm>

#include <functional>
#include <optional>

using namespace tobrin;
using fixture::dotsToPlaceholder;
using fixture::readReport;

namespace {

// The help page handed to each run and also to the signature block of the expected reports. Both
// sides must use the same address. Names under .invalid are reserved and do not resolve.
const QString kHelp = QStringLiteral("http://help.invalid/tobrin/");

// ---------------------------------------------------------------------------
// A front end that records everything the run hands it.
class RecordingHost : public RunHost {
public:
    QString screen;     // the log as a front end would show it
    QStringList writes; // "=" + whole text for a replacement, "+" + piece for an append
    QStringList messages;
    QStringList opened;
    // The length of each wait in order. Tests read its size to place a click in a certain wait and
    // its values to check the pauses.
    QList<int> waits;
    // Answers cancelRequested(), the Cancel Search button. It stays set once a test sets it, as
    // nothing here clears it.
    bool cancel = false;
    // Answers stopDemanded(), the stronger request made by closing the window or by a second
    // interrupt.
    bool stop = false;
    bool realWait = true; // turn the event loop (real browser) or return at once
    // Empty means that the report opens. Any other text makes openReport fail with that text as
    // its reason.
    QString openFailure;  // what openReport answers
    int browsersCreated = 0;
    // Called at the end of each wait, after it was counted and after the event loop turned. In the
    // callback waits.size() is thus the number of the current wait, counted from 1.
    std::function<void(RecordingHost &)> onWait;
    // Left empty, the host creates the real embedded browser; set, it decides alone, and may
    // return null with a reason.
    std::function<std::unique_ptr<Browser>(QString *)> makeBrowser;

    // Rebuilds what a front end would show from the calls alone. Comparing screen with the log's
    // own text afterwards proves that no replacement or piece was lost on the way.
    void logReplaced(const QString &wholeLog) override
    {
        screen = wholeLog;
        writes.append(QLatin1Char('=') + wholeLog);
    }
    void logAppended(const QString &piece) override
    {
        screen += piece;
        writes.append(QLatin1Char('+') + piece);
    }
    // The order matters to the tests: the wait is recorded, then events run if real time is
    // wanted, then the callback sets its flags. A click made here is thus seen by the run as soon
    // as the wait returns.
    void wait(int msec) override
    {
        waits.append(msec);
        if (realWait)
            waitWithEvents(msec);
        if (onWait)
            onWait(*this);
    }
    bool cancelRequested() const override { return cancel; }
    bool stopDemanded() const override { return stop; }
    void showMessage(const QString &text) override { messages.append(text); }
    // The attempt is recorded before the answer is known, so opened also lists a report whose
    // opening failed.
    bool openReport(const QString &absolutePath, QString *error) override
    {
        opened.append(absolutePath);
        if (!openFailure.isEmpty() && error)
            *error = openFailure;
        return openFailure.isEmpty();
    }
    std::unique_ptr<Browser> createBrowser(const RunSettings &, QString *error) override
    {
        ++browsersCreated;
        if (makeBrowser)
            return makeBrowser(error);
        // The settings store is made anew here, so the browser works from what is stored at this
        // moment, including the offline value that setOffline() wrote.
        return createEmbeddedBrowser(SettingsStore());
    }
};

// ---------------------------------------------------------------------------
// A browser that plays a script: each address gives a page after a set number
// of busy polls. Every call is traced, so the order of calls can be checked.
struct ScriptedPage {
    // How many calls of Busy() answer true before the page is ready. With 0 the page is ready at
    // once and the run makes no poll wait for it.
    int busyPolls = 0;
    QStringList links;
    QString text;
    QString failure;
};

class ScriptedBrowser : public Browser {
public:
    ScriptedBrowser(QHash<QString, ScriptedPage> pages, QStringList *trace, bool offline = false)
        : m_pages(std::move(pages)), m_trace(trace), m_offline(offline)
    {
    }
    void setVisible(bool v) override
    {
        m_visible = v;
        m_trace->append(QStringLiteral("Visible=%1").arg(v));
    }
    bool Visible() const override { return m_visible; }
    void setSilent(bool s) override
    {
        m_silent = s;
        m_trace->append(QStringLiteral("Silent=%1").arg(s));
    }
    bool Silent() const override { return m_silent; }
    bool Offline() const override
    {
        m_trace->append(QStringLiteral("Offline"));
        return m_offline;
    }
    // The parts asked for are traced, and only they are given, as the
    // embedded browser builds only those; the request's test is run on the
    // page, as the embedded browser runs it where it builds the page.
    void Navigate(const LoadRequest &request) override
    {
        const QString &address = request.address;
        const PageDocument::Parts parts = request.parts;
        m_trace->append(QStringLiteral("Navigate ") + address
                        + (parts == PageDocument::Parts::Links      ? QStringLiteral(" (links)")
                               : parts == PageDocument::Parts::Text ? QStringLiteral(" (text)")
                                                                    : QString()));
        const ScriptedPage page
            = m_pages.value(address, ScriptedPage{0, {}, {}, QStringLiteral("no such page")});
        m_pollsLeft = page.busyPolls;
        m_result = LoadResult();
        PageDocument &doc = m_result.document;
        if (parts != PageDocument::Parts::Text) {
            for (const QString &href : page.links)
                doc.links.append(PageLink{href});
        }
        if (parts != PageDocument::Parts::Links)
            doc.body.innerText = page.text;
        doc.failure = page.failure;
        m_test = {};
        if (request.check.test && doc.loaded()) {
            m_test = WorkerJob<PageVerdict>(
                [test = request.check.test, text = doc.body.innerText,
                 budget = request.check.budgetMs](const std::atomic<bool> &abandoned) {
                    return test->test(
                        text, {QDeadlineTimer(budget), [&abandoned] { return abandoned.load(); }});
                });
        }
    }
    // Busy for the page's polls, then while its test runs on the worker:
    // a test of an ordinary page is over within the join, so that the log's
    // dots stay those of the script.
    bool Busy() const override
    {
        if (m_pollsLeft > 0) {
            --m_pollsLeft;
            return true;
        }
        if (m_test.pending()) {
            if (!m_test.waitFor(500))
                return true;
            m_result.verdict = m_test.take();
        }
        return false;
    }
    const LoadResult &Result() const override { return m_result; }
    void Quit() override
    {
        m_test.abandon();
        m_trace->append(QStringLiteral("Quit"));
    }
    ~ScriptedBrowser() override { m_trace->append(QStringLiteral("released")); }

private:
    QHash<QString, ScriptedPage> m_pages;
    QStringList *m_trace;
    bool m_offline;
    bool m_visible = true;
    bool m_silent = false;
    mutable int m_pollsLeft = 0;
    mutable WorkerJob<PageVerdict> m_test; // the page's test, as the browser runs it
    mutable LoadResult m_result;
};

// ---------------------------------------------------------------------------
// A listener of a run's events that keeps each one, to hand them all to
// another listener later, in the same order.
class EventRecorder : public RunEvents {
public:
    void replay(RunEvents &to) const
    {
        for (const auto &event : m_events)
            event(to);
    }
#define TOBRIN_RECORD_EVENT(name, Event)                                                           \
    void name(const Event &e) override                                                             \
    {                                                                                              \
        m_events.append([e](RunEvents &to) { to.name(e); });                                       \
    }
    TOBRIN_RUN_EVENTS(TOBRIN_RECORD_EVENT)
#undef TOBRIN_RECORD_EVENT

private:
    // Calls rather than event objects: the event types differ, and a function that takes the
    // listener lets them all stand in one list in their true order.
    QList<std::function<void(RunEvents &)>> m_events;
};

SearchMode modeOf(bool regex)
{
    return regex ? SearchMode::Pattern : SearchMode::Plain;
}

// ---------------------------------------------------------------------------
// Comparisons that print both full texts.
QString crlf(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

} // namespace

// ===========================================================================
class TestSearchRun : public QObject {
    Q_OBJECT

private:
    // Keeps the tests' settings and files apart from the user's own. Declared ahead of the server,
    // so it is also destroyed after it.
    fixture::IsolatedHome m_home;
    QString m_workDir;
    // One server for the tests that need no special answers. Its request log runs on from test to
    // test, so a test that reads the log clears it first. The tests that go through the cases
    // start a server per case instead.
    fixture::JournalServer m_server;
    QString m_base;

    // An expected file for a run against the server at base (by default
    // the tests' own).
    QString expectedText(const QString &file, QString base = {}) const
    {
        if (base.isEmpty())
            base = m_base;
        // The signature's wording is the report's own; what the run hands it
        // (help page, journal service) and where it stands is checked here.
        return fixture::expectedText(file, {base, m_workDir, report::signatureBlock(kHelp, base)});
    }
    static SearchRequest requestOf(const fixture::RunCase &c)
    {
        return {c.nick,      c.year,        c.fromMonth, c.toMonth, c.search, modeOf(c.pattern),
                c.postsOnly, c.confirmAdult};
    }
    static RunEnd endOf(const fixture::RunCase &c)
    {
        if (c.stopped())
            return RunEnd::Stopped;
        if (c.end == QLatin1String("journal-gone"))
            return RunEnd::JournalGone;
        return c.end == QLatin1String("service-refused") ? RunEnd::ServiceRefused
                                                         : RunEnd::Completed;
    }
    QString reportPath(const QString &nick, const QString &year, const QString &from,
                       const QString &to) const
    {
        return m_workDir + QLatin1Char('/') + report::reportFileName(nick, year, from, to);
    }
    void setOffline(bool on)
    {
        SettingsStore store;
        QString error;
        QVERIFY2(store.RegWrite(SettingsStore::kOfflineValue, on ? 1 : 0,
                                QStringLiteral("REG_DWORD"), &error),
                 qPrintable(error));
    }
    static RecordingHost scriptedHost(QHash<QString, ScriptedPage> pages, QStringList *trace,
                                      bool offline = false)
    {
        RecordingHost host;
        host.realWait = false;
        host.makeBrowser = [pages, trace, offline](QString *) {
            return std::make_unique<ScriptedBrowser>(pages, trace, offline);
        };
        return host;
    }

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void isCalendarLink_data();
    void isCalendarLink();
    void skipLink_data();
    void skipLink();
    void linkRules_data();
    void linkRules();
    void postLinks_data();
    void postLinks();
    void monthPagesOfAYearText_data();
    void monthPagesOfAYearText();
    void monthText_data();
    void monthText();
    void monthNumber_data();
    void monthNumber();

    void logCap_data();
    void logCap();
    void logEchoReplacesWithoutCap();

    void refusedBeforeStart_data();
    void refusedBeforeStart();
    void acceptedMonthTexts_data();
    void acceptedMonthTexts();

    void fixtureRun_data();
    void fixtureRun();
    void sameMonthsWhetherTypedWithZero();
    void plainReportQuotesThePostsOwnLetters();
    void stopWhileLoading_data();
    void stopWhileLoading();
    void offlineRefusal();
    void offlinePatternRunGoesOn();
    void reportNotWritable();
    void createBrowserFails();

    void busyPollsAndPauses_data();
    void busyPollsAndPauses();
    void cancelTakenRightAfterTheWaitItCameIn_data();
    void cancelTakenRightAfterTheWaitItCameIn();
    void cancelWithNoLaterBusyPollStillStops();
    void stopHeardOnAPageOfSkippedLinks_data();
    void stopHeardOnAPageOfSkippedLinks();
    void stopDemandedTakenAfterLinkPause();
    void reportWriteFailsMidRun();
    void openingFailureStillCompletes();
    void patternGivesUpOnOnePage();
    void cancelWhileAPageIsTested();
    void largeInputs();
    void largePageKeepsWindowAnswering_data();
    void largePageKeepsWindowAnswering();
};

void TestSearchRun::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The isolated home is entered before its working folder is asked for and before any settings
    // are read or written.
    m_home.enter();
    m_workDir = m_home.workDir();
    // The run writes its report under a bare file name, so the current folder decides where it
    // lands. reportPath() expects it in this same folder.
    QVERIFY(QDir::setCurrent(m_workDir));

    QString error;
    // The pages are loaded first and the address is taken last, once the server is running.
    QVERIFY2(m_server.loadDirectory(fixture::fixtureDir() + QStringLiteral("/runs"), &error),
             qPrintable(error));
    QVERIFY(m_server.start());
    m_base = m_server.baseUrl();
}

// Qt calls this after each data row as well as after each plain test, also when a check failed. A
// report left behind would make a later test that expects none fail.
void TestSearchRun::cleanup()
{
    // Every test starts online, in an empty working directory.
    setOffline(false);
    m_home.emptyWorkDir();
}

// --- link rules -------------------------------------------------------------

void TestSearchRun::isCalendarLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("year");
    QTest::addColumn<int>("result");
    const QString j = QStringLiteral("http://journal.example/~ink/");
    QTest::newRow("month page of the year") << j + "2005/03/"
                                            << "2005" << 1;
    QTest::newRow("day page of the year") << j + "2005/12/31/"
                                          << "2005" << 1;
    QTest::newRow("post under a month of the year") << j + "2005/07/14/summer.html"
                                                    << "2005" << 1;
    QTest::newRow("another year") << j + "2004/12/31/eve.html"
                                  << "2005" << 0;
    QTest::newRow("month 13 is no calendar month") << j + "2005/13/"
                                                   << "2005" << 0;
    QTest::newRow("month without its leading zero") << j + "2005/3/"
                                                    << "2005" << 0;
    QTest::newRow("no slash after the month") << j + "2005/03"
                                              << "2005" << 0;
    // Two things are shown here: the year need not be made of digits, and "Y2K" equals "y2k".
    QTest::newRow("year compared without case") << j + "Y2K/05/"
                                                << "y2k" << 1;
    QTest::newRow("empty link") << ""
                                << "2005" << 0;
}

void TestSearchRun::isCalendarLink()
{
    QFETCH(QString, link);
    QFETCH(QString, year);
    QFETCH(int, result);
    QCOMPARE(links::IsCalendarLink(link, year), result);
}

// Three things make a link skipped: a slash as its last character, ".bml" anywhere, or "/friends"
// anywhere, the last two in either case of letters.
void TestSearchRun::skipLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("result");
    QTest::newRow("ends in slash") << "http://j.example/~ink/tag/winter/" << 1;
    // Here the last character is "2", so the slash in front of the query does not count.
    QTest::newRow("slash before a query is not the end") << "http://j.example/~ink/?page=2" << 0;
    QTest::newRow(".bml in capitals") << "http://j.example/PROFILE.BML?user=ink" << 1;
    QTest::newRow(".bml anywhere") << "http://j.example/x.bmlfoo" << 1;
    QTest::newRow("/friends in capitals") << "http://j.example/~ink/FRIENDS" << 1;
    // The match is on text and not on whole words, so "friendship.html" is skipped as well. Rows
    // like this one hold the rule as it is.
    QTest::newRow("/friends inside a word") << "http://j.example/~ink/friendship.html" << 1;
    QTest::newRow("friends without its slash") << "http://j.example/~ink/myfriends.html" << 0;
    QTest::newRow("a post") << "http://j.example/~ink/101.html" << 0;
    QTest::newRow("a backslash at the end is no slash") << "http://j.example/~ink\\" << 0;
}

void TestSearchRun::skipLink()
{
    QFETCH(QString, link);
    QFETCH(int, result);
    QCOMPARE(links::SkipLink(link), result);
}

void TestSearchRun::linkRules_data()
{
    // The rules of one run, built once from its calendar years: each row a
    // link and whether the run skips it.
    QTest::addColumn<QStringList>("years");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("skipped");
    const QString j = QStringLiteral("http://journal.example/~ink/");
    const QStringList range{"2004", "2005", "2006"};
    QTest::newRow("first year of the range") << range << j + "2004/01/" << true;
    QTest::newRow("last year, December") << range << j + "2006/12/25/xmas.html" << true;
    QTest::newRow("a year before the range") << range << j + "2003/05/08/may.html" << false;
    QTest::newRow("month 00") << range << j + "2005/00/x.html" << false;
    QTest::newRow("month 10") << range << j + "2005/10/x.html" << true;
    QTest::newRow("month 20") << range << j + "2005/20/x.html" << false;
    QTest::newRow("month of one digit") << range << j + "2005/7/x.html" << false;
    QTest::newRow("the year again before its month") << range << j + "2005/2005/03/x.html" << true;
    QTest::newRow("the year's piece first, its month later")
        << range << j + "2005/tag/2006/11/x.html" << true;
    QTest::newRow("year and month at the very end") << range << j + "x/2005/03/" << true;
    QTest::newRow("month cut short at the end") << range << j + "x/2005/0" << false;
    QTest::newRow("year without case") << QStringList{"Y2K"} << j + "y2k/04/x.html" << true;
    QTest::newRow("a post") << range << j + "101.html" << false;
    QTest::newRow("a profile (.bml)") << range << j + "profile.bml" << true;
    QTest::newRow("no years: calendar links go on")
        << QStringList{} << j + "2005/03/x.html" << false;
}

void TestSearchRun::linkRules()
{
    QFETCH(QStringList, years);
    QFETCH(QString, link);
    QFETCH(bool, skipped);
    const links::LinkRules rules(years);
    QCOMPARE(rules.skips(link), skipped);
    // Asked again, the same: the pieces are not used up by a search.
    QCOMPARE(rules.skips(link), skipped);
}

void TestSearchRun::postLinks_data()
{
    // One run's links in order, each with what is visited for it (empty:
    // skipped). The service is http://svc.example/, the journal shy_writer;
    // its month pages came from http://shy-writer.svc.example/.
    QTest::addColumn<QString>("monthPage");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("visited");
    const QString j = QStringLiteral("http://shy-writer.svc.example/");
    const QString s = QStringLiteral("http://svc.example/");
    // The links of a row build on one another. "12.html?thread=7#t7" is visited as plain
    // "12.html", and the later forms of post 12 are then skipped. Post 13 is likewise visited
    // once, and its https form after it is skipped.
    QTest::newRow("journal host: posts once, query and fragment dropped")
        << j + "2005/03/"
        << QStringList{j + "12.html?thread=7#t7",
                       j + "12.html",
                       j + "12.html?nc=3",
                       j + "12.html#comments",
                       j + "0012.html",
                       j + "13.html?mode=reply",
                       "https://shy-writer.svc.example/13.html"}
        << QStringList{j + "12.html", "", "", "", "", j + "13.html", ""};
    // None of these 16 is a post at the root of the journal's host: the folder, the ending, its
    // letters or the host differs. The count in the expected list must follow when a link is
    // added.
    QTest::newRow("journal host: nothing but NNNN.html at its root")
        << j + "2005/03/"
        << QStringList{j,
                       j + "read",
                       j + "tag/lanterns",
                       j + "profile",
                       j + "2005/03/04/",
                       j + "calendar",
                       j + "12.htm",
                       j + "a12.html",
                       j + "x/12.html",
                       j + "12.html/",
                       j + "12.HTML",
                       "http://shy-writer.svc.example:8080/12.html",
                       "http://other.svc.example/12.html",
                       "javascript:go('12.html')",
                       "",
                       "12.html"}
        << QStringList(16, QString());
    // "Shy-Writer" stands for shy_writer, so case and the kind of dash are ignored, but the
    // address keeps its own spelling. "%7E" comes back as "~". The last link would pass as a post
    // on the journal's host; it is skipped because post 5 was already visited at the service's
    // address.
    QTest::newRow("service host: under ~USER/, users/USER/ or community/USER/ only")
        << j + "2005/03/"
        << QStringList{s + "~shy_writer/5.html",
                       s + "users/Shy-Writer/6.html?nc=1",
                       s + "%7Eshy_writer/7.html",
                       s + "~shy_writer/5.html#comments",
                       s + "~other/8.html",
                       s + "community/shy_writer/9.html",
                       s + "~shy_writer/2005/03/9.html",
                       s + "9.html",
                       s + "tools/memories?user=shy_writer",
                       j + "5.html"}
        << QStringList{s + "~shy_writer/5.html",
                       s + "users/Shy-Writer/6.html",
                       s + "~shy_writer/7.html",
                       "",
                       "",
                       s + "community/shy_writer/9.html",
                       "",
                       "",
                       "",
                       ""};
    const QString c = QStringLiteral("http://community.svc.example/");
    // On a host shared by several journals the name in the path tells whose post it is. "33.html"
    // at the root and the post of other_circle are therefore skipped, while the service's own
    // community address still counts.
    QTest::newRow("shared host: under /USER/ when the month page is")
        << c + "shy_writer/2005/03/"
        << QStringList{c + "shy_writer/31.html",
                       c + "Shy-Writer/32.html?nc=1",
                       c + "33.html",
                       c + "other_circle/34.html",
                       c + "shy_writer/2005/03/35.html",
                       c + "shy_writer/31.html#comments",
                       s + "community/shy_writer/36.html",
                       "http://users.svc.example/shy_writer/37.html",
                       c + "shy_writer/profile"}
        << QStringList{c + "shy_writer/31.html",
                       c + "Shy-Writer/32.html",
                       "",
                       "",
                       "",
                       "",
                       s + "community/shy_writer/36.html",
                       "",
                       ""};
    // The month page's host widens the rule: with the month page on the service's host, "9.html"
    // at that root is visited, which the row for the service host above skips. The journal's own
    // host then no longer counts.
    QTest::newRow("month page on the service's host: its root counts too")
        << s + "~shy_writer/2005/03/"
        << QStringList{s + "9.html", s + "~shy_writer/10.html", j + "11.html"}
        << QStringList{s + "9.html", s + "~shy_writer/10.html", ""};
    // With no month page address the journal's host is unknown, so its post is skipped. The same
    // number is still visited at the service's address right after: a skipped link does not use
    // its number up.
    QTest::newRow("failed month page: no journal host")
        << QString() << QStringList{j + "12.html", s + "~shy_writer/12.html"}
        << QStringList{"", s + "~shy_writer/12.html"};
}

void TestSearchRun::postLinks()
{
    QFETCH(QString, monthPage);
    QFETCH(QStringList, links);
    QFETCH(QStringList, visited);
    // Checked before the loop, which reads both lists by the same index.
    QCOMPARE(links.size(), visited.size());
    // Made once per row, because it remembers the posts already visited. A new object for each
    // link would let the repeated ones through.
    links::PostLinks posts(QStringLiteral("http://svc.example/"), QStringLiteral("shy_writer"));
    for (qsizetype i = 0; i < links.size(); ++i)
        QCOMPARE(posts.visit(links[i], QUrl(monthPage)), visited[i]);
}

void TestSearchRun::monthPagesOfAYearText_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("pages"); // "YEAR/MM" in walking order
    QTest::addColumn<QStringList>("calendars");
    QTest::newRow("one year") << "2005" << 3 << 5 << QStringList{"2005/03", "2005/04", "2005/05"}
                              << QStringList{"2005"};
    // The months are in the wrong order, so no page is walked, yet the year's calendar is still
    // listed. A range of years that runs backwards gives neither.
    QTest::newRow("one year, months backwards")
        << "2005" << 5 << 3 << QStringList{} << QStringList{"2005"};
    // A text that is no range is one year, used as typed.
    QTest::newRow("year as typed")
        << " 2005" << 1 << 1 << QStringList{" 2005/01"} << QStringList{" 2005"};
    QTest::newRow("not four digits each")
        << "2004-05" << 1 << 1 << QStringList{"2004-05/01"} << QStringList{"2004-05"};
    // The first month applies to the first year and the last month to the last year. 11 to 2 would
    // be backwards within one year, but over 2004-2005 it gives November, December, January and
    // February.
    QTest::newRow("over a year's end")
        << "2004-2005" << 11 << 2 << QStringList{"2004/11", "2004/12", "2005/01", "2005/02"}
        << QStringList{"2004", "2005"};
    QStringList all;
    // Builds the 4 times 12 pages in walking order, the months padded to two digits: "2004/01" up
    // to "2007/12".
    for (int year = 2004; year <= 2007; ++year)
        for (int month = 1; month <= 12; ++month)
            all << QStringLiteral("%1/%2").arg(year).arg(month, 2, 10, QLatin1Char('0'));
    QTest::newRow("four whole years")
        << "2004-2007" << 1 << 12 << all << QStringList{"2004", "2005", "2006", "2007"};
    // The text is a range, but its two ends are the same year, which must be walked and listed
    // once.
    QTest::newRow("a range of one year")
        << "2005-2005" << 2 << 3 << QStringList{"2005/02", "2005/03"} << QStringList{"2005"};
    // The window's answer to a range that runs backwards: no month, as
    // months in the wrong order walk none.
    QTest::newRow("first year after the last")
        << "2005-2004" << 1 << 12 << QStringList{} << QStringList{};
}

void TestSearchRun::monthPagesOfAYearText()
{
    QFETCH(QString, year);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, pages);
    QFETCH(QStringList, calendars);
    QStringList walked;
    // The month comes as a number and is turned into text the way the link rules do it, so the
    // comparison also covers the order of the pages.
    for (const MonthPage &page : monthPages(year, from, to))
        walked << page.year + QLatin1Char('/') + links::monthText(page.month);
    QCOMPARE(walked, pages);
    QCOMPARE(calendarYears(year), calendars);
}

// Numbers are padded to two characters and not cut: 9 gives "09" and 100 stays "100". "-1" already
// has two characters, so no zero is added. Values outside 1 to 12 are written as they are.
void TestSearchRun::monthText_data()
{
    QTest::addColumn<int>("month");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "01";
    QTest::newRow("9") << 9 << "09";
    QTest::newRow("12") << 12 << "12";
    QTest::newRow("0") << 0 << "00";
    QTest::newRow("-1") << -1 << "-1";
    QTest::newRow("100") << 100 << "100";
}

void TestSearchRun::monthText()
{
    QFETCH(int, month);
    QFETCH(QString, text);
    QCOMPARE(links::monthText(month), text);
}

// Holds the rule for month texts: spaces around are dropped, one sign and one decimal point are
// allowed, and halves go to the even number. The result must fit -32768 to 32767. It says nothing
// yet about whether the number is a month.
void TestSearchRun::monthNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number"); // -99999 for none
    // Lies outside the range of results, so it cannot be taken for a real one. The test compares
    // with the same number written out, so both must be changed together.
    const int none = -99999;
    QTest::newRow("plain") << "3" << 3;
    QTest::newRow("leading zero") << "01" << 1;
    QTest::newRow("surrounding spaces") << " 3 " << 3;
    QTest::newRow("tab and spaces") << "\t 12  " << 12;
    QTest::newRow("plus sign") << "+4" << 4;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("largest") << "32767" << 32767;
    QTest::newRow("smallest") << "-32768" << -32768;
    // A half goes to the nearer even number: 2.5 gives 2, but 3.5 gives 4. Just above the half,
    // 2.51 goes up to 3.
    QTest::newRow("2.5 to even 2") << "2.5" << 2;
    QTest::newRow("3.5 to even 4") << "3.5" << 4;
    QTest::newRow("2.51 up") << "2.51" << 3;
    QTest::newRow("2.49999 down") << "2.49999" << 2;
    QTest::newRow("-2.5 to even -2") << "-2.5" << -2;
    QTest::newRow("-3.5 to even -4") << "-3.5" << -4;
    QTest::newRow("0.5 to even 0") << "0.5" << 0;
    QTest::newRow(".5") << ".5" << 0;
    QTest::newRow("7.") << "7." << 7;
    QTest::newRow("32767.4 stays") << "32767.4" << 32767;
    // The range is checked after rounding. 32767.5 lies between 32767 and the even 32768, so it
    // becomes too large, while -32768.5 goes to the even -32768 and still fits.
    QTest::newRow("32767.5 overflows") << "32767.5" << none;
    QTest::newRow("-32768.5 to even") << "-32768.5" << -32768;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("spaces only") << "   " << none;
    QTest::newRow("letters") << "abc" << none;
    QTest::newRow("number then letters") << "3a" << none;
    QTest::newRow("too large") << "99999" << none;
    QTest::newRow("very long") << "123456789012345678901234567890" << none;
    QTest::newRow("comma decimal") << "2,5" << none;
    QTest::newRow("exponent") << "1e1" << none;
    QTest::newRow("sign alone") << "-" << none;
    QTest::newRow("point alone") << "." << none;
    QTest::newRow("inner space") << "1 2" << none;
    // A digit to Unicode, but not one of 0 to 9, so it gives no number.
    QTest::newRow("Arabic-Indic digit") << QString(QChar(0x0663)) << none;
}

void TestSearchRun::monthNumber()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    const std::optional<int> got = tobrin::monthNumber(text);
    if (number == -99999)
        QVERIFY2(!got, qPrintable(QString::number(got.value_or(0))));
    else {
        // Checked first, as reading an empty optional through * is undefined.
        QVERIFY(got.has_value());
        QCOMPARE(*got, number);
    }
}

// --- progress log -----------------------------------------------------------

void TestSearchRun::logCap_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("truncated");
    QTest::newRow("one short of the cap: appended") << 64999 << false;
    QTest::newRow("at the cap: replaced") << 65000 << true;
    QTest::newRow("past the cap: replaced") << 70000 << true;
}

void TestSearchRun::logCap()
{
    QFETCH(int, length);
    QFETCH(bool, truncated);
    RecordingHost host;
    ProgressLog log;
    log.setHost(&host);
    const QString before(length, QLatin1Char('x'));
    log.Echo(before, true);
    // The list holds this one entry, so setting the host wrote nothing by itself; the log reaches
    // the front end with its first change.
    QCOMPARE(host.writes, QStringList{QLatin1Char('=') + before});
    log.Echo2(QStringLiteral("link(7): 'a'\r\n"));
    if (truncated) {
        // After a cut the new log is the warning followed by the piece that met the cap. The piece
        // itself must not be lost with the old text.
        const QString whole
            = QStringLiteral("warning, log too long, truncated...\r\nlink(7): 'a'\r\n");
        COMPARE_TEXT(log.text(), whole, "log");
        QCOMPARE(host.writes.last(), QLatin1Char('=') + whole);
    } else {
        // The piece is 14 characters long, counting the line end. From 64999 the log grows to
        // 65013: one write may carry it past the cap, and the next one cuts it.
        QCOMPARE(log.text().size(), length + 14);
        QVERIFY(log.text().endsWith(QStringLiteral("link(7): 'a'\r\n")));
        QCOMPARE(host.writes.last(), QStringLiteral("+link(7): 'a'\r\n"));
    }
    COMPARE_TEXT(host.screen, log.text(), "screen");
}

void TestSearchRun::logEchoReplacesWithoutCap()
{
    RecordingHost host;
    ProgressLog log;
    // The text a log starts with when it is given none. It is read before a host is set, so it
    // needs no front end.
    QCOMPARE(log.text(), QStringLiteral("no search performed"));
    log.setHost(&host);
    // Longer than the cap on purpose. The next replacement must neither cut it nor add the
    // warning, since the old text goes away anyway.
    log.Echo(QString(70000, QLatin1Char('y')), true);
    log.Echo(QStringLiteral("nick: \"a\";\r\n"), true); // a replacement is never capped
    QCOMPARE(log.text(), QStringLiteral("nick: \"a\";\r\n"));
    log.Echo(QStringLiteral("b"), false); // false goes the way of Echo2
    QCOMPARE(log.text(), QStringLiteral("nick: \"a\";\r\nb"));
    QCOMPARE(host.writes.last(), QStringLiteral("+b"));
}

// --- refusals before the run starts ----------------------------------------

void TestSearchRun::refusedBeforeStart_data()
{
    // Takes the cases that the shared list marks as refused. A case added there with that ending
    // becomes a row here by itself.
    fixture::addCaseRows([](const fixture::RunCase &c) { return c.refused(); });
}

void TestSearchRun::refusedBeforeStart()
{
    QFETCH(fixture::RunCase, runCase);
    QString error;
    // A case starts without the cookies of earlier ones (a notice confirmed).
    CookieJar::shared().removeIf([](const QNetworkCookie &) { return true; });
    const std::unique_ptr<fixture::JournalServer> server = fixture::serveCase(runCase, &error);
    QVERIFY2(server, qPrintable(error));
    RecordingHost host;
    // Starts with text of its own so the check below can tell "left alone" from "written again": a
    // refusal must keep the last run's log.
    ProgressLog log(QStringLiteral("last run's log"));
    log.setHost(&host);
    SearchRun run(host, log, {server->baseUrl(), kHelp});
    const RunEnd end = run.search(requestOf(runCase));
    QCOMPARE(end, RunEnd::Refused);
    QCOMPARE(host.messages, QStringList{runCase.message});
    // The same words are kept by the run and shown by the host. The line above has already made
    // sure that there is a message to index.
    QCOMPARE(run.lastError(), host.messages[0]);
    QCOMPARE(log.text(), QStringLiteral("last run's log"));
    QVERIFY(host.writes.isEmpty());
    // Together with the checks after it, this shows how early the refusal comes: no browser, no
    // report and no request.
    QCOMPARE(host.browsersCreated, 0);
    QVERIFY(
        !QFile::exists(reportPath(runCase.nick, runCase.year, runCase.fromMonth, runCase.toMonth)));
    QVERIFY(host.opened.isEmpty());
    QCOMPARE(server->requestLog(), QStringList());
}

// Month texts that are accepted although they are not two digits. The third column holds the
// months whose pages must be loaded, after rounding: "3.5" to "04" loads month 04 alone.
void TestSearchRun::acceptedMonthTexts_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("loaded");
    QTest::newRow("\" 3 \" is month 3") << " 3 "
                                        << "3" << QStringList{"03"};
    QTest::newRow("\"2.5\" is month 2") << "2.5"
                                        << "2" << QStringList{"02"};
    QTest::newRow("\"3.5\" is month 4") << "3.5"
                                        << "04" << QStringList{"04"};
    QTest::newRow("from after to loads nothing") << "12"
                                                 << "01" << QStringList{};
    QTest::newRow("1 to 3") << "1"
                            << "3" << QStringList{"01", "02", "03"};
}

void TestSearchRun::acceptedMonthTexts()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, loaded);
    QStringList trace;
    // With no pages scripted each month page fails to load, yet the run walks on. The addresses it
    // asked for are all that this test needs.
    RecordingHost host = scriptedHost({}, &trace);
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {QStringLiteral("http://j.example/"), kHelp});
    QCOMPARE(run.search({"ink", "2005", from, to, "x"}), RunEnd::Completed);
    QStringList navigated;
    for (const QString &call : trace)
        if (call.startsWith(QStringLiteral("Navigate ")))
            navigated.append(call.mid(9).section(u' ', 0, 0));
    QStringList expected;
    for (const QString &m : loaded)
        expected.append(QStringLiteral("http://j.example/~ink/2005/") + m + QLatin1Char('/'));
    QCOMPARE(navigated, expected);
    // The texts as typed stay in the log and the report name.
    QVERIFY(log.text().contains(QStringLiteral("from month: ") + from + QStringLiteral(";\r\n")));
    // The file is looked for under the typed texts, such as " 3 " with its spaces, and not under
    // the month numbers.
    QVERIFY(QFile::exists(reportPath("ink", "2005", from, to)));
}

// --- whole runs against the fixture journal -------------------------------

void TestSearchRun::fixtureRun_data()
{
    // The counterpart of the two other filters: neither stopped nor refused. Between them the
    // three tests take each case once, provided that no case is both stopped and refused.
    fixture::addCaseRows([](const fixture::RunCase &c) { return !c.stopped() && !c.refused(); });
}

void TestSearchRun::fixtureRun()
{
    // Every end-to-end case that is not stopped: it completes, or the
    // service's refusal ends it with a message.
    QFETCH(fixture::RunCase, runCase);
    QString error;
    const std::unique_ptr<fixture::JournalServer> server = fixture::serveCase(runCase, &error);
    QVERIFY2(server, qPrintable(error));
    QVERIFY2(fixture::startCaseSession(runCase, *server, &error), qPrintable(error));
    const QString base = server->baseUrl();
    RecordingHost host;
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {base, kHelp});
    EventRecorder events;
    run.addListener(&events);
    const RunEnd end = run.search(requestOf(runCase));
    QCOMPARE(end, endOf(runCase));
    QCOMPARE(host.messages,
             runCase.message.isEmpty() ? QStringList() : QStringList{runCase.message});

    COMPARE_TEXT(dotsToPlaceholder(log.text()), expectedText(runCase.logFile, base), "log");
    COMPARE_TEXT(host.screen, log.text(), "screen");
    // The log is the run's events worded: a listener added by a front end
    // is told all of them, and they alone write the same log again.
    ProgressLog replayed;
    ProgressLogWriter writer(replayed);
    events.replay(writer);
    COMPARE_TEXT(replayed.text(), log.text(), "log written again from the events");
    const QString path = reportPath(runCase.nick, runCase.year, runCase.fromMonth, runCase.toMonth);
    COMPARE_TEXT(readReport(path), expectedText(runCase.reportFile, base), "report");
    // Opened only when it is complete.
    QCOMPARE(host.opened, end == RunEnd::Completed ? QStringList{path} : QStringList());
    const QString unmet = fixture::unmetRequests(runCase, *server);
    QVERIFY2(unmet.isEmpty(), qPrintable(unmet));
}

void TestSearchRun::sameMonthsWhetherTypedWithZero()
{
    // "1" and "4" walk the same months as "01" and "04"; only the texts as
    // typed differ (log line 5 and 6, the settings block, the report name).
    QString error;
    const fixture::RunCase runCase = fixture::runCase(QStringLiteral("plain-01-04"), &error);
    QVERIFY2(!runCase.name.isEmpty(), qPrintable(error));
    // Makes sure of the case's own months first. The replacements further down look for these very
    // texts and would otherwise change nothing.
    QCOMPARE(runCase.fromMonth, QStringLiteral("01"));
    QCOMPARE(runCase.toMonth, QStringLiteral("04"));
    SearchRequest request = requestOf(runCase);
    request.fromMonth = QStringLiteral("1");
    request.toMonth = QStringLiteral("4");
    RecordingHost host;
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {m_base, kHelp});
    // The shared server still holds the requests of earlier tests, which could contain the same
    // month pages.
    m_server.clearRequestLog();
    QCOMPARE(run.search(request), RunEnd::Completed);
    // Keeps the paths that end in the year and two digits, so posts and other pages do not disturb
    // the comparison of months.
    const QStringList months = m_server.requestLog().filter(QRegularExpression("/2005/\\d\\d/$"));
    QCOMPARE(months,
             (QStringList{"/~ink_reader/2005/01/", "/~ink_reader/2005/02/", "/~ink_reader/2005/03/",
                          "/~ink_reader/2005/04/"}));

    QString expectedLog = expectedText(runCase.logFile);
    // Starts from the text expected for "01" and "04" and changes just the typed months. Any other
    // difference between the two runs then shows as a failure.
    expectedLog.replace("from month: 01;", "from month: 1;")
        .replace("to month: 04;", "to month: 4;");
    COMPARE_TEXT(dotsToPlaceholder(log.text()), expectedLog, "log");
    QString expectedReport = expectedText(runCase.reportFile);
    expectedReport.replace("from month: 01; <br>", "from month: 1; <br>")
        .replace("to month: 04; <br>", "to month: 4; <br>")
        .replace("ink_reader.2005.01-04.htm", "ink_reader.2005.1-4.htm");
    const QString path = reportPath("ink_reader", "2005", "1", "4");
    QVERIFY(path.endsWith("/results.tmp.ink_reader.2005.1-4.htm"));
    COMPARE_TEXT(readReport(path), expectedReport, "report");
}

void TestSearchRun::plainReportQuotesThePostsOwnLetters()
{
    // "Intel" typed, and the post writes INTEL, Intel, intel and iNtEl next
    // to Cyrillic: each marked occurrence keeps its own letters, and the
    // file holds exactly the windows-1251 bytes of the expected report.
    QString error;
    const fixture::RunCase runCase = fixture::runCase(QStringLiteral("plain-mixed-case"), &error);
    QVERIFY2(!runCase.name.isEmpty(), qPrintable(error));
    RecordingHost host;
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {m_base, kHelp});
    QCOMPARE(run.search(requestOf(runCase)), RunEnd::Completed);
    const QString expected = expectedText(runCase.reportFile);
    // Checks the expected file itself before it is used. Without the four spellings in it, the
    // comparison of bytes would pass without showing what this test is for.
    for (const char *marked : {"<b>INTEL</b>", "<b>Intel</b>", "<b>intel</b>", "<b>iNtEl</b>"})
        QVERIFY2(expected.contains(QLatin1String(marked)), marked);
    QStringEncoder toWindows1251("windows-1251");
    const QByteArray bytes = toWindows1251(expected);
    // A character without a windows-1251 code would be replaced while encoding; the flag tells,
    // and the expected bytes would be wrong from the start.
    QVERIFY(!toWindows1251.hasError());
    QFile file(reportPath(runCase.nick, runCase.year, runCase.fromMonth, runCase.toMonth));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The raw bytes are compared, not decoded text, so a wrong encoding cannot be hidden by
    // reading it back the same way.
    COMPARE_BYTES(file.readAll(), bytes, "report");
}

void TestSearchRun::stopWhileLoading_data()
{
    fixture::addCaseRows([](const fixture::RunCase &c) { return c.stopped(); });
}

void TestSearchRun::stopWhileLoading()
{
    // The case's post answers only after a long delay: Cancel Search is
    // clicked while it loads.
    QFETCH(fixture::RunCase, runCase);
    QString error;
    // A case starts without the cookies of earlier ones (a notice confirmed).
    CookieJar::shared().removeIf([](const QNetworkCookie &) { return true; });
    const std::unique_ptr<fixture::JournalServer> server = fixture::serveCase(runCase, &error);
    QVERIFY2(server, qPrintable(error));
    const QString base = server->baseUrl();
    // The end of the post's link line followed by its first dot. This text appears when the post
    // has been asked for and found busy once, so the click cannot come while another page loads.
    const QString loading = runCase.stopWhileLoading + QStringLiteral("'\r\n.");
    RecordingHost host;
    ProgressLog log;
    log.setHost(&host);
    // The dot is in the log before the wait begins, so the first wait of that post already sets
    // the flag.
    host.onWait = [&log, &loading](RecordingHost &h) {
        if (log.text().contains(loading))
            h.cancel = true;
    };
    SearchRun run(host, log, {base, kHelp});
    const RunEnd end = run.search(requestOf(runCase));
    QCOMPARE(end, RunEnd::Stopped);
    QVERIFY(host.messages.isEmpty());
    // Taken at the very next poll: one dot after the click's poll, no more.
    QVERIFY2(log.text().endsWith(loading + QStringLiteral("\r\n --- stopped by user --- \r\n")),
             qPrintable(log.text().right(120)));
    COMPARE_TEXT(dotsToPlaceholder(log.text()), expectedText(runCase.logFile, base), "log");
    // The report is left as far as it had come and is compared in that state; it is not opened
    // afterwards.
    COMPARE_TEXT(
        readReport(reportPath(runCase.nick, runCase.year, runCase.fromMonth, runCase.toMonth)),
        expectedText(runCase.reportFile, base), "report");
    QVERIFY(host.opened.isEmpty());
    const QString unmet = fixture::unmetRequests(runCase, *server);
    QVERIFY2(unmet.isEmpty(), qPrintable(unmet));
}

void TestSearchRun::offlineRefusal()
{
    setOffline(true);
    RecordingHost host;
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {m_base, kHelp});
    m_server.clearRequestLog();
    QCOMPARE(run.search({"ink_reader", "2005", "01", "02", "tobrin"}), RunEnd::Offline);
    // Made from UTF-8 because of its Cyrillic half. The whole text is compared, down to its line
    // ends.
    const QString message
        = QString::fromUtf8("Internet Explorer thinks it's offline.\r\n"
                            "Please try to turn it online, and then try again.\r\n"
                            "---------------------\r\n"
                            "Интернет Эксплорер находится в 'оффлайн-режиме'.\r\n"
                            "Пожалуйста, попробуйте перевести его в 'онлайн-режим',\r\n"
                            "затем попытайтесь снова\r\n"
                            "( Файл -> Работать автономно -> убрать там галочку)\r\n");
    QCOMPARE(host.messages, QStringList{message});
    COMPARE_TEXT(log.text(),
                 crlf({"nick: \"ink_reader\";", "year: \"2005\";", "search-string: \"tobrin\";",
                       "link: \"" + m_base + "~ink_reader/2005/\";", "from month: 01;",
                       "to month: 02;", "", "Detected IE is offline; search stopped."}),
                 "log");
    // The refusal comes before a report is begun and before the server is asked for anything,
    // which the request log shows.
    QVERIFY(!QFile::exists(reportPath("ink_reader", "2005", "01", "02")));
    QVERIFY(host.opened.isEmpty());
    QVERIFY(m_server.requestLog().isEmpty());
}

void TestSearchRun::offlinePatternRunGoesOn()
{
    // The pattern run never reads the offline state: it walks the months with
    // whatever the browser delivers (nothing is in the cache yet for this
    // nick, so every page fails to load).
    setOffline(true);
    // The host keeps its default waits and browser here, as the offline value must reach the real
    // embedded browser to mean anything.
    RecordingHost host;
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {m_base, kHelp});
    QCOMPARE(run.search({"nobody_here", "2005", "01", "01", "x", SearchMode::Pattern}),
             RunEnd::Completed);
    QVERIFY(host.messages.isEmpty());
    QVERIFY(log.text().contains(QStringLiteral("Loading page ... \"") + m_base
                                + QStringLiteral("~nobody_here/2005/01/\";\r\n")));
    // Ends before the reason, whose wording is not this test's concern.
    QVERIFY(
        log.text().contains(QStringLiteral("Page loaded, parsing...\r\n    page not loaded: ")));
    QVERIFY(log.text().endsWith(
        QStringLiteral("results: 0 links found (see log above);\r\n0 links scanned;\r\n")));
    // A run in which no page loaded is still complete, so its report with 0 links is opened.
    QCOMPARE(host.opened.size(), 1);
}

void TestSearchRun::reportNotWritable()
{
    // A folder stands where the report would be created.
    const QString path = reportPath("ink_reader", "2005", "01", "01");
    // A folder cannot be opened as a file for writing, whatever rights the user has, so the
    // failure is certain.
    QVERIFY(QDir().mkdir(path));
    RecordingHost host;
    ProgressLog log;
    log.setHost(&host);
    m_server.clearRequestLog();
    SearchRun run(host, log, {m_base, kHelp});
    QCOMPARE(run.search({"ink_reader", "2005", "01", "01", "tobrin"}), RunEnd::Failed);
    QCOMPARE(host.messages.size(), 1);
    QString reason;
    // Makes the same write fail once more to learn the reason in this system's words. The folder
    // still stands there, and the bare name leads to it because the current folder is the working
    // one.
    QVERIFY(!report::WriteString(report::reportFileName("ink_reader", "2005", "01", "01"),
                                 QStringLiteral("x"), report::BlockWrite::Rewrite, &reason));
    QVERIFY(!reason.isEmpty());
    QCOMPARE(host.messages[0],
             "The report \"results.tmp.ink_reader.2005.01-01.htm\" could not be written: "
                 + reason);
    QVERIFY(log.text().endsWith(QStringLiteral("to month: 01;\r\n\r\nreport not written: ") + reason
                                + QStringLiteral("\r\n")));
    QVERIFY(host.opened.isEmpty());
    QVERIFY(m_server.requestLog().isEmpty()); // no page was loaded
}

void TestSearchRun::createBrowserFails()
{
    RecordingHost host;
    // Fails in the way the host's interface allows: a reason is written and null returned. The run
    // must put that reason both in its message and in the log.
    host.makeBrowser = [](QString *error) -> std::unique_ptr<Browser> {
        *error = QStringLiteral("no network stack");
        return nullptr;
    };
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {m_base, kHelp});
    QCOMPARE(run.search({"ink_reader", "2005", "01", "01", "tobrin"}), RunEnd::Failed);
    QCOMPARE(host.messages, QStringList{"The browser could not be started: no network stack"});
    QVERIFY(log.text().endsWith(
        QStringLiteral("to month: 01;\r\n\r\nbrowser not started: no network stack\r\n")));
    // The browser is created before the report is begun, so this failure leaves no file behind.
    QVERIFY(!QFile::exists(reportPath("ink_reader", "2005", "01", "01")));
    QVERIFY(host.opened.isEmpty());
}

// --- exact control of busy polls with a scripted browser -------------------

namespace {
// The scripted year's address, which must equal what the run builds from the service, the nick and
// the year. If they differ, the month page becomes "no such page" and the run finds no links.
const QString J = QStringLiteral("http://j.example/~ink/2005/");
// One month with the three kinds of link in order: a post that matches, a link that is skipped and
// a post that does not match. The month page and both posts get their own number of busy polls, so
// tests can count the waits.
QHash<QString, ScriptedPage> twoPostMonth(int monthPolls, int postPolls)
{
    return {
        {J + "01/",
         {monthPolls,
          {"http://j.example/~ink/a.html", "http://j.example/x.bml",
           "http://j.example/~ink/b.html"},
          "calendar",
          {}}},
        {"http://j.example/~ink/a.html", {postPolls, {}, "alpha TOBRIN beta", {}}},
        {"http://j.example/~ink/b.html", {postPolls, {}, "nothing here", {}}},
    };
}
} // namespace

// Without polls the waits are the pauses alone. The numbers 3 and 2 differ so that a mix-up of
// month page and post would show.
void TestSearchRun::busyPollsAndPauses_data()
{
    QTest::addColumn<bool>("regex");
    QTest::addColumn<int>("monthPolls");
    QTest::addColumn<int>("postPolls");
    QTest::newRow("plain, pages ready at once") << false << 0 << 0;
    QTest::newRow("plain, 3 and 2 busy polls") << false << 3 << 2;
    QTest::newRow("pattern, 3 and 2 busy polls") << true << 3 << 2;
}

void TestSearchRun::busyPollsAndPauses()
{
    QFETCH(bool, regex);
    QFETCH(int, monthPolls);
    QFETCH(int, postPolls);
    QStringList trace;
    RecordingHost host = scriptedHost(twoPostMonth(monthPolls, postPolls), &trace);
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {"http://j.example/", kHelp});
    const RunEnd end = run.search({"ink", "2005", "01", "01", "tobrin", modeOf(regex)});
    QCOMPARE(end, RunEnd::Completed);
    // One dot for each busy poll: 3 polls give "...Page loaded, parsing..." and 2 polls give "..Ok
    // ".
    const QString m = QString(monthPolls, QLatin1Char('.'));
    const QString p = QString(postPolls, QLatin1Char('.'));
    const QString found = regex ? "    found match 'tobrin' (occurrence 1)"
                                : "    found string 'tobrin' (occurrence 1)";
    // The post writes TOBRIN and the search says tobrin: a hit in both modes, and the log quotes
    // the search text as typed.
    COMPARE_TEXT(log.text(),
                 crlf({"nick: \"ink\";",
                       "year: \"2005\";",
                       "search-string: \"tobrin\";",
                       "link: \"http://j.example/~ink/2005/\";",
                       "from month: 01;",
                       "to month: 01;",
                       "Loading page ... \"http://j.example/~ink/2005/01/\";",
                       m + "Page loaded, parsing...",
                       "link(1): 'http://j.example/~ink/a.html'",
                       p + "Ok ",
                       "... scanned;",
                       "--> link 'http://j.example/~ink/a.html':",
                       found,
                       "link(2): 'http://j.example/x.bml' -- skipped",
                       "link(3): 'http://j.example/~ink/b.html'",
                       p + "Ok ",
                       "... scanned;",
                       "",
                       "--------------------",
                       "results: 1 links found (see log above);",
                       "2 links scanned;"}),
                 "log");
    // One 100 ms wait per busy poll. After each link a wait: 100 ms after a
    // visited page of the plain run; otherwise 0, which only lets pending
    // events run (no request was made, or the pattern run never pauses).
    const int visitedPause = regex ? 0 : 100;
    // With 3 and 2 polls the plain run waits 10 times: 3 for the month, 2 for the first post, its
    // pause of 100, a 0 for the skipped link, 2 for the last post and its pause.
    const QList<int> monthWaits(monthPolls, 100);
    const QList<int> postWaits(postPolls, 100);
    const QList<int> waits = monthWaits + postWaits + QList<int>{visitedPause, 0} + postWaits
        + QList<int>{visitedPause};
    QCOMPARE(host.waits, waits);
    // The whole life of the browser: hidden and silenced first, then one page after another, then
    // quit and released. The skipped x.bml has no Navigate, and a run that ends by itself does not
    // show the window again.
    QCOMPARE(trace,
             (QStringList{"Visible=0", "Silent=1"}
              << (regex ? QStringList{} : QStringList{"Offline"})
              << QStringList{"Navigate " + J + "01/ (links)",
                             "Navigate http://j.example/~ink/a.html (text)",
                             "Navigate http://j.example/~ink/b.html (text)", "Quit", "released"}));
    QCOMPARE(host.opened, QStringList{reportPath("ink", "2005", "01", "01")});
}

void TestSearchRun::cancelTakenRightAfterTheWaitItCameIn_data()
{
    // The month page takes 1 busy poll, each post 2. Waits are counted from 1.
    QTest::addColumn<bool>("regex");
    QTest::addColumn<int>("clickInWait");
    QTest::addColumn<QString>("logEnd");
    // Plain run: the click comes in the pause after the first post (wait 4)
    // and is taken at the end of that link's step.
    QTest::newRow("plain, click in a link pause") << false << 4
                                                  << "--> link 'http://j.example/~ink/a.html':\r\n"
                                                     "    found string 'tobrin' (occurrence 1)\r\n"
                                                     "\r\n --- stopped by user --- \r\n";
    // A click in the first post's first poll (wait 2) is taken right after
    // that poll.
    QTest::newRow("pattern, click while a post loads")
        << true << 2
        << "link(1): 'http://j.example/~ink/a.html'\r\n"
           ".\r\n --- stopped by user --- \r\n";
    // The pattern run never pauses between links, but lets pending events
    // run after each one (wait 4 after the first post, 5 after the skipped
    // link): a click handled there is taken after that link.
    QTest::newRow("pattern, click handled after a skipped link")
        << true << 5
        << "link(2): 'http://j.example/x.bml' -- skipped\r\n"
           "\r\n --- stopped by user --- \r\n";
}

void TestSearchRun::cancelTakenRightAfterTheWaitItCameIn()
{
    QFETCH(bool, regex);
    QFETCH(int, clickInWait);
    QFETCH(QString, logEnd);
    QStringList trace;
    RecordingHost host = scriptedHost(twoPostMonth(1, 2), &trace);
    // The flag is set in one wait and stays set, so a run that missed it there would still stop
    // later; the exact end of the log is what shows that it was taken at once.
    host.onWait = [clickInWait](RecordingHost &h) {
        if (h.waits.size() == clickInWait)
            h.cancel = true;
    };
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {"http://j.example/", kHelp});
    const RunEnd end = run.search({"ink", "2005", "01", "01", "tobrin", modeOf(regex)});
    QCOMPARE(end, RunEnd::Stopped);
    QVERIFY2(log.text().endsWith(logEnd), qPrintable(log.text()));
    // The dashes belong to the summary, which a stopped run does not write.
    QVERIFY(!log.text().contains("--------------------"));
    // When stopped, the run shows the browser again before it quits and releases it.
    QCOMPARE(trace.mid(trace.size() - 3), (QStringList{"Visible=1", "Quit", "released"}));
    QVERIFY(host.opened.isEmpty());
    // The report was begun before the first page, so it exists. It is left without its summary and
    // its closing tag, which marks it as not complete.
    const QString report = readReport(reportPath("ink", "2005", "01", "01"));
    QVERIFY(report.startsWith("<html>"));
    QVERIFY(!report.contains("summary:"));
    QVERIFY(!report.contains("</html>"));
}

void TestSearchRun::cancelWithNoLaterBusyPollStillStops()
{
    // Cancel clicked during a link pause, and every page after it is ready
    // at once: no busy poll comes, and the stop is still taken right after
    // that link (it used to wait for a poll that never came, and the run
    // went on to its end).
    QStringList trace;
    RecordingHost host = scriptedHost(twoPostMonth(0, 0), &trace);
    host.onWait = [](RecordingHost &h) { h.cancel = true; };
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {"http://j.example/", kHelp});
    QCOMPARE(run.search({"ink", "2005", "01", "01", "tobrin"}), RunEnd::Stopped);
    QVERIFY2(log.text().endsWith("(occurrence 1)\r\n\r\n --- stopped by user --- \r\n"),
             qPrintable(log.text()));
    // The one wait is the pause after the first link. A second entry would mean that the run went
    // on to the next one.
    QCOMPARE(host.waits, QList<int>{100});
    QVERIFY(host.opened.isEmpty());
    QVERIFY(!readReport(reportPath("ink", "2005", "01", "01")).contains("</html>"));
}

// Both ways to ask for a stop are tried in both modes, as each mode has its own pause rule and the
// two requests reach the run by different questions.
void TestSearchRun::stopHeardOnAPageOfSkippedLinks_data()
{
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("demanded"); // window closed or a second interrupt, else Cancel Search
    QTest::newRow("plain, Cancel Search") << false << false;
    QTest::newRow("plain, window closed") << false << true;
    QTest::newRow("pattern, Cancel Search") << true << false;
    QTest::newRow("pattern, window closed") << true << true;
}

void TestSearchRun::stopHeardOnAPageOfSkippedLinks()
{
    // A month page of nothing but skipped links: no page is loaded, no busy
    // poll comes, yet a stop asked while the 3,000th link is walked ends
    // the run right after it, without a pause on any of them.
    QStringList hrefs;
    // ".bml" makes the link rules skip each of them, so no page is loaded. There are far more
    // links than the stop needs, so a run that did not listen would go on visibly past it.
    for (int i = 1; i <= 20000; ++i)
        hrefs.append(QStringLiteral("http://j.example/~ink/profile%1.bml").arg(i));
    QHash<QString, ScriptedPage> pages{{J + "01/", {0, hrefs, {}, {}}}};
    QStringList trace;
    RecordingHost host = scriptedHost(pages, &trace);
    const int stopAt = 3000;
    QFETCH(bool, demanded);
    host.onWait = [stopAt, demanded](RecordingHost &h) {
        // No page is busy, and each skipped link makes one wait of length 0, so the 3,000th wait
        // belongs to link 3000.
        if (h.waits.size() == stopAt)
            (demanded ? h.stop : h.cancel) = true;
    };
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {"http://j.example/", kHelp});
    QFETCH(bool, regex);
    QCOMPARE(run.search({"ink", "2005", "01", "01", "tobrin", modeOf(regex)}), RunEnd::Stopped);
    QVERIFY2(log.text().endsWith("link(3000): 'http://j.example/~ink/profile3000.bml' -- "
                                 "skipped\r\n\r\n --- stopped by user --- \r\n"),
             qPrintable(log.text().right(300)));
    // One more wait after the stop, for the front end's words about it.
    QCOMPARE(host.waits, QList<int>(stopAt + 1, 0));
    QCOMPARE(trace.mid(trace.size() - 3), (QStringList{"Visible=1", "Quit", "released"}));
    QVERIFY(host.opened.isEmpty());
}

void TestSearchRun::stopDemandedTakenAfterLinkPause()
{
    // The window closed (or a second interrupt) during a link pause: the run
    // stops right after that wait, with no busy poll.
    QStringList trace;
    RecordingHost host = scriptedHost(twoPostMonth(0, 0), &trace);
    // Sets the stronger request and leaves cancel alone, so the run must hear stopDemanded() by
    // itself. With no busy polls the first wait is the pause after the first post.
    host.onWait = [](RecordingHost &h) { h.stop = true; };
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {"http://j.example/", kHelp});
    QCOMPARE(run.search({"ink", "2005", "01", "01", "tobrin"}), RunEnd::Stopped);
    QVERIFY2(log.text().endsWith("(occurrence 1)\r\n\r\n --- stopped by user --- \r\n"),
             qPrintable(log.text()));
    QCOMPARE(host.waits, QList<int>{100});
    QVERIFY(host.opened.isEmpty());
}

void TestSearchRun::reportWriteFailsMidRun()
{
    // The report is taken away while the first post loads: its hit blocks
    // cannot be appended. The run stops, says why, quits the browser.
    QStringList trace;
    // The single poll of the first post is the first wait of the run. By then the report has been
    // begun, so there is a file to take away.
    RecordingHost host = scriptedHost(twoPostMonth(0, 1), &trace);
    const QString path = reportPath("ink", "2005", "01", "01");
    host.onWait = [&path](RecordingHost &) {
        // True just once: after the swap a folder stands there and later calls do nothing. The
        // folder keeps the run from simply making the file again.
        if (QFileInfo(path).isFile()) {
            QFile::remove(path);
            QDir().mkdir(path);
        }
    };
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {"http://j.example/", kHelp});
    QCOMPARE(run.search({"ink", "2005", "01", "01", "tobrin"}), RunEnd::Failed);
    QCOMPARE(host.messages.size(), 1);
    QVERIFY2(host.messages[0].startsWith(
                 "The report \"results.tmp.ink.2005.01-01.htm\" could not be written: "),
             qPrintable(host.messages[0]));
    // The hit is logged first and the failure after it, since the log line does not depend on the
    // report.
    QVERIFY2(
        log.text().contains("    found string 'tobrin' (occurrence 1)\r\n\r\nreport not written: "),
        qPrintable(log.text()));
    // The failure ends the run at that link; the rest of the month page is not walked.
    QVERIFY(!log.text().contains("link(2)"));
    QCOMPARE(trace.mid(trace.size() - 2), (QStringList{"Quit", "released"}));
    QVERIFY(host.opened.isEmpty());
}

void TestSearchRun::openingFailureStillCompletes()
{
    QStringList trace;
    RecordingHost host = scriptedHost({}, &trace);
    host.openFailure = QStringLiteral("no program for HTML documents");
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {"http://j.example/", kHelp});
    // February to January walks no month, so the run goes straight from its start to opening the
    // report, and the opening is all that can fail.
    QCOMPARE(run.search({"ink", "2005", "02", "01", "x"}), RunEnd::Completed);
    const QString path = reportPath("ink", "2005", "02", "01");
    QCOMPARE(host.opened, QStringList{path});
    // The message names the report by its full path, unlike the messages about writing, which give
    // the bare file name.
    QCOMPARE(host.messages,
             QStringList{"The report \"" + path
                         + "\" could not be opened: no program for HTML documents"});
    // No Navigate stands between the start and the end, which confirms that no page was loaded.
    // The run still quits the browser before it is released.
    QCOMPARE(trace, (QStringList{"Visible=0", "Silent=1", "Offline", "Quit", "released"}));
}

void TestSearchRun::patternGivesUpOnOnePage()
{
    // A pattern that backtracks without end on one page: that page is a miss
    // with a note in the log, and the next page is still tested.
    const QString runaway = QString(40, QLatin1Char('a')) + QLatin1Char('!');
    QHash<QString, ScriptedPage> pages{
        {J + "01/", {0, {"http://j.example/~ink/a.html", "http://j.example/~ink/b.html"}, {}, {}}},
        {"http://j.example/~ink/a.html", {0, {}, runaway, {}}},
        {"http://j.example/~ink/b.html", {0, {}, "aaaa", {}}},
    };
    QStringList trace;
    RecordingHost host = scriptedHost(pages, &trace);
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {"http://j.example/", kHelp});
    QCOMPARE(run.search({"ink", "2005", "01", "01", "^(a|a?)+$", SearchMode::Pattern}),
             RunEnd::Completed);
    // Ends before the reason, which comes from the pattern engine.
    QVERIFY2(log.text().contains("link(1): 'http://j.example/~ink/a.html'\r\nOk \r\n"
                                 "    the pattern gave up on this page: "),
             qPrintable(log.text()));
    QVERIFY2(
        log.text().contains("link(2): 'http://j.example/~ink/b.html'\r\nOk \r\n... scanned;\r\n"
                            "--> link 'http://j.example/~ink/b.html':\r\n"
                            "    found match '^(a|a?)+$' (occurrence 1)\r\n"),
        qPrintable(log.text()));
    // The page that was given up on counts as scanned, so there are 2 scanned links, but it is not
    // a hit.
    QVERIFY(log.text().endsWith("results: 1 links found (see log above);\r\n2 links scanned;\r\n"));
}

void TestSearchRun::cancelWhileAPageIsTested()
{
    // The page's test is part of its load: the run waits for the browser
    // with the loop turning while it runs; Cancel Search clicked in that
    // wait stops the run at once, before the page counts as loaded or
    // scanned, and the worker's match is told to end.
    // Each position looks ahead to the text's end: a walk of the whole match
    // budget on this page.
    const QString slow = QString(200000, QLatin1Char('a'));
    QHash<QString, ScriptedPage> pages{
        {J + "01/", {0, {"http://j.example/~ink/a.html", "http://j.example/~ink/b.html"}, {}, {}}},
        {"http://j.example/~ink/a.html", {0, {}, slow, {}}},
        {"http://j.example/~ink/b.html", {0, {}, "aaaa", {}}},
    };
    QStringList trace;
    RecordingHost host = scriptedHost(pages, &trace);
    host.onWait = [](RecordingHost &h) { h.cancel = true; };
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {"http://j.example/", kHelp});
    QCOMPARE(run.search({"ink", "2005", "01", "01", "a(?=a*z)", SearchMode::Pattern}),
             RunEnd::Stopped);
    QVERIFY2(log.text().endsWith("link(1): 'http://j.example/~ink/a.html'\r\n."
                                 "\r\n --- stopped by user --- \r\n"),
             qPrintable(log.text()));
    QCOMPARE(host.waits.size(), 1);
    QCOMPARE(trace.mid(trace.size() - 3), (QStringList{"Visible=1", "Quit", "released"}));
}

void TestSearchRun::largeInputs()
{
    // 10,000 links on one page and a 10,000-character search string: the run
    // handles every link once, in order, and numbers them all.
    QStringList hrefs;
    QHash<QString, ScriptedPage> pages;
    const QString search = QString(10000, QLatin1Char('q'));
    // The files count from 0 and the links from 1, so 9999.html is link 10000. It alone holds the
    // search text, which makes one hit at the very end.
    for (int i = 0; i < 10000; ++i) {
        const QString href = QStringLiteral("http://j.example/~ink/%1.html").arg(i);
        hrefs.append(href);
        pages.insert(
            href,
            {0,
             {},
             i == 9999 ? QStringLiteral("x ") + search + QStringLiteral(" y") : QStringLiteral("n"),
             {}});
    }
    pages.insert(J + "01/", {0, hrefs, {}, {}});
    QStringList trace;
    RecordingHost host = scriptedHost(pages, &trace);
    ProgressLog log;
    log.setHost(&host);
    SearchRun run(host, log, {"http://j.example/", kHelp});
    QCOMPARE(run.search({"ink", "2005", "01", "01", search}), RunEnd::Completed);
    QVERIFY(log.text().contains("link(10000): 'http://j.example/~ink/9999.html'\r\n"));
    QVERIFY(
        log.text().endsWith("results: 1 links found (see log above);\r\n10000 links scanned;\r\n"));
    // One pause after each link. A page whose test outlasts the run's short
    // join (a busy machine) adds the join's own short waits, never a pause.
    QCOMPARE(std::count(host.waits.cbegin(), host.waits.cend(), SearchRun::kLinkPause),
             qsizetype(10000));
    QVERIFY(std::all_of(host.waits.cbegin(), host.waits.cend(),
                        [](int msec) { return msec == SearchRun::kLinkPause || msec < 20; }));
    // The log went past the cap and was cut back once or more.
    QVERIFY(log.text().startsWith("warning, log too long, truncated...\r\n"));
}

void TestSearchRun::largePageKeepsWindowAnswering_data()
{
    QTest::addColumn<bool>("regex");
    QTest::newRow("plain") << false;
    QTest::newRow("pattern") << true;
}

// The run, the browser and the timer share this thread, so the timer can fire only when the run
// lets the loop turn. Counting its calls while a worker builds the document shows that the window
// would have been served too.
void TestSearchRun::largePageKeepsWindowAnswering()
{
    // A 16 MiB post: while its document is built, calls queued on this
    // thread still run (a timer that fires whenever the loop turns sees the
    // work under way), and the run still finds the hit at the page's end.
    QFETCH(bool, regex);
    QByteArray page = "<html><body><p>";
    // Holds the words searched for and stands at the end of the page, so the hit proves that the
    // document was read to its last words.
    const QByteArray tail = "<p>the last words: tobrin</p></body></html>";
    const QByteArray filler = "<a href=\"#n\">nothing</a> to see here, only words.<br>\n";
    const qsizetype size = 16 * 1024 * 1024;
    page.reserve(size);
    // Room for the tail is counted in before each piece, so the finished page comes as near to 16
    // MiB as whole pieces allow and does not exceed it.
    while (page.size() + filler.size() + tail.size() <= size)
        page += filler;
    page += tail;
    fixture::Route post;
    post.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    post.body = page;
    fixture::Route month;
    month.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    month.body = "<html><body><a href=\"{{base}}~huge/big.html\">big</a></body></html>";
    // Added to the shared server under a nick of their own and taken away again at the end.
    m_server.addRoute(QStringLiteral("/~huge/2005/01/"), month);
    m_server.addRoute(QStringLiteral("/~huge/big.html"), post);

    RecordingHost host;
    // A view of the browser for the timer; the pointer returned to the run owns it. It is null
    // until the run creates the browser, and the timer checks for that.
    Browser *browser = nullptr;
    host.makeBrowser = [&browser](QString *) {
        std::unique_ptr<Browser> b = createEmbeddedBrowser(SettingsStore());
        browser = b.get();
        return b;
    };
    // Counts the turns of this thread's loop that came while the big page's
    // document was being built on a worker (the browser busy, the worker at
    // work).
    int whileBuilding = 0;
    ProgressLog log;
    log.setHost(&host);
    QTimer probe;
    // An interval of 0 fires each time the loop has dealt with its waiting events, so even a short
    // turn of the loop is noticed.
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Three conditions narrow the count to the moment meant: a worker is active, the log has
        // reached the big post, and the browser still calls itself busy. Without the second, the
        // small month page could be counted.
        if (!browser || QThreadPool::globalInstance()->activeThreadCount() == 0)
            return;
        if (!log.text().contains(QStringLiteral("big.html'")))
            return;
        if (browser->Busy())
            ++whileBuilding;
    });
    // Started before the search, which returns only when the run is over; the timer gets its turns
    // from inside the host's waits.
    probe.start();
    SearchRun run(host, log, {m_base, kHelp});
    const RunEnd end
        = run.search({"huge", "2005", "01", "01", "last words: tobrin", modeOf(regex)});
    probe.stop();
    QCOMPARE(end, RunEnd::Completed);
    QVERIFY2(log.text().contains("1 links found"), qPrintable(log.text().right(300)));
    // One turn is enough. How many there are depends on the machine, so no higher number is asked
    // for.
    QVERIFY(whileBuilding > 0);
    m_server.removeRoute(QStringLiteral("/~huge/2005/01/"));
    m_server.removeRoute(QStringLiteral("/~huge/big.html"));
}

// A core application is enough for the event loop, the network and the timers used here; no
// display is needed. The moc output is included below because the test class is defined in this
// file.
QTEST_GUILESS_MAIN(TestSearchRun)
#include "test_searchrun.moc"
