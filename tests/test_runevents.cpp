// The progress log's wording, driven by a run's events alone: no browser, no
// report, no host. What a run does is the run tests' business; here each
// event must be written exactly as the log has always shown it.

#include "journal/textcompare.h"
#include "search/progresslog.h"
#include "search/progresslogwriter.h"
#include "search/runeventfanout.h"

#include <QTest>

#include <functional>

using namespace tobrin;

namespace {

using Script = QList<std::function<void(RunEvents &)>>;

// The year page's address, shared by the opening event and by the month address that the rows
// build on it. The echo lines below spell the same address out as plain text, so a change here
// must be made there too.
const QString kYear = QStringLiteral("http://j.example/~ink/2005/");

// Builds the event that opens a row's script. The mode decides how a later hit is worded: "found
// string" for a plain run, "found match" for a pattern run. Warnings are written after the echo of
// the request, one line for each.
RunStarted started(SearchMode mode, QStringList warnings = {})
{
    RunStarted e;
    // Filled by position: nick, year, first month, last month, search text, mode. A member added
    // before the mode would shift these values; those after it keep their defaults.
    e.request = {"ink", "2005", "01", "02", "Tobrin", mode};
    e.settings = {"http://j.example/", "http://help.invalid/", warnings};
    e.yearAddress = kYear;
    return e;
}

// Ends the last line as well as the inner ones, as the log does: {"a", "b"} gives "a\r\nb\r\n". An
// empty string in the list therefore stands for a blank line of the log.
QString crlf(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// What runStarted writes for the request made by started(), in this order. It opens the expected
// text of each row, so the rows list just the lines that follow it.
const QStringList kEcho{"nick: \"ink\";",
                        "year: \"2005\";",
                        "search-string: \"Tobrin\";",
                        "link: \"http://j.example/~ink/2005/\";",
                        "from month: 01;",
                        "to month: 02;"};

} // namespace

// QTest keeps column values through Qt's meta-type system, so the alias has to be known there
// before addColumn and QFETCH can use it. The macro belongs at global scope, after the unnamed
// namespace is closed.
Q_DECLARE_METATYPE(Script)

class TestRunEvents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void logWording_data();
    void logWording();
    void aHitIsNeverPartedByTheCapWarning();
    void fanOutHandsEveryListenerEachEventInOrder();
    void fanOutForwardsEveryEvent();
};

void TestRunEvents::logWording_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("log");

    const QString a = QStringLiteral("http://j.example/~ink/1.html");
    const QString b = QStringLiteral("http://j.example/~ink/2.html");
    const QString month = kYear + QStringLiteral("01/");

    QTest::newRow("plain run: busy polls, a skip, a hit, a miss, the summary")
        << Script{[](RunEvents &l) { l.runStarted(started(SearchMode::Plain)); },
                  [](RunEvents &l) { l.walkStarted({1}); },
                  [=](RunEvents &l) {
                      l.monthLoading({month, "01"});
                  },
                  [](RunEvents &l) { l.browserBusy({}); },
                  [](RunEvents &l) { l.browserBusy({}); },
                  [=](RunEvents &l) {
                      l.pageLoaded({PageKind::Month, month, true, {}, {}});
                  },
                  [](RunEvents &l) {
                      l.linkSkipped({1, "http://j.example/~ink/2005/02/"});
                  },
                  [=](RunEvents &l) {
                      l.linkVisited({2, a, a});
                  },
                  [](RunEvents &l) { l.browserBusy({}); },
                  [=](RunEvents &l) {
                      l.pageLoaded({PageKind::Post, a, true, {}, {}});
                  },
                  [=](RunEvents &l) { l.pageScanned({a}); },
                  [=](RunEvents &l) {
                      l.hit({a, 1, "... x ... "});
                  },
                  [=](RunEvents &l) {
                      l.linkVisited({3, b + "?thread=1", b});
                  },
                  [=](RunEvents &l) {
                      l.pageLoaded({PageKind::Post, b, true, {}, {}});
                  },
                  [=](RunEvents &l) { l.pageScanned({b}); },
                  [](RunEvents &l) {
                      l.runFinished({{1, 2, 0, 0}});
                  }}
        << crlf(kEcho
                + QStringList{"Loading page ... \"http://j.example/~ink/2005/01/\";",
                              "..Page loaded, parsing...",
                              "link(1): 'http://j.example/~ink/2005/02/' -- skipped",
                              "link(2): 'http://j.example/~ink/1.html'", ".Ok ", "... scanned;",
                              "--> link 'http://j.example/~ink/1.html':",
                              "    found string 'Tobrin' (occurrence 1)",
                              "link(3): 'http://j.example/~ink/2.html'", "Ok ", "... scanned;", "",
                              "--------------------", "results: 1 links found (see log above);",
                              "2 links scanned;"});

    QTest::newRow("pattern run: a page given up on, a hit, then stopped")
        << Script{[](RunEvents &l) { l.runStarted(started(SearchMode::Pattern)); },
                  [=](RunEvents &l) {
                      l.linkVisited({7, a, a});
                  },
                  [=](RunEvents &l) {
                      l.pageLoaded({PageKind::Post, a, true, {}, {}});
                  },
                  [=](RunEvents &l) {
                      l.pageGaveUp({a, "the pattern gave up on this page: too much backtracking"});
                  },
                  [=](RunEvents &l) { l.pageScanned({a}); },
                  [=](RunEvents &l) {
                      l.linkVisited({8, b, b});
                  },
                  [=](RunEvents &l) {
                      l.pageLoaded({PageKind::Post, b, true, {}, {}});
                  },
                  [=](RunEvents &l) { l.pageScanned({b}); },
                  [=](RunEvents &l) {
                      l.hit({b, 3, {}});
                  },
                  [](RunEvents &l) { l.browserBusy({}); },
                  [](RunEvents &l) { l.runStopped({}); }}
        << crlf(kEcho
                + QStringList{"link(7): 'http://j.example/~ink/1.html'", "Ok ",
                              "    the pattern gave up on this page: too much backtracking",
                              "... scanned;", "link(8): 'http://j.example/~ink/2.html'", "Ok ",
                              "... scanned;", "--> link 'http://j.example/~ink/2.html':",
                              "    found match 'Tobrin' (occurrence 3)", ".",
                              " --- stopped by user --- "});

    QTest::newRow("pages not loaded, read in part, a reason missing")
        << Script{[](RunEvents &l) { l.runStarted(started(SearchMode::Plain)); },
                  [=](RunEvents &l) {
                      l.pageLoaded({PageKind::Month,
                                    month,
                                    false,
                                    "the server answered 404 "
                                    "Not Found",
                                    {}});
                  },
                  [=](RunEvents &l) {
                      l.pageLoaded({PageKind::Post, a, true, {}, "cut at 16 MiB"});
                  },
                  [=](RunEvents &l) {
                      l.pageLoaded({PageKind::Post, b, false, {}, "x"});
                  }}
        << crlf(kEcho
                + QStringList{"Page loaded, parsing...",
                              "    page not loaded: the server answered 404 Not Found", "Ok ",
                              "    page read in part: cut at 16 MiB", "Ok ",
                              "    page not loaded: no reason given", "    page read in part: x"});

    QTest::newRow("settings warnings, then the browser not started")
        << Script{[](RunEvents &l) {
                      l.runStarted(started(SearchMode::Plain, {"one", "two"}));
                  },
                  [](RunEvents &l) { l.browserNotStarted({"no memory"}); }}
        << crlf(kEcho
                + QStringList{"settings warning: one", "settings warning: two", "",
                              "browser not started: no memory"});

    QTest::newRow("offline") << Script{
        [](RunEvents &l) { l.runStarted(started(SearchMode::Plain)); },
        [](RunEvents &l) {
            l.offlineRefused({});
        }} << crlf(kEcho + QStringList{"", "Detected IE is offline; search stopped."});

    QTest::newRow("report not written, with and without a reason")
        << Script{[](RunEvents &l) { l.runStarted(started(SearchMode::Plain)); },
                  [](RunEvents &l) { l.reportNotWritten({"disk full"}); },
                  [](RunEvents &l) { l.reportNotWritten({}); }}
        << crlf(kEcho
                + QStringList{"", "report not written: disk full", "",
                              "report not written: no reason given"});

    QTest::newRow("service refused")
        << Script{[](RunEvents &l) { l.runStarted(started(SearchMode::Plain)); },
                  [](RunEvents &l) { l.serviceRefused({"HTTP 412 Precondition Failed"}); }}
        << crlf(kEcho
                + QStringList{"", "The journal service is refusing requests; search stopped."});

    const QString calendar = QStringLiteral("http://j.example/~ink/calendar");
    QTest::newRow("archive pages: a calendar, a year unread, runs of months skipped")
        << Script{[](RunEvents &l) { l.runStarted(started(SearchMode::Plain)); },
                  [=](RunEvents &l) { l.archivePageLoading({calendar}); },
                  [](RunEvents &l) { l.browserBusy({}); },
                  [=](RunEvents &l) {
                      l.archivePageLoaded({calendar, true, {}, {}});
                  },
                  [=](RunEvents &l) {
                      l.journalMoved({"ink", "http://j.example/~quill/"});
                  },
                  [](RunEvents &l) { l.archivePageLoading({"http://j.example/~quill/2005/"}); },
                  [](RunEvents &l) {
                      l.archivePageLoaded({"http://j.example/~quill/2005/",
                                           false,
                                           "the server answered 500 Internal Server Error",
                                           {}});
                  },
                  [](RunEvents &l) { l.yearNotRead({2005}); },
                  [](RunEvents &l) { l.walkStarted({2}); },
                  [](RunEvents &l) {
                      l.monthsSkipped({"2004", 3, "2004", 3});
                  },
                  [](RunEvents &l) {
                      l.monthsSkipped({"2004", 2, "2004", 7});
                  },
                  [](RunEvents &l) {
                      l.monthsSkipped({"2004", 8, "2009", 2});
                  }}
        << crlf(kEcho
                + QStringList{"Loading page ... \"http://j.example/~ink/calendar\";",
                              ".Page loaded, parsing...",
                              "    journal ink now lives at http://j.example/~quill/",
                              "Loading page ... \"http://j.example/~quill/2005/\";",
                              "Page loaded, parsing...",
                              "    page not loaded: the server answered 500 Internal Server Error",
                              "    no months read from the page of 2005: every month of it walked",
                              "month 03 of 2004: no posts, skipped",
                              "months 02-07 of 2004: no posts, skipped",
                              "months 2004/08 to 2009/02: no posts, skipped"});

    QTest::newRow("a calendar without years, a journal that is gone")
        << Script{[](RunEvents &l) { l.runStarted(started(SearchMode::Plain)); },
                  [=](RunEvents &l) { l.calendarEmpty({calendar}); },
                  [](RunEvents &l) {
                      l.journalGone({"ink", "suspended", "403 Forbidden"});
                  }}
        << crlf(kEcho
                + QStringList{"    the calendar lists no year: no month searched", "",
                              "journal ink is suspended (the server answered 403 Forbidden); "
                              "search stopped."});
}

void TestRunEvents::logWording()
{
    QFETCH(Script, script);
    QFETCH(QString, log);
    // The log of an earlier run is replaced by the first event.
    ProgressLog progress(QStringLiteral("an earlier run's log\r\n"));
    // The writer works on the log it is given, so the events' words are read back from progress
    // and not from the writer.
    ProgressLogWriter writer(progress);
    for (const auto &event : std::as_const(script))
        event(writer);
    COMPARE_TEXT(progress.text(), log, "log");
}

// A hit takes two lines, and the warning about a cut log must come before both. The log is filled
// first so that the hit is the very write that meets the cap.
void TestRunEvents::aHitIsNeverPartedByTheCapWarning()
{
    ProgressLog progress;
    ProgressLogWriter writer(progress);
    writer.runStarted(started(SearchMode::Plain));
    // Stops at the first size that reaches the cap. The next write then finds the log full and
    // replaces it, so none of these skipped links may remain in the expected text.
    for (qint64 n = 1; progress.text().size() < ProgressLog::kCap; ++n)
        writer.linkSkipped({n, QStringLiteral("http://j.example/x.bml")});
    writer.hit({QStringLiteral("http://j.example/~ink/1.html"), 12, {}});
    COMPARE_TEXT(
        progress.text(),
        crlf({"warning, log too long, truncated...", "--> link 'http://j.example/~ink/1.html':",
              "    found string 'Tobrin' (occurrence 12)"}),
        "log");
}

// Compares two logs written through the fan-out with one written directly. The wording itself is
// not checked here, so the events need not form a run that could happen.
void TestRunEvents::fanOutHandsEveryListenerEachEventInOrder()
{
    // Two writers behind one fan-out write the same log as one alone; a
    // listener added as null is no listener.
    ProgressLog first;
    ProgressLog second;
    ProgressLogWriter one(first);
    ProgressLogWriter two(second);
    RunEventFanOut fanOut;
    fanOut.add(&one);
    fanOut.add(nullptr);
    fanOut.add(&two);

    ProgressLog alone;
    ProgressLogWriter reference(alone);
    // Both targets get the same calls from one loop body, so the two sequences cannot drift apart.
    // The casts give the list's elements one common type, which the braces need to be deduced.
    for (RunEvents *l : {static_cast<RunEvents *>(&fanOut), static_cast<RunEvents *>(&reference)}) {
        l->runStarted(started(SearchMode::Pattern, {"w"}));
        l->browserNotStarted({"b"});
        l->offlineRefused({});
        l->walkStarted({2});
        l->monthLoading({"m", "01"});
        l->browserBusy({});
        l->pageLoaded({PageKind::Month, "m", false, "f", "p"});
        l->redirectNotFollowed({"t", "o"});
        l->adultNoticeMet({PageKind::Post, "t", AdultNoticeState::Blocked});
        l->adultNoticeMet({PageKind::Month, "m", AdultNoticeState::NotConfirmed});
        l->adultNoticeMet({PageKind::Post, "t", AdultNoticeState::Confirmed});
        l->sessionEnded({"u"});
        l->serviceRefused({"r"});
        l->linkSkipped({1, "s"});
        l->linkVisited({2, "v", "t"});
        l->pageGaveUp({"t", "g"});
        l->pageScanned({"t"});
        l->hit({"t", 1, "x"});
        l->runFinished({{1, 1, 1, 0}});
        l->reportNotWritten({"n"});
        l->runStopped({});
    }
    COMPARE_TEXT(first.text(), alone.text(), "first listener");
    COMPARE_TEXT(second.text(), alone.text(), "second listener");
}

namespace {

// Names each event it is told, in order.
class EventNames : public RunEvents {
public:
#define TOBRIN_NAME_EVENT(name, Event)                                                             \
    void name(const Event &) override                                                              \
    {                                                                                              \
        names.append(QStringLiteral(#name));                                                       \
    }
    TOBRIN_RUN_EVENTS(TOBRIN_NAME_EVENT)
#undef TOBRIN_NAME_EVENT
    QStringList names;
};

} // namespace

void TestRunEvents::fanOutForwardsEveryEvent()
{
    // Every event of the list, sent to the fan-out as a listener's base:
    // each reaches both listeners, once, in order. A forward left out of
    // the fan-out would leave its name out here.
    EventNames one;
    EventNames two;
    RunEventFanOut fanOut;
    fanOut.add(&one);
    fanOut.add(&two);
    RunEvents &events = fanOut;
    QStringList sent;
#define TOBRIN_SEND_EVENT(name, Event)                                                             \
    events.name(Event{});                                                                          \
    sent.append(QStringLiteral(#name));
    TOBRIN_RUN_EVENTS(TOBRIN_SEND_EVENT)
#undef TOBRIN_SEND_EVENT
    QCOMPARE(sent.size(), 28);
    QCOMPARE(one.names, sent);
    QCOMPARE(two.names, sent);
}

// Runs the tests with a core application, without a display. The moc include after it is needed
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRunEvents)
#include "test_runevents.moc"
