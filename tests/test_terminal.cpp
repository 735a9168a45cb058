// The terminal front end tobrin-search, run as a program: its arguments, its
// output streams and its exit statuses.

#include "journal/caserows.h"
#include "journal/casesession.h"
#include "journal/isolatedhome.h"
#include "journal/journalserver.h"
#include "journal/runcase.h"
#include "journal/terminaltool.h"
#include "journal/textcompare.h"
#include "platform/settingsstore.h"
#include "report/reportblocks.h"
#include "search/searchrun.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/types.h>
#include <unistd.h>

using namespace tobrin;
using fixture::dotsToPlaceholder;
using fixture::readReport;

namespace {

// What a run of the tool wrote, as text.
struct Outcome {
    // A run counts as normal only when it both finished within the time limit and did not crash.
    // Tests check this before the exit code, because a killed process has no status of its own to
    // compare.
    bool normalExit = false; // ended by itself, not by a signal or the time limit
    // The start value matches none of the statuses 0, 1, 2 and 130 that the help text lists, so an
    // Outcome that was not filled in cannot pass for a real result. asText fills the four fields
    // by position, so their order here and the order in its braces must stay the same.
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class TestTerminal : public QObject {
    Q_OBJECT

private:
    // Supplies the home, the work folder and the environment given to the tool. It stands before
    // m_server, so it is destroyed after it.
    fixture::IsolatedHome m_home;
    // The tool's current folder, where a report lands when no -o is given. Several tests compare
    // its full listing, so a file left over from an earlier test would make them fail.
    QString m_workDir;
    // One journal for all tests that search the common fixture pages; the end-to-end cases start a
    // server of their own through serveCase. Its request log goes on growing from test to test, so
    // a test that compares the log calls clearRequestLog first.
    fixture::JournalServer m_server;
    // The address of m_server with its final "/". Tests append paths such as
    // "~ink_reader/101.html" straight to it, and chop(1) takes off exactly that slash where an
    // address without one is wanted.
    QString m_base;

    // The log as the terminal tool prints it: LF line ends.
    static QString lf(QString text)
    {
        // Only the pair CR LF is changed, so a stray CR would stay in the text and show up in a
        // comparison. It serves the expected log files and the offline message, both of which are
        // brought to LF before they are compared with standard output or standard error.
        text.replace("\r\n", "\n");
        return text;
    }
    // The common start of every run here. A test that needs more, such as another DISPLAY, a
    // trigger on the output or a step in the child before exec, changes the returned plan and then
    // passes it to run.
    fixture::ToolPlan plan(const QStringList &args) const
    {
        fixture::ToolPlan plan;
        plan.arguments = args;
        plan.workDir = m_workDir;
        plan.environment = m_home.environment();
        // LC_ALL overrides LANG and the other LC_ variables, so the tester's own locale has no
        // say. The tests need this twice: system error texts such as "No space left on device" are
        // compared in English, and asText decodes both streams as UTF-8.
        plan.environment.insert("LC_ALL", "C.UTF-8");
        // A stand-in for the desktop's opener that only notes what it was
        // asked to open.
        plan.environment.insert("PATH", m_home.path() + "/bin:" + plan.environment.value("PATH"));
        plan.environment.insert("OPENED_LOG", m_home.path() + "/opened.txt");
        return plan;
    }
    // Bytes that are not valid UTF-8 turn into replacement characters here and so fail the later
    // text comparisons. The raw streams are not kept in the Outcome.
    static Outcome asText(const fixture::ToolRun &run)
    {
        return {run.finished && !run.crashed, run.exitCode, QString::fromUtf8(run.out),
                QString::fromUtf8(run.err)};
    }
    // Takes a finished plan, so that whatever the test has put into it beforehand is in force for
    // the run. It returns once the tool has ended or was given up, so requests and files can be
    // looked at straight afterwards; only a detached opener may still be at work.
    static Outcome run(const fixture::ToolPlan &plan)
    {
        return asText(fixture::runTerminalTool(plan));
    }
    // Adds no --service of its own. A search started without one takes its address from the
    // settings store, which serviceFromSettingsAndOpen uses on purpose; other searches have to
    // name the test journal themselves.
    Outcome runProgram(const QStringList &args) const { return run(plan(args)); }
    // The same, with DISPLAY set to display (empty: no graphical session).
    Outcome runWithDisplay(const QStringList &args, const QString &display) const
    {
        // WAYLAND_DISPLAY is dropped in either case, so that DISPLAY alone decides whether the
        // tool sees a graphical session. Otherwise a test run from a Wayland desktop would find a
        // session even when display is empty.
        fixture::ToolPlan p = plan(args);
        p.environment.remove("WAYLAND_DISPLAY");
        if (display.isEmpty())
            p.environment.remove("DISPLAY");
        else
            p.environment.insert("DISPLAY", display);
        return run(p);
    }
    // An expected file for a run against the server at base.
    QString expectedText(const QString &file, const QString &base) const
    {
        // The three values are put in for the parts of an expected file that differ between runs:
        // the server's address, the work folder and the signature block. The block is built from
        // the help page address in the settings store, which is the tool's own store because
        // initTestCase has entered m_home.
        return fixture::expectedText(
            file,
            {base, m_workDir, report::signatureBlock(SettingsStore().helpPageAddress(), base)});
    }
    // An end-to-end case as the tool's arguments; "--" ends the options, so
    // any search string is taken as it stands.
    static QStringList argumentsOf(const fixture::RunCase &c, const QString &service)
    {
        // Options come first and the five arguments last, after "--". A caller that wants one more
        // option, such as --json, --reuse or --open, must therefore put it in front of this list;
        // appended, it would be taken as a sixth argument.
        QStringList args;
        if (c.pattern)
            args << "--regex";
        if (c.postsOnly)
            args << "--posts-only";
        if (c.confirmAdult)
            args << "--confirm-adult";
        // After "--" the order is NICK YEAR FROM_MONTH TO_MONTH SEARCH. The month texts are passed
        // exactly as the case holds them, since some cases exist to have them refused.
        args << "--service" << service << "--" << c.nick << c.year << c.fromMonth << c.toMonth
             << c.search;
        return args;
    }
    // Where the run leaves the report, under the name it is known by.
    QString reportPathOf(const fixture::RunCase &c) const
    {
        // The texts go in as they were typed, not as numbers: ink_reader, 2004-2005, 11 and 2 give
        // results.tmp.ink_reader.2004-2005.11-2.htm. The single arg() call with several values
        // fills all places in one pass, so a "%" and digit inside one value are not taken for
        // another place.
        return QStringLiteral("%1/results.tmp.%2.%3.%4-%5.htm")
            .arg(m_workDir, c.nick, c.year, c.fromMonth, c.toMonth);
    }
    QString reportOf(const fixture::RunCase &c) const { return readReport(reportPathOf(c)); }
    // The last line of a run that finished its report.
    static QString reportLine(const QString &path)
    {
        // The path must be the absolute one, since the tool names the report in full even when it
        // was started in the work folder.
        return "tobrin-search: report: " + path + "\n";
    }
    // Writes the same value that --offline and --online write, into the store that both processes
    // share. A failing QVERIFY2 in a helper only leaves the helper: the test is marked as failed,
    // yet the calling function still goes on.
    void setOffline(bool on)
    {
        SettingsStore store;
        QString error;
        QVERIFY2(store.RegWrite(SettingsStore::kOfflineValue, on ? 1 : 0, "REG_DWORD", &error),
                 qPrintable(error));
    }

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void help();
    void version();
    void wrongArguments_data();
    void wrongArguments();
    void optionsAsGetoptTakesThem_data();
    void optionsAsGetoptTakesThem();
    void argumentsCheckedBeforeAnythingLoads_data();
    void argumentsCheckedBeforeAnythingLoads();
    void timeoutEndsASilentAnswer();
    void userAgentSent();
    void exitStatus_data();
    void exitStatus();
    void normalRun_data();
    void normalRun();
    void refusedRun_data();
    void refusedRun();
    void standardOutputNotWritten_data();
    void standardOutputNotWritten();
    void outputModes_data();
    void outputModes();
    void quietStopsAtTheFirstHit();
    void jsonLinesAgainstTheLog_data();
    void jsonLinesAgainstTheLog();
    void colourOnlyOnATerminal_data();
    void colourOnlyOnATerminal();
    void reportOutput_data();
    void reportOutput();
    void noReport();
    void openerDetached();
    void openWithoutGraphicalSession();
    void openerFailureSaid();
    void progressLineOnlyOnTerminal_data();
    void progressLineOnlyOnTerminal();
    void onlineOfflineSwitch();
    void patternRunAndDashedSearch();
    void offlineRefusal();
    void serviceFromSettingsAndOpen();
    void stoppedBySignal_data();
    void stoppedBySignal();
    void refusedRunIsNotOpened();
    void reuseReadsKeptPosts_data();
    void reuseReadsKeptPosts();
    void reuseKeepsTheCachedPost();
    void wholeJournalYearTaken_data();
    void wholeJournalYearTaken();
    void shortHelp();
    void eachAddressOnce_data();
    void eachAddressOnce();
    void excerpts_data();
    void excerpts();
    void causesOnStandardError();
    void noReportUnasked_data();
    void noReportUnasked();
    void reportToStandardOutput();
    void defaultsFile_data();
    void defaultsFile();
    void noBreakSpaceFoundByPlainSearch();
    void commentPagesNamedWithTheirExcerpts();
};

void TestTerminal::initTestCase()
{
    const QString program = fixture::terminalProgram();
    QVERIFY2(!program.isEmpty(), "TOBRIN_SEARCH_PROGRAM is not set (ctest sets it)");
    QVERIFY2(QFile::exists(program), qPrintable(program));

    QVERIFY(m_home.isValid());
    // The test process reads and writes the same settings store as the
    // program it starts.
    m_home.enter();
    m_workDir = m_home.workDir();

    QVERIFY(QDir().mkpath(m_home.path() + "/bin"));
    QFile opener(m_home.path() + "/bin/xdg-open");
    QVERIFY(opener.open(QIODevice::WriteOnly));
    // It notes its arguments, where its three standard streams lead (read
    // before its own redirection to the note) and its session, in its own
    // file: its standard output is not ours to read.
    opener.write(
        "#!/bin/sh\n"
        "streams=$(for fd in 0 1 2; do printf 'fd%s %s\\n' $fd \"$(readlink /proc/$$/fd/$fd)\"; "
        "done)\n"
        "{\n"
        "  printf 'arg %s\\n' \"$@\"\n"
        "  printf '%s\\n' \"$streams\"\n"
        "  printf 'sid %s\\n' \"$(cut -d' ' -f6 /proc/$$/stat)\"\n"
        "} >> \"$OPENED_LOG.part\"\n"
        "mv \"$OPENED_LOG.part\" \"$OPENED_LOG\"\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QString error;
    QVERIFY2(m_server.loadDirectory(fixture::fixtureDir() + QStringLiteral("/runs"), &error),
             qPrintable(error));
    // A month that links one post twice and once more with a query, and a
    // post whose words are parted by a no-break space.
    const auto page = [](const QByteArray &body) {
        fixture::Route route;
        route.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        route.body = "<html><body>" + body + "</body></html>";
        return route;
    };
    m_server.addRoute("/~echo_links/2005/01/",
                      page("<a href=\"{{base}}~echo_links/1.html\">one</a>"
                           "<a href=\"{{base}}~echo_links/1.html\">one again</a>"
                           "<a href=\"{{base}}~echo_links/1.html?nc=2\">2 comments</a>"
                           "<a href=\"{{base}}~echo_links/2.html\">two</a>"));
    m_server.addRoute("/~echo_links/1.html",
                      page("<p>The tobrin stone, and later a second tobrin in the field.</p>"));
    m_server.addRoute("/~echo_links/2.html",
                      page("<p>We met at the floor&nbsp;marker by the old mill.</p>"));
    QVERIFY(m_server.start());
    m_base = m_server.baseUrl();
}

// Runs after each test function and each data row, whether it passed or not. It undoes what a test
// may have left behind: the offline switch, the service address in the settings, the opener's note
// and the files in the work folder.
void TestTerminal::cleanup()
{
    setOffline(false);
    // The QSettings object is a temporary, and its destructor writes the removal to the file. The
    // tool's next run is a separate process and reads the address from that file, so the change
    // must not stay in memory.
    QSettings(SettingsStore().filePath(), QSettings::IniFormat)
        .remove("tobrin/JournalServiceAddress");
    // Most tests leave no note, and removing a file that does not exist simply returns false, so
    // the result is not looked at.
    QFile::remove(m_home.path() + "/opened.txt");
    m_home.emptyWorkDir();
}

void TestTerminal::help()
{
    const Outcome o = runProgram({"--help"});
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 0);
    // The program's own name, never the path it was started by.
    QVERIFY2(
        o.out.startsWith("Usage: tobrin-search [OPTIONS] NICK YEAR FROM_MONTH TO_MONTH SEARCH\n"),
        qPrintable(o.out));
    for (const char *option : {"--regex",
                               "-q, --quiet",
                               "-o, --output PATH",
                               "--no-report",
                               "--open",
                               "--service URL",
                               "--timeout SECONDS",
                               "--user-agent TEXT",
                               "-l, --files-with-matches",
                               "-c, --count",
                               "-m, --max-count NUM",
                               "--json",
                               "--color[=WHEN]",
                               "--colour[=WHEN]",
                               "--online",
                               "--offline",
                               "-h, --help",
                               "-V, --version",
                               "-x, --excerpts",
                               "--no-config",
                               "tobrin-search.conf"})
        QVERIFY2(o.out.contains(option), option);
    QVERIFY(!o.out.contains("help-all"));
    for (const char *status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  130 "})
        QVERIFY2(o.out.contains(status), status);
    QVERIFY(o.out.contains("\n  tobrin-search -l "));
    // The arguments as they are checked.
    QVERIFY(o.out.contains("\n  FROM_MONTH  the first month, 1 to 12 "));
    QVERIFY(o.out.contains("from 1999 to this year"));
    QVERIFY(!o.out.contains("\r"));
    QCOMPARE(o.err, QString());
    QVERIFY(o.out.split('\n').size() > 100);
}

void TestTerminal::version()
{
    // Both spellings must print the same single line and nothing on standard error. The version is
    // compared as a whole, so raising it in the program means changing the text below.
    for (const char *option : {"--version", "-V"}) {
        const Outcome o = runProgram({option});
        QCOMPARE(o.exitCode, 0);
        QCOMPARE(o.out, QStringLiteral("tobrin-search 0.0.0.9\n"));
        QCOMPARE(o.err, QString());
    }
}

void TestTerminal::wrongArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // a piece of what standard error says
    QTest::newRow("none") << QStringList{} << "expected 5 arguments";
    QTest::newRow("four") << QStringList{"ink_reader", "2005", "01", "02"} << "got 4";
    QTest::newRow("six") << QStringList{"ink_reader", "2005", "01", "02", "x", "y"} << "got 6";
    QTest::newRow("unknown option")
        << QStringList{"--bogus", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: unknown option '--bogus'\ntobrin-search: Try 'tobrin-search --help'";
    // Letters after one dash are options each, as getopt has them; the
    // word they came in is named with the letter.
    QTest::newRow("unknown single-dash word")
        << QStringList{"-foo", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: unknown option '-f' in '-foo'\n";
    QTest::newRow("long name after one dash")
        << QStringList{"-regex", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: unknown option '-r' in '-regex' (did you mean '--regex'?)\n";
    QTest::newRow("unknown letter in a bundle")
        << QStringList{"-qz", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: unknown option '-z' in '-qz'\n";
    QTest::newRow("ambiguous prefix")
        << QStringList{"--s", "x", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: option '--s' is ambiguous; it may be '--service', '--sign-in', "
           "'--sign-out'\n";
    QTest::newRow("value for a switch")
        << QStringList{"--regex=yes", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: option '--regex' takes no value\n";
    QTest::newRow("letter without its value")
        << QStringList{"ink_reader", "2005", "01", "02", "x", "-o"}
        << "tobrin-search: Missing value after '-o'.\n";
    QTest::newRow("--timeout not a number")
        << QStringList{"--timeout", "ten", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: --timeout: \"ten\" is not a whole number of seconds from 1 to 3600.\n";
    QTest::newRow("--timeout zero")
        << QStringList{"--timeout=0", "ink_reader", "2005", "01", "02", "x"}
        << "--timeout: \"0\" is not a whole number of seconds from 1 to 3600.";
    QTest::newRow("--timeout too long")
        << QStringList{"--timeout=3601", "ink_reader", "2005", "01", "02", "x"}
        << "--timeout: \"3601\" is not";
    // The UserAgent setting's rule: a header line of its own.
    QTest::newRow("--user-agent with a line end")
        << QStringList{"--user-agent", "probe\r\nX-Evil: 1", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: --user-agent: \"probe\\x0d\\x0aX-Evil: 1\" is not one line of printable "
           "text.\n";
    QTest::newRow("--user-agent with ESC")
        << QStringList{"--user-agent", "a\x1b[2Jb", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: --user-agent: \"a\\x1b[2Jb\" is not one line of printable text.\n";
    QTest::newRow("two output modes")
        << QStringList{"-lc", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: --files-with-matches, --count cannot be given together.\n";
    QTest::newRow("--json and -q")
        << QStringList{"--json", "-q", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: --quiet, --json cannot be given together.\n";
    QTest::newRow("-m zero")
        << QStringList{"-m0", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: --max-count: \"0\" is not a whole number from 1 up.\n";
    QTest::newRow("-m not a number")
        << QStringList{"--max-count", "few", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: --max-count: \"few\" is not a whole number from 1 up.\n";
    QTest::newRow("--color=sometimes")
        << QStringList{"--color=sometimes", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: --color: \"sometimes\" is not auto, always or never.\n";
    // As grep: a value of --color comes only after "=".
    QTest::newRow("--color never, apart")
        << QStringList{"--color", "never", "ink_reader", "2005", "01", "02", "x"}
        << "expected 5 arguments, NICK YEAR FROM_MONTH TO_MONTH SEARCH, got 6.";
    QTest::newRow("-q --open without -o")
        << QStringList{"-q", "--open", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: --quiet writes no report unless --output is given, so --open has "
           "nothing to open.\n";
    // Longer than servers take: refused before a request, which could not
    // reach the address given anyway.
    const QStringList search{"ink_reader", "2005", "01", "02", "x"};
    const QStringList nowhere{"--service", "http://127.0.0.1:9/", "--user-agent"};
    QTest::newRow("--user-agent of 100 KB")
        << nowhere + QStringList{QString(100 * 1024, 'a')} + search
        << "tobrin-search: --user-agent: the text is longer than 512 bytes (102400); nothing was "
           "sent.\n";
    QTest::newRow("--user-agent one byte too long, the last letter of two bytes")
        << nowhere + QStringList{QString(511, 'a') + QString::fromUtf8("я")} + search
        << "is longer than 512 bytes (513)";
    QTest::newRow("--user-agent empty")
        << QStringList{"--user-agent=", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: --user-agent: \"\" is not one line of printable text.\n";
    QTest::newRow("no --help-all")
        << QStringList{"--help-all"} << "tobrin-search: unknown option '--help-all'\n";
    QTest::newRow("dash search without --")
        << QStringList{"ink_reader", "2005", "01", "02", "-y"} << "unknown option '-y'";
    QTest::newRow("-x and -l")
        << QStringList{"-xl", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: --files-with-matches, --excerpts cannot be given together.\n";
    QTest::newRow("-o - with -l")
        << QStringList{"-l", "-o", "-", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: --output - puts the report on standard output, so "
           "--files-with-matches cannot print there too.\n";
    QTest::newRow("-o - with --open")
        << QStringList{"-o-", "--open", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: --output - leaves no report file for --open to open.\n";
    QTest::newRow("-x --open without -o")
        << QStringList{"-x", "--open", "ink_reader", "2005", "01", "02", "x"}
        << "tobrin-search: --excerpts writes no report unless --output is given";
    QTest::newRow("--service without value")
        << QStringList{"--service"} << "tobrin-search: Missing value after '--service'.";
    QTest::newRow("--no-report with --output")
        << QStringList{"--no-report", "-o", "x.htm", "ink_reader", "2005", "01", "02", "x"}
        << "--no-report cannot be given with --output";
    QTest::newRow("--online with a search")
        << QStringList{"--online", "ink_reader", "2005", "01", "02", "x"} << "takes no search";
    QTest::newRow("--online and --offline")
        << QStringList{"--online", "--offline"} << "cannot be given together";
    QTest::newRow("--service not http")
        << QStringList{"--service", "ftp://example.org/", "ink_reader", "2005", "01", "02", "x"}
        << "--service: \"ftp://example.org/\" is not an absolute http or https address.";
    QTest::newRow("--service relative")
        << QStringList{"--service", "www.livejournal.com", "ink_reader", "2005", "01", "02", "x"}
        << "is not an absolute http or https address";
    QTest::newRow("--cache-size zero")
        << QStringList{"--cache-size", "0", "ink_reader", "2005", "01", "02", "x"}
        << "--cache-size: \"0\" is not a whole number of megabytes from 1 to 1048576.";
    QTest::newRow("--cache-size with a unit")
        << QStringList{"--cache-size=2G", "ink_reader", "2005", "01", "02", "x"}
        << "--cache-size: \"2G\" is not a whole number";
    QTest::newRow("--reuse with --offline")
        << QStringList{"--offline", "--reuse"} << "takes no search";
    // Month texts and patterns that are refused: the refused end-to-end
    // cases (refusedRun).
}

void TestTerminal::wrongArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const Outcome o = runProgram(args);
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 2);
    // The prefix is checked at the very start, so nothing may be printed ahead of the message, and
    // the row's piece may stand anywhere after it.
    QVERIFY2(o.err.startsWith("tobrin-search: ") && o.err.contains(error), qPrintable(o.err));
    QCOMPARE(o.out, QString()); // refused before the log was touched
    // A refused command line must not leave even an empty report behind.
    QVERIFY(QDir(m_workDir).entryList(QDir::Files).isEmpty());
}

// The rows follow the rules of getopt_long: letters may be bundled, values joined or apart,
// options may follow the arguments, and long names may be shortened as long as they stay unique.
void TestTerminal::optionsAsGetoptTakesThem_data()
{
    // Every row is the same search, written another way: the hit addresses
    // of January and February, and the report where -o puts it.
    QTest::addColumn<QStringList>("args"); // @BASE@: the journal's address; @DIR@: the work folder
    QTest::addColumn<QString>("report");   // where the report must be, in @DIR@

    // The five arguments common to all rows. What a row adds around them must come down to -l, one
    // -o and the service address, or the common checks in the test would not hold.
    const QStringList search{"ink_reader", "2005", "01", "02", "tobrin"};
    // In "-lo" the l takes no value, so the o is read as the next option; nothing follows it in
    // the word, so it takes the next word as its value.
    QTest::newRow("bundled letters, the value apart")
        << QStringList{"-lo", "@DIR@/a.htm", "--service", "@BASE@"} + search << "a.htm";
    // Here text follows the o in the same word, so everything after it is the value. The path
    // starts directly after the letter, without "=".
    QTest::newRow("bundled letters, the value joined")
        << QStringList{"-lo@DIR@/b.htm", "--service", "@BASE@"} + search << "b.htm";
    QTest::newRow("options after the arguments")
        << QStringList{"--service", "@BASE@"} + search + QStringList{"-o", "@DIR@/c.htm", "-l"}
        << "c.htm";
    QTest::newRow("--name=value and unique prefixes")
        << QStringList{"--files", "--output=@DIR@/d.htm", "--serv=@BASE@"} + search << "d.htm";
    QTest::newRow("a prefix with its value apart")
        << QStringList{"--files-with-matches", "--out", "@DIR@/e.htm", "--ser", "@BASE@"} + search
        << "e.htm";
    // Both names are given, but only f.htm may exist afterwards. The test compares the whole
    // folder listing, so a report at x.htm would be noticed even if f.htm were right.
    QTest::newRow("the last of a repeated option counts")
        << QStringList{"-l", "-o", "@DIR@/x.htm", "-o", "@DIR@/f.htm", "--service", "@BASE@"}
            + search
        << "f.htm";
}

void TestTerminal::optionsAsGetoptTakesThem()
{
    QFETCH(QStringList, args);
    QFETCH(QString, report);
    // replaceInStrings changes args in place and returns the list, so both markers are filled in
    // by one chain. This has to wait until the test itself runs, as a row only holds plain text.
    args.replaceInStrings("@BASE@", m_base).replaceInStrings("@DIR@", m_workDir);
    const Outcome o = runProgram(args);
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 0);
    // Both addresses are expected whole, in the order in which the months and their posts are
    // walked, and nothing else. In the -l mode the report is written without being announced,
    // which is why standard error must stay empty.
    QCOMPARE(o.out, m_base + "~ink_reader/101.html\n" + m_base + "~ink_reader/202.html\n");
    QCOMPARE(o.err, QString());
    QCOMPARE(QDir(m_workDir).entryList(QDir::Files), QStringList{report});
    QVERIFY(readReport(m_workDir + "/" + report).contains("summary: 2 links found"));
}

void TestTerminal::argumentsCheckedBeforeAnythingLoads_data()
{
    QTest::addColumn<QStringList>("args"); // NICK YEAR FROM_MONTH TO_MONTH SEARCH
    QTest::addColumn<QString>("error");    // the one line; empty: taken, and the search runs

    const QString thisYear = QString::number(QDate::currentDate().year());
    const QString nextYear = QString::number(QDate::currentDate().year() + 1);
    const QString lastYear = QString::number(QDate::currentDate().year() - 1);
    const QString month = "must be a month number, 1 to 12.";
    const QString year = "must be four digits, a year from 1999 to " + thisYear
        + ", a range FIRST-LAST of two such years, the first not after the last, or all.";
    const QString nick = "must be a user name: 1 to 30 letters, digits, \"_\" or \"-\".";
    const auto row = [](const char *name, const QStringList &args, const QString &error) {
        QTest::newRow(name) << args << error;
    };
    row("month 13", {"ink_reader", "2005", "13", "13", "x"}, "FROM_MONTH: \"13\" " + month);
    row("month 0", {"ink_reader", "2005", "01", "0", "x"}, "TO_MONTH: \"0\" " + month);
    row("negative month", {"ink_reader", "2005", "-1", "02", "x"}, "FROM_MONTH: \"-1\" " + month);
    row("rounded to 13", {"ink_reader", "2005", "01", "12.6", "x"}, "TO_MONTH: \"12.6\" " + month);
    row("rounded to 0", {"ink_reader", "2005", "0.5", "03", "x"}, "FROM_MONTH: \"0.5\" " + month);
    row("letters", {"ink_reader", "2005", "01", "abc", "x"}, "TO_MONTH: \"abc\" " + month);
    row("first month after the last", {"ink_reader", "2005", "3", "1", "x"},
        "FROM_MONTH: \"3\" must not come after TO_MONTH \"1\".");
    row("after the last once rounded", {"ink_reader", "2005", "3.5", "3", "x"},
        "FROM_MONTH: \"3.5\" must not come after TO_MONTH \"3\".");
    row("year with a letter", {"ink_reader", "20x5", "01", "02", "x"}, "YEAR: \"20x5\" " + year);
    row("year before the services", {"ink_reader", "1998", "01", "02", "x"},
        "YEAR: \"1998\" " + year);
    row("year of two digits", {"ink_reader", "05", "01", "02", "x"}, "YEAR: \"05\" " + year);
    row("next year", {"ink_reader", nextYear, "01", "02", "x"},
        "YEAR: \"" + nextYear + "\" " + year);
    row("range, first after last", {"ink_reader", "2005-2004", "01", "02", "x"},
        "YEAR: \"2005-2004\" " + year);
    row("range to next year", {"ink_reader", "2005-" + nextYear, "01", "02", "x"},
        "YEAR: \"2005-" + nextYear + "\" " + year);
    row("range from before the services", {"ink_reader", "1998-2005", "01", "02", "x"},
        "YEAR: \"1998-2005\" " + year);
    row("range of two digits", {"ink_reader", "2004-05", "01", "02", "x"},
        "YEAR: \"2004-05\" " + year);
    row("range without its last", {"ink_reader", "2004-", "01", "02", "x"},
        "YEAR: \"2004-\" " + year);
    // The whole journal is "all", exactly.
    row("al", {"ink_reader", "al", "01", "02", "x"}, "YEAR: \"al\" " + year);
    row("ALL1", {"ink_reader", "ALL1", "01", "02", "x"}, "YEAR: \"ALL1\" " + year);
    row("all-2005", {"ink_reader", "all-2005", "01", "02", "x"}, "YEAR: \"all-2005\" " + year);
    row("all, a bad month", {"ink_reader", "all", "01", "13", "x"}, "TO_MONTH: \"13\" " + month);
    row("range of one year, months backwards", {"ink_reader", "2005-2005", "3", "1", "x"},
        "FROM_MONTH: \"3\" must not come after TO_MONTH \"1\".");
    row("user name with a space", {"bad user!", "2005", "01", "02", "x"},
        "NICK: \"bad user!\" " + nick);
    row("user name of 31", {QString(31, 'a'), "2005", "01", "02", "x"},
        "NICK: \"" + QString(31, 'a') + "\" " + nick);
    row("empty user name", {"", "2005", "01", "02", "x"}, "NICK: \"\" " + nick);
    row("user name in Cyrillic", {QString::fromUtf8("чтец"), "2005", "01", "02", "x"},
        QString::fromUtf8("NICK: \"чтец\" ") + nick);
    row("user name with a path", {"../etc", "2005", "01", "02", "x"}, "NICK: \"../etc\" " + nick);
    // The edges are taken.
    row("30 letters, 1999, one month", {QString(30, 'a'), "1999", "1", "1", "x"}, QString());
    row("this year, December", {"ink_reader", thisYear, "12", "12", "x"}, QString());
    row("dashes and digits, all months", {"ink-reader_2", "2005", "01", "12", "x"}, QString());
    // Across a year's end the first month may come after the last.
    row("range over a year's end", {"ink_reader", "2004-2005", "11", "2", "x"}, QString());
    row("range up to this year", {"ink_reader", lastYear + "-" + thisYear, "12", "1", "x"},
        QString());
    // Months as the window's boxes read them.
    row("spaces around, a fraction", {"ink_reader", "2005", " 2 ", "2.5", "x"}, QString());
}

void TestTerminal::argumentsCheckedBeforeAnythingLoads()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    // The log may still hold requests from earlier tests or rows. Both outcomes below rest on it:
    // an accepted row must have caused a request, a refused one none.
    m_server.clearRequestLog();
    // The "--" keeps a month such as "-1" from being read as an option, so that it reaches the
    // month check and gets the message expected there.
    const Outcome o = runProgram(QStringList{"--service", m_base, "--"} + args);
    QVERIFY(o.normalExit);
    // For an accepted row the exit status is left open, because the journal need not hold pages
    // for such names and years. A request on the server shows that the arguments passed. The
    // second check relies on all refusal texts containing " must ".
    if (error.isEmpty()) {
        QVERIFY2(!m_server.requestLog().isEmpty(), qPrintable(o.err));
        QVERIFY2(!o.err.contains(" must "), qPrintable(o.err));
        return;
    }
    QCOMPARE(o.exitCode, 2);
    // One line, without the hint at --help: the argument and what it must be.
    QCOMPARE(o.err, "tobrin-search: " + error + "\n");
    QCOMPARE(o.out, QString());
    QCOMPARE(m_server.requestLog(), QStringList());
    // AllEntries also covers folders, so a refused run must not have prepared so much as a
    // directory.
    QVERIFY(QDir(m_workDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestTerminal::timeoutEndsASilentAnswer()
{
    // The post answers after 3 s; with --timeout 1 it is given up as one
    // that sends nothing, and the run goes on.
    const Outcome o = runProgram({"--timeout", "1", "--no-report", "--service", m_base,
                                  "ink_reader", "2005", "05", "05", "tobrin"});
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 0);
    QVERIFY2(o.out.contains("link(2): '" + m_base + "~ink_reader/slow.html'\n"), qPrintable(o.out));
    QVERIFY2(o.out.contains("\n    page not loaded: no data for 1 s\n"), qPrintable(o.out));
    const QString slow = m_base + "~ink_reader/slow.html";
    QCOMPARE(o.err,
             "tobrin-search: page not loaded: " + slow
                 + ": no data for 1 s\ntobrin-search: 1 page could not be loaded (no data for 1 "
                   "s)\n");
}

void TestTerminal::userAgentSent()
{
    // Trimmed as the setting is; every request carries it.
    m_server.clearRequestLog();
    // The value is given with two spaces on each side; the requests must carry it without them.
    // The spaces and brackets inside belong to the value and stay.
    const Outcome o
        = runProgram({"--user-agent", "  probe/1.0 (tests; +http://example.org/)  ", "--no-report",
                      "--service", m_base, "ink_reader", "2005", "01", "01", "tobrin"});
    QCOMPARE(o.exitCode, 0);
    // One month page and one post page are looked at, the two kinds of request this search makes.
    // If a request had no such header or was never made, agent would stay empty and the comparison
    // would fail.
    for (const char *path : {"/~ink_reader/2005/01/", "/~ink_reader/101.html"}) {
        QByteArray agent;
        for (const auto &[name, value] : m_server.lastRequestHeaders(path))
            if (name.compare("User-Agent", Qt::CaseInsensitive) == 0)
                agent = value;
        QCOMPARE(agent, QByteArray("probe/1.0 (tests; +http://example.org/)"));
    }
}

void TestTerminal::normalRun_data()
{
    // Together with refusedRun_data and stoppedBySignal_data this shares out all end-to-end cases:
    // what is neither stopped nor refused by the tool runs here. A case of a new sort therefore
    // ends up in one of the three tests without being listed by hand.
    fixture::addCaseRows(
        [](const fixture::RunCase &c) { return !c.stopped() && !c.refusedByTerminal(); });
}

void TestTerminal::normalRun()
{
    // Every end-to-end case that is not stopped: it completes, or the
    // service's refusal ends it. The address without its trailing "/" gets
    // one.
    QFETCH(fixture::RunCase, runCase);
    QString error;
    const std::unique_ptr<fixture::JournalServer> server = fixture::serveCase(runCase, &error);
    QVERIFY2(server, qPrintable(error));
    QVERIFY2(fixture::startCaseSession(runCase, *server, &error), qPrintable(error));
    const QString base = server->baseUrl();
    QString service = base;
    service.chop(1);
    const Outcome o = runProgram(argumentsOf(runCase, service));
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, runCase.exitStatus);
    // A signed-in run first says who is signed in, until when (a time of
    // the session's own).
    QString err = o.err;
    if (!runCase.signedIn.isEmpty()) {
        const QString said = "tobrin-search: signed in as " + runCase.signedIn + " at ";
        QVERIFY2(err.startsWith(said), qPrintable(err));
        err.remove(0, err.indexOf('\n') + 1);
    }
    // A run that finished its report ends by saying where it is.
    const bool finished = runCase.end == QLatin1String("completed");
    COMPARE_TEXT(err,
                 QString(runCase.standardError)
                         .replace("@BASE@", base)
                         .replace("@JBASE@", server->journalBaseUrl())
                     + (finished ? reportLine(reportPathOf(runCase)) : QString()),
                 "standard error");
    // The log with LF line ends; the report keeps CRLF.
    COMPARE_TEXT(dotsToPlaceholder(o.out), lf(expectedText(runCase.logFile, base)),
                 "standard output");
    COMPARE_TEXT(reportOf(runCase), expectedText(runCase.reportFile, base), "report");
    const QString unmet = fixture::unmetRequests(runCase, *server);
    QVERIFY2(unmet.isEmpty(), qPrintable(unmet));
    QVERIFY(!QFile::exists(m_home.path() + "/opened.txt")); // not without --open
}

void TestTerminal::refusedRun_data()
{
    // These cases are refused by the tool before a page is loaded, so they need other checks than
    // normalRun: no log, no report and no request.
    fixture::addCaseRows([](const fixture::RunCase &c) { return c.refusedByTerminal(); });
}

void TestTerminal::refusedRun()
{
    // A month text or pattern that the run or the tool's own check refuses:
    // the reason on standard error, nothing loaded, no log, no report.
    QFETCH(fixture::RunCase, runCase);
    QString error;
    const std::unique_ptr<fixture::JournalServer> server = fixture::serveCase(runCase, &error);
    // The server runs although no request is expected. Only a server that could have answered
    // makes the empty request log below mean something.
    QVERIFY2(server, qPrintable(error));
    const Outcome o = runProgram(argumentsOf(runCase, server->baseUrl()));
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, runCase.exitStatus);
    COMPARE_TEXT(o.err, runCase.standardError, "standard error");
    QCOMPARE(o.out, QString());
    QVERIFY(QDir(m_workDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QCOMPARE(server->requestLog(), QStringList());
}

void TestTerminal::serviceFromSettingsAndOpen()
{
    // Without --service the address comes from the settings store (given
    // its "/"); --open hands the finished report to the desktop's opener.
    QString service = m_base;
    // The stored address loses its final slash on purpose; the log line checked below shows it
    // with the slash again.
    service.chop(1);
    QSettings(SettingsStore().filePath(), QSettings::IniFormat)
        .setValue("tobrin/JournalServiceAddress", service);
    const Outcome o = runWithDisplay({"--open", "ink_reader", "2005", "03", "03", "x"}, ":7");
    QCOMPARE(o.exitCode, 1); // a month without posts, so no hit
    QVERIFY2(o.out.contains("link: \"" + m_base + "~ink_reader/2005/\";\n"), qPrintable(o.out));
    const QString report = m_workDir + "/results.tmp.ink_reader.2005.03-03.htm";
    QCOMPARE(o.err, reportLine(report));
    QVERIFY(readReport(report).endsWith("</html>\r\n"));
    // The opener runs detached; give it a moment to write its note.
    QTRY_VERIFY(QFile::exists(m_home.path() + "/opened.txt"));
    // The text goes on to "fd0" directly after the address, so the opener must have received
    // exactly one argument. That argument is a file address with special characters encoded, not
    // the bare path.
    QVERIFY(fixture::readUtf8File(m_home.path() + "/opened.txt")
                .startsWith("arg " + QUrl::fromLocalFile(report).toString(QUrl::FullyEncoded)
                            + "\nfd0 "));
}

void TestTerminal::patternRunAndDashedSearch()
{
    // -- ends the options, so a search string may start with "-".
    const Outcome o = runProgram(
        {"--regex", "--service", m_base, "--", "ink_reader", "2005", "03", "03", "-tobrin"});
    QCOMPARE(o.exitCode, 1);
    QVERIFY2(
        o.out.startsWith("nick: \"ink_reader\";\nyear: \"2005\";\nsearch-string: \"-tobrin\";\n"),
        qPrintable(o.out));
    QVERIFY(o.out.endsWith("results: 0 links found (see log above);\n0 links scanned;\n"));
}

void TestTerminal::offlineRefusal()
{
    setOffline(true);
    const Outcome o = runProgram({"--service", m_base, "ink_reader", "2005", "01", "02", "tobrin"});
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 2);
    // What the switch does and how to undo it, in this program's words (the
    // window's box keeps the old platform's); the log keeps the window's.
    COMPARE_TEXT(o.err,
                 "tobrin-search: the offline switch is on: pages come from the page cache only, "
                 "and a plain-text search needs the network\n"
                 "tobrin-search: to search online, run: tobrin-search --online (or search the "
                 "cached pages with --regex)\n",
                 "standard error");
    COMPARE_TEXT(o.out,
                 "nick: \"ink_reader\";\nyear: \"2005\";\nsearch-string: \"tobrin\";\n"
                 "link: \""
                     + m_base
                     + "~ink_reader/2005/\";\nfrom month: 01;\nto month: 02;\n"
                       "\nDetected IE is offline; search stopped.\n",
                 "standard output");
    QVERIFY(QDir(m_workDir).entryList(QDir::Files).isEmpty());
}

// Each stopped case gives two rows, one for SIGINT and one for SIGTERM, because both must end the
// run in the same way. The titles carry the signal's name, as rows need names of their own.
void TestTerminal::stoppedBySignal_data()
{
    QTest::addColumn<fixture::RunCase>("runCase");
    QTest::addColumn<int>("signal");
    QString error;
    const QList<fixture::RunCase> cases = fixture::runCases(&error);
    QVERIFY2(!cases.isEmpty(), qPrintable(error));
    for (const fixture::RunCase &c : cases) {
        if (!c.stopped())
            continue;
        QTest::addRow("%s, SIGINT", qPrintable(c.title)) << c << int(SIGINT);
        QTest::addRow("%s, SIGTERM", qPrintable(c.title)) << c << int(SIGTERM);
    }
}

void TestTerminal::stoppedBySignal()
{
    // The case's post answers late; the signal comes while it loads.
    QFETCH(fixture::RunCase, runCase);
    QFETCH(int, signal);
    QString error;
    const std::unique_ptr<fixture::JournalServer> server = fixture::serveCase(runCase, &error);
    QVERIFY2(server, qPrintable(error));
    const QString base = server->baseUrl();
    // The line of the post ends with "'" and a line end, and the dot after it is written while the
    // page loads. Waiting for the dot as well makes sure that the load is under way and the signal
    // does not arrive between two pages.
    const QByteArray loading = runCase.stopWhileLoading.toUtf8() + "'\n.";
    fixture::ToolPlan p = plan(argumentsOf(runCase, base));
    // The callback runs in the test process once the tool's output contains the text. signal is
    // captured by value, so the lambda holds its own copy while the tool runs.
    p.triggers << fixture::OutputTrigger{
        loading, [signal](QProcess &process) { fixture::sendSignal(process, signal); }};
    const Outcome o = run(p);
    // If the text never appeared, the signal was never sent, and this check says so before the
    // later ones fail for less clear reasons.
    QVERIFY2(o.out.contains(QString::fromUtf8(loading)), qPrintable(o.out));
    // The tool must catch the signal and end by itself, with the status the case gives. A process
    // killed by the signal would leave normalExit false, and its log and report would not have
    // been brought to a proper end.
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, runCase.exitStatus);
    COMPARE_TEXT(dotsToPlaceholder(o.out), lf(expectedText(runCase.logFile, base)),
                 "standard output");
    COMPARE_TEXT(reportOf(runCase), expectedText(runCase.reportFile, base), "report");
    QVERIFY(o.err.contains("interrupted"));
    const QString unmet = fixture::unmetRequests(runCase, *server);
    QVERIFY2(unmet.isEmpty(), qPrintable(unmet));
}

void TestTerminal::exitStatus_data()
{
    QTest::addColumn<QStringList>("args"); // @BASE@: the fixture journal's address
    QTest::addColumn<bool>("offline");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // what standard error holds; empty: nothing

    const QStringList ink{"--service", "@BASE@", "ink_reader", "2005"};
    QTest::newRow("hit: 0") << ink + QStringList{"01", "01", "tobrin"} << false << 0 << QString();
    // A post page that failed is counted, and the hit in the other still
    // makes it 0.
    QTest::newRow("hit, one post page not loaded: 0")
        << ink + QStringList{"04", "04", "tobrin"} << false << 0
        << "tobrin-search: 1 page could not be loaded (connection closed by 127.0.0.1 before the "
           "page was complete)\n";
    QTest::newRow("no hit: 1") << ink + QStringList{"02", "02", "no-such-words"} << false << 1
                               << QString();
    QTest::newRow("first month after the last: 2")
        << ink + QStringList{"12", "01", "tobrin"} << false << 2
        << "tobrin-search: FROM_MONTH: \"12\" must not come after TO_MONTH \"01\".\n";
    QTest::newRow("bad input: 2") << ink + QStringList{"1", "abc", "tobrin"} << false << 2
                                  << "tobrin-search: TO_MONTH: \"abc\" must be a month";
    QTest::newRow("offline refusal: 2") << ink + QStringList{"01", "01", "tobrin"} << true << 2
                                        << "run: tobrin-search --online (or search";
    // Port 9 on loopback refuses the connection.
    QTest::newRow("month page not loaded: 2")
        << QStringList{"--service", "http://127.0.0.1:9/", "ink_reader", "2005", "01", "01", "x"}
        << false << 2
        << "tobrin-search: month page not loaded: http://127.0.0.1:9/~ink_reader/2005/01/: "
           "connection refused by 127.0.0.1\ntobrin-search: 1 month page could not be loaded "
           "(connection refused by 127.0.0.1): their posts were not searched\n";
    QTest::newRow("report not written: 2")
        << ink + QStringList{"-o", "no/such/folder/", "01", "01", "tobrin"} << false << 2
        << "could not be written";
}

void TestTerminal::exitStatus()
{
    QFETCH(QStringList, args);
    QFETCH(bool, offline);
    QFETCH(int, status);
    QFETCH(QString, error);
    // Only the row about offline mode needs this. cleanup restores the online setting, so the next
    // row starts from it again.
    if (offline)
        setOffline(true);
    args.replaceInStrings("@BASE@", m_base);
    const Outcome o = runProgram(args);
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, status);
    // A run that went through names its report last; nothing else is said
    // unless the row says so.
    QString err = o.err;
    // Both 0 and 1 stand for a completed search, and its report line must be the last text on
    // standard error. The folder is escaped because a path may contain characters with a meaning
    // in a pattern, such as ".". The line is then cut off, so what remains in err is only what the
    // row itself expects.
    if (status == 0 || status == 1) {
        const QRegularExpression report(
            "tobrin-search: report: " + QRegularExpression::escape(m_workDir)
            + "/results\\.tmp\\.ink_reader\\.2005\\.\\d\\d-\\d\\d\\.htm\n$");
        QVERIFY2(report.match(err).hasMatch(), qPrintable(err));
        err.truncate(err.lastIndexOf("tobrin-search: report: "));
    }
    // An empty expectation is strict: nothing at all may be left. Otherwise the row's piece may be
    // part of a longer message.
    if (error.isEmpty())
        QCOMPARE(err, QString());
    else
        QVERIFY2(err.contains(error), qPrintable(err));
}

namespace {
// Where the child's standard output goes, set up in the child before exec.
enum class StdoutTarget { FullDisk, Closed, PipeWithoutReader };
} // namespace

void TestTerminal::standardOutputNotWritten_data()
{
    QTest::addColumn<QStringList>("args"); // @BASE@: the fixture journal's address
    // The enum value is carried as an int, a type that Qt Test can store and print without further
    // declarations; the test casts it back.
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // what standard error holds; empty: nothing

    const QStringList hit{"--service", "@BASE@", "ink_reader", "2005", "01", "01", "tobrin"};
    // This is the system's text for ENOSPC, which a write to /dev/full reports. It is in English
    // because plan() sets LC_ALL.
    const QString full = "tobrin-search: standard output could not be written: No space left on "
                         "device\n";
    // The report is written all the same, and said last.
    const QString report = "tobrin-search: report: @DIR@/results.tmp.ink_reader.2005.01-01.htm\n";
    QTest::newRow("log onto a full disk: 2")
        << hit << int(StdoutTarget::FullDisk) << 2 << full + report;
    // With -l the report is still written, but no line announces it, so the error stands alone
    // here. Only the row before, with the normal log, has the report line after it.
    QTest::newRow("hit addresses onto a full disk: 2")
        << QStringList{"-l"} + hit << int(StdoutTarget::FullDisk) << 2 << full;
    QTest::newRow("help onto a full disk: 2")
        << QStringList{"--help"} << int(StdoutTarget::FullDisk) << 2 << full;
    // Started without it: the log must not land in a file or socket opened
    // later under its number.
    QTest::newRow("started with standard output closed: 2")
        << hit << int(StdoutTarget::Closed) << 2
        << "tobrin-search: standard output could not be written: Bad file descriptor\n" + report;
    // As `| head -1` with SIGPIPE ignored: only what the reader took was
    // wanted, so neither the status nor standard error changes.
    QTest::newRow("reader of the pipe gone: status as it is")
        << QStringList{"-l"} + hit << int(StdoutTarget::PipeWithoutReader) << 0 << QString();
}

void TestTerminal::standardOutputNotWritten()
{
    QFETCH(QStringList, args);
    QFETCH(int, target);
    QFETCH(int, status);
    QFETCH(QString, error);
    args.replaceInStrings("@BASE@", m_base);
    fixture::ToolPlan p = plan(args);
    // This runs in the child between fork and exec, so only the tool's standard output is changed
    // and the test keeps its own. target is captured by value, and the tool is started with the
    // descriptors as they are left here.
    p.childSetup = [target] {
        switch (StdoutTarget(target)) {
        case StdoutTarget::FullDisk:
            // Opening /dev/full succeeds; it is each write to it that fails with ENOSPC. The tool
            // thus has to look at the results of its writes to notice.
            if (const int fd = ::open("/dev/full", O_WRONLY); fd >= 0)
                ::dup2(fd, STDOUT_FILENO);
            break;
        case StdoutTarget::Closed:
            ::close(STDOUT_FILENO);
            break;
        case StdoutTarget::PipeWithoutReader:
            // With the read end closed nobody can ever take the data, so the first write to the
            // pipe meets a broken pipe.
            if (int ends[2]; ::pipe(ends) == 0) {
                ::close(ends[0]);
                ::dup2(ends[1], STDOUT_FILENO);
            }
            // An ignored signal stays ignored across exec. The write then fails with EPIPE and the
            // tool has to deal with it, whereas the default action would kill the process before
            // it could choose a status.
            std::signal(SIGPIPE, SIG_IGN);
            break;
        }
    };
    const Outcome o = run(p);
    QVERIFY2(o.normalExit, qPrintable(o.err));
    QCOMPARE(o.exitCode, status);
    // Compared in full, so the row without a reader, whose text is empty, also proves that no
    // complaint is printed there.
    QCOMPARE(o.err, error.replace("@DIR@", m_workDir));
}

void TestTerminal::outputModes_data()
{
    // Each of grep's modes over January and February: hits in 101.html and
    // 202.html. @BASE@: the journal's address; @DIR@: the work folder.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out"); // standard output, whole
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("report"); // the one file the work folder holds; empty: none
    QTest::addColumn<QString>("err");    // standard error, whole

    const QStringList hits{"--service", "@BASE@", "ink_reader", "2005", "01", "02", "tobrin"};
    const QStringList none{"--service", "@BASE@", "ink_reader", "2005", "03", "03", "tobrin"};
    const QString usual = "results.tmp.ink_reader.2005.01-02.htm";
    const QString both = "@BASE@~ink_reader/101.html\n@BASE@~ink_reader/202.html\n";
    QTest::newRow("-l: each address as found")
        << QStringList{"-l"} + hits << both << 0 << QString() << QString();
    QTest::newRow("--files-with-matches, none: 1")
        << QStringList{"--files-with-matches"} + none << QString() << 1 << QString() << QString();
    QTest::newRow("-c: the number at the end") << QStringList{"-c"} + hits << "2\n"
                                               << 0 << QString() << QString();
    QTest::newRow("--count, none: 0 and 1") << QStringList{"--count"} + none << "0\n"
                                            << 1 << QString() << QString();
    QTest::newRow("-l with -o: the report too")
        << QStringList{"-l", "-o", "@DIR@/" + usual} + hits << both << 0 << usual << QString();
    QTest::newRow("-q: nothing, no report, 0")
        << QStringList{"-q"} + hits << QString() << 0 << QString() << QString();
    QTest::newRow("--quiet, none: 1")
        << QStringList{"--quiet"} + none << QString() << 1 << QString() << QString();
    QTest::newRow("-q with -o: the report of the first hit")
        << QStringList{"-qo", "@DIR@/first.htm"} + hits << QString() << 0 << "first.htm"
        << QString();
    QTest::newRow("-m 1 -l: the first address")
        << QStringList{"-m", "1", "-l"} + hits << "@BASE@~ink_reader/101.html\n"
        << 0 << QString() << QString();
    QTest::newRow("--max-count=1 -c") << QStringList{"--max-count=1", "-c"} + hits << "1\n"
                                      << 0 << QString() << QString();
    QTest::newRow("-m 5: as many as there are")
        << QStringList{"-lm5"} + hits << both << 0 << QString() << QString();
}

void TestTerminal::outputModes()
{
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(int, status);
    QFETCH(QString, report);
    QFETCH(QString, err);
    args.replaceInStrings("@BASE@", m_base).replaceInStrings("@DIR@", m_workDir);
    const Outcome o = runProgram(args);
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, status);
    COMPARE_TEXT(o.out, out.replace("@BASE@", m_base), "standard output");
    COMPARE_TEXT(o.err, err, "standard error");
    // The listing must be exactly the one report or empty, so a temporary file left beside the
    // report would be found as well.
    QCOMPARE(QDir(m_workDir).entryList(QDir::Files),
             report.isEmpty() ? QStringList() : QStringList{report});
}

void TestTerminal::quietStopsAtTheFirstHit()
{
    // The first post with a hit ends the walk: nothing after it is asked
    // of the service, and the report (asked for with -o) is finished with
    // that one hit.
    m_server.clearRequestLog();
    const Outcome o = runProgram({"-q", "-o", m_workDir + "/q.htm", "--service", m_base,
                                  "ink_reader", "2005", "01", "02", "tobrin"});
    QCOMPARE(o.exitCode, 0);
    QCOMPARE(o.out, QString());
    // The list is exact and in order: the page of January, then its first post. The page of
    // February is not asked for, so the stop ends the whole walk and not just the month.
    QCOMPARE(m_server.requestLog(),
             QStringList({"/~ink_reader/2005/01/", "/~ink_reader/101.html"}));
    const QString report = readReport(m_workDir + "/q.htm");
    QVERIFY2(report.contains("summary: 1 links found") && report.endsWith("</html>\r\n"),
             qPrintable(report));

    // -m 2 walks on to the second hit, and no further.
    m_server.clearRequestLog();
    const Outcome two = runProgram(
        {"--max-count", "2", "--service", m_base, "ink_reader", "2005", "01", "02", "tobrin"});
    QCOMPARE(two.exitCode, 0);
    // A full search of these two months scans 6 links. January has 3, and the second hit,
    // 202.html, is the fifth link overall, so the count stops at 5 and 203.html is never
    // requested.
    QVERIFY2(two.out.endsWith("results: 2 links found (see log above);\n5 links scanned;\n"),
             qPrintable(two.out));
    QCOMPARE(m_server.requestLog().last(), QStringLiteral("/~ink_reader/202.html"));
    QVERIFY(!m_server.requestLog().contains("/~ink_reader/203.html"));
}

void TestTerminal::jsonLinesAgainstTheLog_data()
{
    // Names of end-to-end cases, picked so that together they bring out the kinds of events the
    // test can translate: loaded, skipped and failed pages, notices, redirects and matches in both
    // search modes.
    QTest::addColumn<QString>("caseName");
    QTest::newRow("plain, skips and a failed load") << "plain-01-04";
    QTest::newRow("plain, Cyrillic before the mark") << "cyrillic";
    QTest::newRow("pattern") << "pattern-01-02";
    QTest::newRow("letters of every case") << "plain-mixed-case";
    QTest::newRow("a notice not confirmed") << "notices-lj-off";
    QTest::newRow("notices confirmed") << "notices-lj-on";
    QTest::newRow("a redirect not followed") << "posts-community-only";
}

void TestTerminal::jsonLinesAgainstTheLog()
{
    // Every line is one JSON object; what they say is what the case's log
    // says, event by event.
    QFETCH(QString, caseName);
    QString error;
    const fixture::RunCase runCase = fixture::runCase(caseName, &error);
    // A wrong case name gives a case with an empty name, which is caught here with the reason,
    // before a server is started for it.
    QVERIFY2(!runCase.name.isEmpty(), qPrintable(error));
    const std::unique_ptr<fixture::JournalServer> server = fixture::serveCase(runCase, &error);
    QVERIFY2(server, qPrintable(error));
    const QString base = server->baseUrl();
    // The new options go in front, since argumentsOf already contains the "--" that ends the
    // options. The case's expected log comes from its file, so the tool is run once and only in
    // JSON mode.
    const Outcome o = runProgram(QStringList{"--json", "--no-report"} + argumentsOf(runCase, base));
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, runCase.exitStatus);
    QVERIFY2(!o.out.contains(QChar(0x1b)), qPrintable(o.out));

    QList<QJsonObject> events;
    for (const QString &line : o.out.split('\n', Qt::SkipEmptyParts)) {
        QJsonParseError parsed;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &parsed);
        QVERIFY2(parsed.error == QJsonParseError::NoError && doc.isObject(), qPrintable(line));
        events.append(doc.object());
    }
    // There must be a begin and an end event even if nothing was found. The check also protects
    // takeFirst and takeLast, which need a list that is not empty. Afterwards events holds only
    // what happened in between.
    QVERIFY(events.size() >= 2);
    const QJsonObject begin = events.takeFirst();
    const QJsonObject end = events.takeLast();
    QCOMPARE(begin["type"].toString(), QStringLiteral("begin"));
    QCOMPARE(begin["journal"].toString(), runCase.nick);
    QCOMPARE(begin["service"].toString(), base);
    QCOMPARE(begin["year"].toInt(), runCase.year.toInt());
    QCOMPARE(begin["from_month"].toInt(), runCase.fromMonth.toInt());
    QCOMPARE(begin["to_month"].toInt(), runCase.toMonth.toInt());
    QCOMPARE(begin["search"].toString(), runCase.search);
    QCOMPARE(begin["mode"].toString(), runCase.pattern ? "pattern" : "plain");

    // The log's lines, turned into the events they stand for.
    const QStringList log = lf(expectedText(runCase.logFile, base)).split('\n');
    // Both sides are turned into the same short lines, so the log and the events can be compared
    // as text and a difference shows where it is.
    QStringList expected; // "page KIND STATUS ADDRESS [REASON]" and "match N ADDRESS"
    qint64 hits = 0;
    const QRegularExpression loading("^Loading page \\.\\.\\. \"(.*)\";$");
    const QRegularExpression skipped("^link\\(\\d+\\): '(.*)' -- skipped$");
    const QRegularExpression visited("^link\\(\\d+\\): '(.*)'$");
    const QRegularExpression failed("^    page not loaded: (.*)$");
    const QRegularExpression hit("^--> link '(.*)':$");
    const QRegularExpression notice("^    adult-content notice: (.*)$");
    const QRegularExpression redirect(
        "^    redirect to another host not followed: '(.*)' -- skipped$");
    // Some log lines only complete the one before. A page is first noted as loaded, and a
    // following reason rewrites that entry: "page post loaded A" and then "page not loaded: no
    // data for 1 s" become "page post failed A no data for 1 s". A redirect that is not followed
    // turns the entry to skipped in the same way. Lines that fit no pattern, such as the header,
    // are passed over.
    for (const QString &line : log) {
        if (const auto m = loading.match(line); m.hasMatch())
            expected << "page month loaded " + m.captured(1);
        else if (const auto m = skipped.match(line); m.hasMatch())
            expected << "page link skipped " + m.captured(1);
        else if (const auto m = visited.match(line); m.hasMatch())
            expected << "page post loaded " + m.captured(1);
        else if (const auto m = failed.match(line); m.hasMatch())
            expected.last().replace(" loaded ", " failed ") += " " + m.captured(1);
        else if (const auto m = notice.match(line); m.hasMatch())
            expected << "notice " + m.captured(1);
        else if (const auto m = redirect.match(line); m.hasMatch())
            expected.last().replace(" loaded ", " skipped ") += " " + m.captured(1);
        else if (const auto m = hit.match(line); m.hasMatch())
            expected << QStringLiteral("match %1 %2").arg(++hits).arg(m.captured(1));
    }
    QStringList actual;
    for (const QJsonObject &e : std::as_const(events)) {
        const QString type = e["type"].toString();
        if (type == "page") {
            QString said
                = QStringLiteral("page %1 %2 %3")
                      .arg(e["kind"].toString(), e["status"].toString(), e["address"].toString());
            // The log line of a notice carries no address, so the event is reduced to its reason
            // before the two are compared.
            if (e["status"].toString() == "notice") {
                actual << "notice " + e["reason"].toString();
                continue;
            }
            // For a failed page the reason is added as it is. For a skipped post only the part
            // after the first ": " is kept, because the log side adds just the address the
            // redirect led to. A skipped link has no reason in the log line and gets none here.
            if (e["status"].toString() == "failed")
                said += " " + e["reason"].toString();
            else if (e["kind"].toString() == "post" && e["status"].toString() == "skipped")
                said += " " + e["reason"].toString().section(": ", 1);
            actual << said;
            continue;
        }
        // Once begin, end and the page events are accounted for, only matches may remain; an event
        // of an unknown type fails here.
        QCOMPARE(type, QStringLiteral("match"));
        actual << QStringLiteral("match %1 %2").arg(e["hit"].toInt()).arg(e["address"].toString());
        // Each mark is the text searched for, at the same place counted
        // either way.
        const QJsonArray excerpts = e["excerpts"].toArray();
        QVERIFY(!excerpts.isEmpty());
        for (const QJsonValue &excerpt : excerpts) {
            // Each mark gives its place twice: in UTF-16 units, as QString counts, and in bytes of
            // the UTF-8 text. After "чтец " the offset is 5 but the byte offset is 9, since each
            // of the four letters takes two bytes. Cutting the piece out both ways and comparing
            // shows that the two agree.
            const QString text = excerpt["text"].toString();
            const QByteArray bytes = text.toUtf8();
            const QJsonArray marks = excerpt["marks"].toArray();
            QVERIFY2(!marks.isEmpty(), qPrintable(text));
            for (const QJsonValue &mark : marks) {
                const QString part = text.mid(mark["offset"].toInt(), mark["length"].toInt());
                QCOMPARE(bytes.mid(mark["byte_offset"].toInt(), mark["byte_length"].toInt()),
                         part.toUtf8());
                // Searching ignores case, so a plain mark has to equal the search text only after
                // both are lowered. For a pattern the marked part is matched against it again,
                // also without regard to case.
                if (!runCase.pattern)
                    QCOMPARE(part.toLower(), runCase.search.toLower());
                else
                    QVERIFY2(QRegularExpression(runCase.search,
                                                QRegularExpression::CaseInsensitiveOption)
                                 .match(part)
                                 .hasMatch(),
                             qPrintable(part));
            }
        }
    }
    COMPARE_TEXT(actual.join('\n'), expected.join('\n'), "events");

    QCOMPARE(end["type"].toString(), QStringLiteral("end"));
    QCOMPARE(end["outcome"].toString(), QStringLiteral("completed"));
    // The total must equal the number of hit lines counted in the log, and the match events above
    // were numbered with that same counter.
    QCOMPARE(end["hits"].toInteger(), hits);
    // The line end in front of the digits makes the pattern take the whole number from its own
    // line.
    const QRegularExpression scanned("\n(\\d+) links scanned;\n");
    QCOMPARE(end["scanned"].toInteger(),
             scanned.match(lf(expectedText(runCase.logFile, base))).captured(1).toLongLong());
    QCOMPARE(end["status"].toInt(), o.exitCode);
    // No --max-count was given, so the run cannot have ended because of a limit.
    QCOMPARE(end["hit_limit_reached"].toBool(), false);
}

void TestTerminal::colourOnlyOnATerminal_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("terminal");       // standard output on a terminal, else a pipe
    QTest::addColumn<QString>("environment"); // NAME=VALUE, or empty
    // "ms" colours the matched text and "fn" the address, under the names grep uses in
    // GREP_COLORS. Each is an SGR list, and "01;31 35" stands for the values used when nothing is
    // set.
    QTest::addColumn<QString>("colours");     // "ms fn" expected; empty: none at all

    QTest::newRow("auto on a terminal") << QStringList{} << true << ""
                                        << "01;31 35";
    QTest::newRow("--color alone is auto") << QStringList{"--color"} << true << ""
                                           << "01;31 35";
    // On the same terminal as in the first row, NO_COLOR alone switches the colours off. It only
    // affects the automatic choice: in the row "always beats NO_COLOR" the explicit option wins.
    QTest::newRow("auto, NO_COLOR set") << QStringList{} << true << "NO_COLOR=1"
                                        << "";
    QTest::newRow("auto into a pipe") << QStringList{"--colour=auto"} << false << ""
                                      << "";
    QTest::newRow("never on a terminal") << QStringList{"--color=never"} << true << ""
                                         << "";
    QTest::newRow("always into a pipe") << QStringList{"--color=always"} << false << ""
                                        << "01;31 35";
    QTest::newRow("always beats NO_COLOR")
        << QStringList{"--colour=always"} << false << "NO_COLOR=1"
        << "01;31 35";
    QTest::newRow("GREP_COLORS") << QStringList{} << true << "GREP_COLORS=ms=01;32:fn=34"
                                 << "01;32 34";
    // The entries are judged one by one. "1m", ESC and the rest are no list of numbers, so ms
    // keeps its usual 01;31, while the valid fn=34 is taken.
    QTest::newRow("GREP_COLORS that is no SGR list is left alone")
        << QStringList{} << true << "GREP_COLORS=ms=1m\x1b[2J:fn=34"
        << "01;31 34";
    // The plain modes are meant to be read by other programs, so -l, --json and -c stay without
    // colour even when "always" is given; in the first two rows the output even goes to a
    // terminal.
    QTest::newRow("never with -l") << QStringList{"--color=always", "-l"} << true << ""
                                   << "";
    QTest::newRow("never with --json") << QStringList{"--color=always", "--json"} << true << ""
                                       << "";
    QTest::newRow("never with -c") << QStringList{"--color=always", "-c"} << false << ""
                                   << "";
}

void TestTerminal::colourOnlyOnATerminal()
{
    QFETCH(QStringList, options);
    QFETCH(bool, terminal);
    QFETCH(QString, environment);
    QFETCH(QString, colours);
    int master = -1, slave = -1;
    // The master side is set to non-blocking because the test still holds the slave side open.
    // Once all data has been read, a blocking read would wait for more for ever; this way it
    // returns an error and ends the loop below.
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    fixture::ToolPlan p = plan(options
                               + QStringList{"--no-report", "--service", m_base, "ink_reader",
                                             "2005", "01", "01", "tobrin"});
    // The tester's own shell may have either variable set. Both are removed first, so that the row
    // alone decides.
    p.environment.remove("NO_COLOR");
    p.environment.remove("GREP_COLORS");
    // Only the first "=" separates name and value. "GREP_COLORS=ms=01;32:fn=34" gives the name
    // GREP_COLORS and the value "ms=01;32:fn=34", with its own signs kept.
    if (!environment.isEmpty())
        p.environment.insert(environment.section('=', 0, 0), environment.section('=', 1));
    // Only with terminal set does the child's standard output lead to the terminal. Otherwise it
    // stays the pipe that fills o.out, and the terminal opened above goes unused.
    if (terminal)
        p.childSetup = [slave] { ::dup2(slave, STDOUT_FILENO); };
    const Outcome o = run(p);
    QByteArray written;
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        written.append(buf, n);
    ::close(slave);
    ::close(master);
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 0);
    const QByteArray out = terminal ? written : o.out.toUtf8();
    // Empty output would contain no escape sequence either and so pass the rows without colours.
    // This check makes sure that there was something to look at.
    QVERIFY2(!out.isEmpty(), qPrintable(o.err));
    if (colours.isEmpty()) {
        QVERIFY2(!out.contains('\x1b'), out.constData());
        return;
    }
    const QByteArray ms = colours.section(' ', 0, 0).toLatin1();
    const QByteArray fn = colours.section(' ', 1, 1).toLatin1();
    const QByteArray address = (m_base + "~ink_reader/101.html").toUtf8();
    // As in grep's output, ESC[ with the colour and "m" starts the coloured part, and ESC[m
    // followed by ESC[K ends it. The quotation marks stay outside the colour.
    QVERIFY2(out.contains("--> link '\x1b[" + fn + "m" + address + "\x1b[m\x1b[K':"),
             out.constData());
    QVERIFY2(out.contains("    found string '\x1b[" + ms + "mtobrin\x1b[m\x1b[K' (occurrence 1)"),
             out.constData());
    // Only the hit lines.
    QCOMPARE(out.count("\x1b[m"), 2);
}

void TestTerminal::reportOutput_data()
{
    QTest::addColumn<QString>("output"); // relative to the working folder; @ = absolute
    QTest::addColumn<QString>("expected");
    const QString usual = "results.tmp.ink_reader.2005.01-01.htm";
    // An existing folder is recognised without a final "/", and the report gets its usual name
    // inside it. Any other last part, as in the "file name" row, is the name of the report itself.
    QTest::newRow("folder") << "reports"
                            << "reports/" + usual;
    QTest::newRow("folder with /") << "reports/"
                                   << "reports/" + usual;
    QTest::newRow("file name") << "reports/january.html"
                               << "reports/january.html";
    QTest::newRow("absolute file name") << "@/reports/jan.htm"
                                        << "reports/jan.htm";
}

void TestTerminal::reportOutput()
{
    QFETCH(QString, output);
    QFETCH(QString, expected);
    // The folder must be there before the run. Only because it exists can the bare name "reports"
    // be understood as a folder and not as the name of a file.
    QVERIFY(QDir(m_workDir).mkpath("reports"));
    output.replace("@", m_workDir);
    const Outcome o = runProgram(
        {"--service", m_base, "-o", output, "ink_reader", "2005", "01", "01", "tobrin"});
    QCOMPARE(o.exitCode, 0);
    const QString path = m_workDir + "/" + expected;
    const QString report = readReport(path);
    QVERIFY2(report.endsWith("</html>\r\n"), qPrintable(path));
    // Its notices tell where it really is.
    QVERIFY2(report.contains("&nbsp;&nbsp;&nbsp;&nbsp;\"" + path + "\"<br>"), qPrintable(report));
    // Files directly in the work folder are listed, not the folder "reports", so this shows that
    // no second copy was left under the usual place.
    QVERIFY(QDir(m_workDir).entryList(QDir::Files).isEmpty());
    // Other tests require the work folder to hold no entries at all, folders included, so this one
    // is taken away again.
    QDir(m_workDir + "/reports").removeRecursively();
}

void TestTerminal::noReport()
{
    const Outcome o = runProgram(
        {"--no-report", "--service", m_base, "ink_reader", "2005", "01", "01", "tobrin"});
    QCOMPARE(o.exitCode, 0);
    // Without a report the log still says where to look, and its numbers are those of January
    // alone: 1 hit in 3 links. Standard error stays empty, since there is no report to name.
    QVERIFY(o.out.endsWith("results: 1 links found (see log above);\n3 links scanned;\n"));
    QCOMPARE(o.err, QString());
    QVERIFY(QDir(m_workDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestTerminal::openerDetached()
{
    // The stand-in opener must find /dev/null on all three streams and a
    // session that is not the terminal's.
    const Outcome o = runWithDisplay(
        {"--open", "--service", m_base, "ink_reader", "2005", "01", "01", "tobrin"}, ":7");
    QCOMPARE(o.exitCode, 0);
    QCOMPARE(o.err, reportLine(m_workDir + "/results.tmp.ink_reader.2005.01-01.htm"));
    const QString note = m_home.path() + "/opened.txt";
    QTRY_VERIFY(QFile::exists(note));
    const QStringList lines = fixture::readUtf8File(note).split('\n', Qt::SkipEmptyParts);
    // One line for the single argument, three for the streams and one for the session. A second
    // argument would add a line and shift all the positions checked below.
    QCOMPARE(lines.size(), 5);
    const QString report = m_workDir + "/results.tmp.ink_reader.2005.01-01.htm";
    QCOMPARE(lines[0], "arg " + QUrl::fromLocalFile(report).toString(QUrl::FullyEncoded));
    // The opener's own streams must not lead to the user's terminal or into a pipe, or a program
    // it starts could write into the tool's output or keep a pipe open after the tool has ended.
    QCOMPARE(lines[1], QStringLiteral("fd0 /dev/null"));
    QCOMPARE(lines[2], QStringLiteral("fd1 /dev/null"));
    QCOMPARE(lines[3], QStringLiteral("fd2 /dev/null"));
    QVERIFY2(lines[4].startsWith("sid "), qPrintable(lines[4]));
    // A process stays in the session of its parent until it starts a new one. Finding the test's
    // own session number here would mean that the opener was not detached.
    QVERIFY2(lines[4] != QStringLiteral("sid %1").arg(::getsid(0)), qPrintable(lines[4]));
}

void TestTerminal::openWithoutGraphicalSession()
{
    const Outcome o = runWithDisplay(
        {"--open", "--service", m_base, "ink_reader", "2005", "01", "01", "tobrin"}, QString());
    // The report is complete; only opening it was not possible.
    QCOMPARE(o.exitCode, 0);
    // This message is the first thing on standard error. The status stays 0, because it tells how
    // the search went and not whether a window could be shown.
    QVERIFY2(o.err.startsWith("tobrin-search: The report \"")
                 && o.err.contains("no graphical session"),
             qPrintable(o.err));
    // An opener runs detached and may start after the tool has ended, so a check made at once
    // would prove little. The pause gives a wrongly started one time to write its note.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(m_home.path() + "/opened.txt"));
}

void TestTerminal::openerFailureSaid()
{
    // An opener that finds no program for the report ends at once with
    // xdg-open's status 3: standard error says so, naming the report; the
    // report is complete, so the status is the search's.
    const QString bin = m_home.path() + "/failing-bin";
    // A second folder is used so that the noting opener stays in place for the other tests. It
    // goes in front of the PATH from plan(), which already begins with the folder of the first
    // one, so here the failing script is found first.
    QVERIFY(QDir().mkpath(bin));
    QFile opener(bin + "/xdg-open");
    QVERIFY(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
    opener.write("#!/bin/sh\nexit 3\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    fixture::ToolPlan p
        = plan({"--open", "--service", m_base, "ink_reader", "2005", "01", "01", "tobrin"});
    p.environment.insert("PATH", bin + ":" + p.environment.value("PATH"));
    p.environment.insert("DISPLAY", ":7");
    const Outcome o = run(p);
    QCOMPARE(o.exitCode, 0);
    const QString report = m_workDir + "/results.tmp.ink_reader.2005.01-01.htm";
    // The failure is said first and the line naming the report still comes last, so the user
    // learns where the file is although it could not be shown.
    COMPARE_TEXT(o.err,
                 "tobrin-search: The report \"" + report
                     + "\" could not be opened: xdg-open found no program to open it (status 3)\n"
                     + reportLine(report),
                 "standard error");
}

void TestTerminal::progressLineOnlyOnTerminal_data()
{
    QTest::addColumn<bool>("stdoutToo"); // standard output on the terminal as well
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("fromMonth");
    QTest::addColumn<QString>("toMonth");
    QTest::addColumn<QString>("summary");   // how the log ends
    // Each entry is only the beginning of a line, so the counts behind it may go on changing. The
    // leading "\r" belongs to it: it takes the cursor back to the start, so that each new line is
    // written over the last.
    QTest::addColumn<QStringList>("drawn"); // progress lines drawn on the way
    const QString oneYear = "2 links found (see log above);\n6 links scanned;\n";
    const QStringList months{"\rmonth 01 (1 of 2), 0 links, 0 hits",
                             "\rmonth 02 (2 of 2), 10 links, 2 hits"};
    QTest::newRow("standard error alone on a terminal") << false << "2005"
                                                        << "01"
                                                        << "02" << oneYear << months;
    QTest::newRow("both on the terminal") << true << "2005"
                                          << "01"
                                          << "02" << oneYear << months;
    // Across a year's end the month names its year, or it would repeat.
    QTest::newRow("a range of years")
        << false << "2004-2005"
        << "11"
        << "2"
        << "3 links found (see log above);\n8 links scanned;\n"
        << QStringList{"\rmonth 2004-11 (1 of 4), 0 links", "\rmonth 2004-12 (2 of 4)",
                       "\rmonth 2005-01 (3 of 4)", "\rmonth 2005-02 (4 of 4)"};
}

void TestTerminal::progressLineOnlyOnTerminal()
{
    QFETCH(bool, stdoutToo);
    QFETCH(QString, year);
    QFETCH(QString, fromMonth);
    QFETCH(QString, toMonth);
    QFETCH(QString, summary);
    QFETCH(QStringList, drawn);
    int master = -1, slave = -1;
    // A new pseudo-terminal has no size unless one is given. With 100 columns there is room for
    // the whole progress line, so the text the test looks for is not shortened to fit.
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, &size) == 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    // The child's standard error (and with stdoutToo its standard output)
    // is the terminal's slave side; the test reads the master side after
    // the run. The few lines it gets fit the terminal's buffer.
    fixture::ToolPlan p
        = plan({"--service", m_base, "ink_reader", year, fromMonth, toMonth, "tobrin"});
    // Standard error always goes to the terminal here, standard output only when the row asks for
    // it. The lambda holds copies of both values and runs in the child before the tool starts.
    p.childSetup = [slave, stdoutToo] {
        ::dup2(slave, STDERR_FILENO);
        if (stdoutToo)
            ::dup2(slave, STDOUT_FILENO);
    };
    const Outcome o = run(p);
    // The slave side stays open in the test, and the master was set not to block, so the loop
    // takes what the tool wrote and stops when nothing is left.
    QByteArray terminal;
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        terminal.append(buf, n);
    ::close(slave);
    ::close(master);
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 0);
    const QByteArray piped = o.out.toUtf8();

    // A terminal on standard error is not enough for the progress line: standard output must also
    // lead somewhere else. Its summary line must still arrive here, which shows that the terminal
    // was read.
    if (stdoutToo) {
        // The log itself is on the terminal: a line redrawn in place would
        // tear it up.
        QVERIFY2(!terminal.contains("\rmonth "), terminal.constData());
        QVERIFY(terminal.contains("links scanned;"));
        return;
    }
    QVERIFY(!piped.contains("\rmonth ")); // never in the pipe
    QVERIFY2(piped.endsWith(summary.toUtf8()), piped.constData());
    // Redrawn in place, month by month, and taken away at the end.
    for (const QString &line : std::as_const(drawn))
        QVERIFY2(terminal.contains(line.toUtf8()), terminal.constData());
    // The report is named after the line is taken away, on a line of its
    // own (the terminal writes its line end as CR LF).
    const QByteArray named = reportLine(m_workDir + "/results.tmp.ink_reader." + year + "."
                                        + fromMonth + "-" + toMonth + ".htm")
                                 .toUtf8()
                                 .replace("\n", "\r\n");
    // The report line must be the very last thing on the terminal. It is then cut off, and what
    // remains may hold no line end: all progress was drawn on one line and never scrolled the
    // screen.
    QVERIFY2(terminal.endsWith(named), terminal.constData());
    terminal.chop(named.size());
    QVERIFY2(!terminal.contains('\n'), terminal.constData());
    // Takes what was written from the last progress line on. It must consist of that line, a
    // return to the start, blanks to cover it and another return, so the report line begins on a
    // clean row.
    const QByteArray last = terminal.mid(terminal.lastIndexOf("\rmonth"));
    QVERIFY2(QRegularExpression("^\rmonth [^\r]*\r +\r$").match(QString::fromUtf8(last)).hasMatch(),
             last.constData());
}

void TestTerminal::onlineOfflineSwitch()
{
    // The same writes as the window's two menu items, and their messages.
    Outcome o = runProgram({"--offline"});
    QCOMPARE(o.exitCode, 0);
    // In this program's words, never the old platform's.
    QCOMPARE(
        o.err,
        QStringLiteral("tobrin-search: offline: searches now read pages from the page cache "
                       "only; a plain-text search needs the network and is refused, a --regex "
                       "search runs on the cached pages (tobrin-search --online undoes it)\n"));
    QCOMPARE(o.out, QString());
    SettingsStore store;
    QCOMPARE(store.RegRead(SettingsStore::kOfflineValue), QVariant(1));
    QVERIFY(store.globalUserOffline());

    o = runProgram({"--online"});
    QCOMPARE(o.exitCode, 0);
    QCOMPARE(o.err,
             QStringLiteral(
                 "tobrin-search: online: searches load pages from the journal service again\n"));
    QCOMPARE(store.RegRead(SettingsStore::kOfflineValue), QVariant(0));
    QVERIFY(!store.globalUserOffline());
}

void TestTerminal::refusedRunIsNotOpened()
{
    // The bot-policy block leaves the report unfinished: --open does not
    // hand it to the desktop.
    QString error;
    const fixture::RunCase runCase = fixture::runCase("service-412", &error);
    QVERIFY2(!runCase.name.isEmpty(), qPrintable(error));
    // Checks the fixture itself: if the case no longer ended in a refusal, the rest would test
    // something else without anyone noticing.
    QCOMPARE(runCase.end, QStringLiteral("service-refused"));
    const std::unique_ptr<fixture::JournalServer> server = fixture::serveCase(runCase, &error);
    QVERIFY2(server, qPrintable(error));
    const Outcome o
        = runWithDisplay(QStringList{"--open"} + argumentsOf(runCase, server->baseUrl()), ":7");
    QCOMPARE(o.exitCode, runCase.exitStatus);
    // A finished report ends with "</html>", so its absence marks one that was broken off. The
    // file may exist, and --open must still not show it.
    QVERIFY2(!reportOf(runCase).contains("</html>"), qPrintable(reportOf(runCase)));
    QTest::qWait(300);
    QVERIFY(!QFile::exists(m_home.path() + "/opened.txt"));
}

void TestTerminal::reuseReadsKeptPosts_data()
{
    QTest::addColumn<QString>("caseName");
    // What the repeat search asks the service for, in order.
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<int>("fromCache");
    QTest::newRow("every post kept: month pages only")
        << "pattern-01-02" << QStringList{"/~ink_reader/2005/01/", "/~ink_reader/2005/02/"} << 6;
    // gone.html failed to load, so there was nothing to keep, and it is the one post asked for
    // again. The other 7 come from the cache.
    QTest::newRow("a post not loaded the first time is asked for again")
        << "plain-01-04"
        << QStringList{"/~ink_reader/2005/01/", "/~ink_reader/2005/02/", "/~ink_reader/2005/03/",
                       "/~ink_reader/2005/04/", "/~ink_reader/gone.html"}
        << 7;
    QTest::newRow("posts only, a redirected month page, posts on two hosts")
        << "posts-dw-only" << QStringList{"/~dw_style/2005/03/", "/2005/03/"} << 3;
    // A kept notice is never taken for the post: the load answers or says it.
    QTest::newRow("adult-content notices, not confirmed")
        << "notices-lj-off"
        << QStringList{"/~moth_light/2005/05/", "/~moth_light/502.html", "/~moth_light/503.html"}
        << 1;
    // Nor the post a confirmed notice led to: the load meets the notice again
    // and says so, as the loading search does (and off, it is not searched).
    QTest::newRow("adult-content notices, confirmed")
        << "notices-lj-on"
        << QStringList{"/~moth_light/2005/05/", "/~moth_light/502.html", "/misc/adult_concepts.bml",
                       "/~moth_light/502.html", "/~moth_light/503.html"}
        << 1;
}

void TestTerminal::reuseReadsKeptPosts()
{
    // A search, then the same search loading every post again and reusing
    // the loaded posts: the same log, report, status and messages, with month
    // pages and what was not kept asked for anew, and the posts read from the
    // cache counted. (The first search only fills the cache and the jar: a
    // notice confirmed then is not shown again.)
    QFETCH(QString, caseName);
    QFETCH(QStringList, asked);
    QFETCH(int, fromCache);
    QString error;
    const fixture::RunCase runCase = fixture::runCase(caseName, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const std::unique_ptr<fixture::JournalServer> server = fixture::serveCase(runCase, &error);
    QVERIFY2(server, qPrintable(error));
    const QStringList args = argumentsOf(runCase, server->baseUrl());

    const QString reportPath = m_workDir + "/results.tmp." + runCase.nick + "." + runCase.year + "."
        + runCase.fromMonth + "-" + runCase.toMonth + ".htm";
    QCOMPARE(runProgram(args).exitCode, runCase.exitStatus);
    const QDateTime loadedFrom = QDateTime::currentDateTimeUtc().addSecs(-60);
    const Outcome loading = runProgram(args);
    QVERIFY(loading.normalExit);
    QCOMPARE(loading.exitCode, runCase.exitStatus);
    const QString loadingReport = reportOf(runCase);
    QVERIFY(QFile::remove(reportPath));

    server->clearRequestLog();
    const Outcome reusing = runProgram(QStringList{"--reuse"} + args);
    QVERIFY(reusing.normalExit);
    QCOMPARE(reusing.exitCode, loading.exitCode);
    COMPARE_TEXT(dotsToPlaceholder(reusing.out), dotsToPlaceholder(loading.out), "standard output");
    COMPARE_TEXT(reportOf(runCase), loadingReport, "report");
    QCOMPARE(server->requestLog().join(QLatin1Char(' ')), asked.join(QLatin1Char(' ')));
    // Counted, and said to be as they were kept, since the loading run.
    const QRegularExpression countedRe(
        QStringLiteral("tobrin-search: %1 read from the cache, with no request: %2, (?:the oldest "
                       ")?on (\\d{4}-\\d\\d-\\d\\d at \\d\\d:\\d\\d) UTC\n")
            .arg(fromCache == 1 ? QStringLiteral("1 post")
                                : QStringLiteral("%1 posts").arg(fromCache),
                 fromCache == 1 ? QStringLiteral("as it was kept")
                                : QStringLiteral("as they were kept")));
    const QRegularExpressionMatch counted = countedRe.match(reusing.err);
    QVERIFY2(counted.hasMatch(), qPrintable(reusing.err));
    const QDateTime kept = QDateTime::fromString(counted.captured(1), "yyyy-MM-dd 'at' HH:mm");
    QVERIFY2(QDateTime(kept.date(), kept.time(), Qt::UTC) >= loadedFrom
                 && QDateTime(kept.date(), kept.time(), Qt::UTC) <= QDateTime::currentDateTimeUtc(),
             qPrintable(counted.captured(1)));
    COMPARE_TEXT(QString(reusing.err).remove(counted.captured(0)), loading.err, "standard error");
}

void TestTerminal::reuseKeepsTheCachedPost()
{
    // A post changed on the service since it was loaded: reusing, the run
    // still reads the kept one; without --reuse it loads the new one.
    QString error;
    const fixture::RunCase runCase = fixture::runCase(QStringLiteral("pattern-01-02"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const std::unique_ptr<fixture::JournalServer> server = fixture::serveCase(runCase, &error);
    QVERIFY2(server, qPrintable(error));
    const QStringList args = QStringList{"--no-report"} + argumentsOf(runCase, server->baseUrl());
    const Outcome loading = runProgram(args);
    QCOMPARE(loading.exitCode, 0);

    fixture::Route changed;
    changed.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    changed.body = "<html><body><p>Nothing to find here any more.</p></body></html>";
    // The same path now answers with a page that does not contain the search text. From here on
    // the hit in 101.html can only come from the cache, which makes the source of a result
    // visible.
    server->addRoute(QStringLiteral("/~ink_reader/101.html"), changed);
    const QString hitLine
        = QStringLiteral("--> link '%1~ink_reader/101.html':\n").arg(server->baseUrl());
    QVERIFY2(loading.out.contains(hitLine), qPrintable(loading.out));

    const Outcome reusing = runProgram(QStringList{"--reuse"} + args);
    COMPARE_TEXT(dotsToPlaceholder(reusing.out), dotsToPlaceholder(loading.out), "standard output");
    // The count covers all runs since the server started. It is still 1, from the first load, so
    // the reusing run did not even ask whether the post had changed.
    QCOMPARE(server->requestCount(QStringLiteral("/~ink_reader/101.html")), 1);

    const Outcome reloading = runProgram(args);
    QVERIFY2(!reloading.out.contains(hitLine), qPrintable(reloading.out));
    // With the new text of 101.html loaded, only the hit in the other post is left. The number of
    // requests for this post rises to 2 with this run.
    QVERIFY2(reloading.out.contains("results: 1 links found"), qPrintable(reloading.out));
    QCOMPARE(server->requestCount(QStringLiteral("/~ink_reader/101.html")), 2);

    // What was loaded last is what the cache keeps now.
    const Outcome reusingAgain = runProgram(QStringList{"--reuse"} + args);
    COMPARE_TEXT(dotsToPlaceholder(reusingAgain.out), dotsToPlaceholder(reloading.out),
                 "standard output");
    // Still 2: this time too the post was read without a request, and the log equals that of the
    // reload, so the new page has taken the place of the old one in the cache.
    QCOMPARE(server->requestCount(QStringLiteral("/~ink_reader/101.html")), 2);
}

void TestTerminal::wholeJournalYearTaken_data()
{
    QTest::addColumn<QString>("fromMonth");
    QTest::addColumn<QString>("toMonth");
    QTest::newRow("all, January to December") << "1"
                                              << "12";
    // The first month of the first year, the last of the last: any order.
    QTest::newRow("all, November to February") << "11"
                                               << "2";
}

void TestTerminal::wholeJournalYearTaken()
{
    // "all" passes the check as typed; what the run makes of it is the
    // run's.
    QFETCH(QString, fromMonth);
    QFETCH(QString, toMonth);
    const Outcome o = runProgram({"--no-report", "--service", m_base, "--", "ink_reader", "all",
                                  fromMonth, toMonth, "tobrin"});
    QVERIFY(o.normalExit);
    QVERIFY2(!o.err.contains("YEAR: ") && !o.err.contains(" must "), qPrintable(o.err));
}

void TestTerminal::shortHelp()
{
    // -h: the usage and the options most used, on one screen; --help all.
    const Outcome o = runProgram({"-h"});
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 0);
    QCOMPARE(o.err, QString());
    QVERIFY2(o.out.startsWith("Usage: tobrin-search [OPTIONS] NICK YEAR FROM_MONTH TO_MONTH "
                              "SEARCH\n"),
             qPrintable(o.out));
    QVERIFY2(o.out.count('\n') <= 25, qPrintable(o.out));
    for (const char *option : {"-l, --files-with-matches", "-x, --excerpts", "--regex", "--help"})
        QVERIFY2(o.out.contains(option), option);
    QVERIFY(o.out != runProgram({"--help"}).out);
    // Bundled, it is still the short one.
    QCOMPARE(runProgram({"-Vh"}).out, o.out);
}

void TestTerminal::eachAddressOnce_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("out"); // @BASE@: the journal's address
    // January links 1.html twice and once as 1.html?nc=2: two addresses.
    const QString both = "@BASE@~echo_links/1.html\n@BASE@~echo_links/1.html?nc=2\n";
    QTest::newRow("-l: each address once") << QStringList{"-l"} << both;
    QTest::newRow("-c: distinct addresses") << QStringList{"-c"} << "2\n";
    QTest::newRow("-l, posts only: each post once")
        << QStringList{"-l", "--posts-only"} << "@BASE@~echo_links/1.html\n";
    QTest::newRow("-c, posts only") << QStringList{"-c", "--posts-only"} << "1\n";
}

void TestTerminal::eachAddressOnce()
{
    QFETCH(QStringList, options);
    QFETCH(QString, out);
    const Outcome o = runProgram(
        options + QStringList{"--service", m_base, "echo_links", "2005", "01", "01", "tobrin"});
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 0);
    COMPARE_TEXT(o.out, out.replace("@BASE@", m_base), "standard output");
    QCOMPARE(o.err, QString());
}

void TestTerminal::excerpts_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("out"); // @BASE@: the journal's address
    const QString plain = "@BASE@~ink_reader/101.html\n"
                          "    and the tobrin lamps were lit\n";
    QTest::newRow("-x without colour") << QStringList{"-x"} << plain;
    QTest::newRow("--excerpts, --color=never")
        << QStringList{"--excerpts", "--color=never"} << plain;
    QTest::newRow("-x --color=always: the address and each match")
        << QStringList{"-x", "--color=always"}
        << "\x1b[35m@BASE@~ink_reader/101.html\x1b[m\x1b[K\n"
           "    and the \x1b[01;31mtobrin\x1b[m\x1b[K lamps were lit\n";
}

void TestTerminal::excerpts()
{
    QFETCH(QStringList, options);
    QFETCH(QString, out);
    fixture::ToolPlan p = plan(
        options + QStringList{"--service", m_base, "ink_reader", "2005", "01", "01", "tobrin"});
    p.environment.remove("NO_COLOR");
    p.environment.remove("GREP_COLORS");
    const Outcome o = run(p);
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 0);
    COMPARE_TEXT(o.out, out.replace("@BASE@", m_base), "standard output");
    QCOMPARE(o.err, QString());
    QVERIFY(QDir(m_workDir).entryList(QDir::Files).isEmpty());
}

void TestTerminal::causesOnStandardError()
{
    // No network (port 9 refuses): each month page named with its reason,
    // the first ten, then how many more; the summary names the reason.
    const Outcome o = runProgram(
        {"-q", "--service", "http://127.0.0.1:9/", "ink_reader", "2005", "01", "12", "tobrin"});
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 2);
    QString expected;
    for (int month = 1; month <= 10; ++month)
        expected += QStringLiteral("tobrin-search: month page not loaded: "
                                   "http://127.0.0.1:9/~ink_reader/2005/%1/: connection refused by "
                                   "127.0.0.1\n")
                        .arg(month, 2, 10, QLatin1Char('0'));
    expected += "tobrin-search: 2 more pages could not be loaded (not named above)\n"
                "tobrin-search: 12 month pages could not be loaded (connection refused by "
                "127.0.0.1): their posts were not searched\n";
    COMPARE_TEXT(o.err, expected, "standard error");
    QCOMPARE(o.out, QString());
}

void TestTerminal::noReportUnasked_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("-l") << QStringList{"-l"};
    QTest::newRow("-c") << QStringList{"-c"};
    QTest::newRow("-x") << QStringList{"-x"};
    QTest::newRow("--json") << QStringList{"--json"};
    QTest::newRow("-q") << QStringList{"-q"};
}

void TestTerminal::noReportUnasked()
{
    // Only the log's mode writes a report without -o; nothing is said of
    // one.
    QFETCH(QStringList, options);
    const Outcome o = runProgram(
        options + QStringList{"--service", m_base, "ink_reader", "2005", "01", "01", "tobrin"});
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 0);
    QVERIFY(QDir(m_workDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY2(!o.err.contains("report"), qPrintable(o.err));
}

void TestTerminal::reportToStandardOutput()
{
    // -o -: the report's bytes are standard output, whole and alone.
    fixture::ToolPlan p
        = plan({"-o", "-", "--service", m_base, "ink_reader", "2005", "01", "01", "tobrin"});
    const fixture::ToolRun r = fixture::runTerminalTool(p);
    QVERIFY(r.finished && !r.crashed);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QString::fromUtf8(r.err), QString());
    QVERIFY(QDir(m_workDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY2(r.out.startsWith("<html") || r.out.startsWith("<!"), r.out.left(200).constData());
    QVERIFY2(r.out.endsWith("</html>\r\n"), r.out.right(200).constData());
    QVERIFY(r.out.contains("summary: 1 links found"));
    QVERIFY(!r.out.contains("nick: \"ink_reader\";\n")); // no log line in LF form
    // The file it was kept in until then is gone, and no notice names it.
    QVERIFY2(!r.out.contains("tobrin-search-") && !r.out.contains("Open Containing Folder"),
             r.out.right(1500).constData());
    QVERIFY(r.out.contains("Made with"));
}

void TestTerminal::defaultsFile_data()
{
    QTest::addColumn<QString>("file");      // the defaults file's text
    QTest::addColumn<QStringList>("extra"); // options on the command line
    QTest::addColumn<QString>("out");       // standard output; @BASE@ the journal's address
    QTest::addColumn<QString>("err");       // standard error; @FILE@ the file's path
    QTest::addColumn<int>("status");
    const QString both = "@BASE@~ink_reader/101.html\n@BASE@~ink_reader/202.html\n";
    QTest::newRow("applied, comments and blanks skipped")
        << "# always addresses\n\n  --files-with-matches  \n--timeout 30\n--color=never\n"
        << QStringList{} << both << QString() << 0;
    QTest::newRow("the command line's mode wins") << "-l\n"
                                                  << QStringList{"-c"} << "2\n"
                                                  << QString() << 0;
    QTest::newRow("the command line's value wins")
        << "--max-count=2\n-l\n"
        << QStringList{"-m", "1"} << "@BASE@~ink_reader/101.html\n"
        << QString() << 0;
    QTest::newRow("--no-config leaves it unread") << "--bogus\n"
                                                  << QStringList{"--no-config", "-c"} << "2\n"
                                                  << QString() << 0;
    QTest::newRow("a bad line, named")
        << "-l\n--tiemout 30\n"
        << QStringList{} << QString()
        << "tobrin-search: @FILE@:2: unknown option '--tiemout'\n"
           "tobrin-search: Try 'tobrin-search --help' for more information.\n"
        << 2;
    QTest::newRow("a line that is no option")
        << "posts-only\n"
        << QStringList{} << QString()
        << "tobrin-search: @FILE@:1: \"posts-only\" is not an option (one option a line)\n"
           "tobrin-search: Try 'tobrin-search --help' for more information.\n"
        << 2;
    QTest::newRow("an action is the command line's")
        << "--sign-out\n"
        << QStringList{} << QString()
        << "tobrin-search: @FILE@:1: --sign-out is taken on the command line only\n"
           "tobrin-search: Try 'tobrin-search --help' for more information.\n"
        << 2;
}

void TestTerminal::defaultsFile()
{
    QFETCH(QString, file);
    QFETCH(QStringList, extra);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, status);
    const QStringList search{"--service", m_base, "ink_reader", "2005", "01", "02", "tobrin"};
    // Where XDG_CONFIG_HOME has it, and where TOBRIN_SEARCH_CONFIG names it.
    const QString config = m_home.environment().value("XDG_CONFIG_HOME");
    QVERIFY(!config.isEmpty());
    const QString usual = config + "/tobrin/tobrin-search.conf";
    QVERIFY(QDir().mkpath(config + "/tobrin"));
    const QString named = m_home.path() + "/named.conf";
    for (const QString &path : {usual, named}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(file.toUtf8());
        f.close();
        fixture::ToolPlan p = plan(extra + search);
        if (path == named) {
            p.environment.insert("TOBRIN_SEARCH_CONFIG", named);
            QFile::remove(usual);
        }
        const Outcome o = run(p);
        QVERIFY(o.normalExit);
        QCOMPARE(o.exitCode, status);
        COMPARE_TEXT(o.out, QString(out).replace("@BASE@", m_base), "standard output");
        COMPARE_TEXT(o.err, QString(err).replace("@FILE@", path), "standard error");
        QFile::remove(path);
    }
    // Help, the version and the stored switch are answered whatever it
    // holds.
    QFile bad(usual);
    QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write("--bogus\n--posts-only\n");
    bad.close();
    for (const QStringList &alone :
         {QStringList{"--version"}, QStringList{"-h"}, QStringList{"--online"}})
        QVERIFY2(runProgram(alone).exitCode == 0, qPrintable(alone.join(' ')));
    QFile::remove(usual);
    // Named and missing: said, not passed over.
    fixture::ToolPlan p = plan(search);
    p.environment.insert("TOBRIN_SEARCH_CONFIG", named);
    const Outcome missing = run(p);
    QCOMPARE(missing.exitCode, 2);
    QVERIFY2(missing.err.contains("the defaults file " + named + " could not be read"),
             qPrintable(missing.err));
}

void TestTerminal::noBreakSpaceFoundByPlainSearch()
{
    // "floor&nbsp;marker" reads "floor marker" on the page, as a browser's
    // find-in-page has it; the excerpt keeps the page's own character.
    const Outcome o = runProgram({"-x", "--posts-only", "--service", m_base, "echo_links", "2005",
                                  "01", "01", "floor marker"});
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 0);
    COMPARE_TEXT(o.out,
                 m_base + "~echo_links/2.html\n    at the floor" + QChar(0x00A0)
                     + "marker by the old\n",
                 "standard output");
}

void TestTerminal::commentPagesNamedWithTheirExcerpts()
{
    // With post pages only, a word on a post's third comment page is the
    // post's hit; -x and --json say which page each excerpt came from.
    fixture::JournalServer server;
    QString error;
    QVERIFY2(server.loadDirectory(fixture::fixtureDir() + QStringLiteral("/comments"), &error),
             qPrintable(error));
    QVERIFY(server.start());
    const QString base = server.baseUrl();
    const QStringList search{"--posts-only", "--service", base, "long_talk",
                             "2006",         "04",        "04", "kestrel"};
    const Outcome shown = runProgram(QStringList{"-x"} + search);
    QVERIFY(shown.normalExit);
    QCOMPARE(shown.exitCode, 0);
    const QString page3 = base + "~long_talk/2001.html?page=3&expand=all";
    QVERIFY2(
        shown.out.startsWith(base + "~long_talk/2001.html\n  on comment page " + page3 + "\n    "),
        qPrintable(shown.out));
    // The post's own word (2003) comes with no page named.
    QVERIFY2(shown.out.contains(base + "~long_talk/2003.html\n    "), qPrintable(shown.out));

    const Outcome json = runProgram(QStringList{"--json"} + search);
    QCOMPARE(json.exitCode, 0);
    QStringList pages;
    for (const QString &line : json.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject e = QJsonDocument::fromJson(line.toUtf8()).object();
        if (e["type"].toString() != QLatin1String("match"))
            continue;
        for (const QJsonValue &excerpt : e["excerpts"].toArray())
            pages << e["address"].toString() + " " + excerpt.toObject()["page"].toString();
    }
    QCOMPARE(pages.size(), 3);
    QCOMPARE(pages.at(0), base + "~long_talk/2001.html " + page3);
    QCOMPARE(pages.at(2), base + "~long_talk/2003.html ");
}

QTEST_GUILESS_MAIN(TestTerminal)
#include "test_terminal.moc"
