// The terminal front end tobrin-search, run as a program: its arguments, its
// output streams and its exit statuses.

#include "journal/isolatedhome.h"
#include "journal/journalserver.h"
#include "journal/terminaltool.h"
#include "journal/textcompare.h"
#include "platform/settingsstore.h"
#include "report/reportblocks.h"
#include "search/searchrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <sys/types.h>

using namespace tobrin;
using fixture::dotsToPlaceholder;
using fixture::readReport;

namespace {

// What a run of the tool wrote, as text.
struct Outcome {
    bool normalExit = false; // ended by itself, not by a signal or the time limit
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class TestTerminal : public QObject {
    Q_OBJECT

private:
    fixture::IsolatedHome m_home;
    QString m_workDir;
    fixture::JournalServer m_server;
    QString m_base;

    fixture::ToolPlan plan(const QStringList &args) const
    {
        fixture::ToolPlan plan;
        plan.arguments = args;
        plan.workDir = m_workDir;
        plan.environment = m_home.environment();
        plan.environment.insert("LC_ALL", "C.UTF-8");
        // A stand-in for the desktop's opener that only notes what it was
        // asked to open.
        plan.environment.insert("PATH", m_home.path() + "/bin:" + plan.environment.value("PATH"));
        plan.environment.insert("OPENED_LOG", m_home.path() + "/opened.txt");
        return plan;
    }
    static Outcome asText(const fixture::ToolRun &run)
    {
        return {run.finished && !run.crashed, run.exitCode, QString::fromUtf8(run.out),
                QString::fromUtf8(run.err)};
    }
    Outcome runProgram(const QStringList &args) const
    {
        return asText(fixture::runTerminalTool(plan(args)));
    }
    QString expectedText(const QString &name) const
    {
        QString text = fixture::readUtf8File(fixture::fixtureDir() + "/expected/" + name);
        text.replace("@BASE@", m_base);
        text.replace("@DIR@", m_workDir);
        text.replace("@SIGNATURE@",
                     report::signatureBlock(SettingsStore().helpPageAddress(), m_base));
        return text;
    }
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
    void normalRun();
    void patternRunAndDashedSearch();
    void offlineRefusal();
    void serviceFromSettingsAndOpen();
    void stoppedBySignal_data();
    void stoppedBySignal();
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
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$OPENED_LOG\"\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QString error;
    QVERIFY2(m_server.loadDirectory(fixture::fixtureDir() + "/runs", &error), qPrintable(error));
    QVERIFY(m_server.start());
    m_base = m_server.baseUrl();
}

void TestTerminal::cleanup()
{
    setOffline(false);
    QSettings(SettingsStore().filePath(), QSettings::IniFormat)
        .remove("tobrin/JournalServiceAddress");
    QFile::remove(m_home.path() + "/opened.txt");
    QDir work(m_workDir);
    for (const QFileInfo &entry : work.entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        QFile::remove(entry.absoluteFilePath());
}

void TestTerminal::help()
{
    const Outcome o = runProgram({"--help"});
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 0);
    QVERIFY2(o.out.contains("Usage: ") && o.out.contains("NICK YEAR FROM_MONTH TO_MONTH SEARCH"),
             qPrintable(o.out));
    for (const char *option : {"--regex", "--service", "--open", "--version"})
        QVERIFY2(o.out.contains(option), option);
    QVERIFY(o.out.contains("Exit status"));
    QVERIFY(o.out.contains("130"));
    QCOMPARE(o.err, QString());
}

void TestTerminal::version()
{
    const Outcome o = runProgram({"--version"});
    QCOMPARE(o.exitCode, 0);
    QCOMPARE(o.out, QStringLiteral("tobrin-search 0.0.0.9\n"));
    QCOMPARE(o.err, QString());
}

void TestTerminal::wrongArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // a piece of what standard error says
    QTest::newRow("none") << QStringList{} << "expected 5 arguments";
    QTest::newRow("four") << QStringList{"ink_reader", "2005", "01", "02"} << "got 4";
    QTest::newRow("six") << QStringList{"ink_reader", "2005", "01", "02", "x", "y"} << "got 6";
    QTest::newRow("unknown option")
        << QStringList{"--bogus", "ink_reader", "2005", "01", "02", "x"} << "bogus";
    QTest::newRow("dash search without --")
        << QStringList{"ink_reader", "2005", "01", "02", "-x"} << "x";
    QTest::newRow("--service without value") << QStringList{"--service"} << "service";
    QTest::newRow("--service not http")
        << QStringList{"--service", "ftp://example.org/", "ink_reader", "2005", "01", "02", "x"}
        << "--service: \"ftp://example.org/\" is not an absolute http or https address.";
    QTest::newRow("--service relative")
        << QStringList{"--service", "www.livejournal.com", "ink_reader", "2005", "01", "02", "x"}
        << "is not an absolute http or https address";
    QTest::newRow("bad from-month")
        << QStringList{"--service", "http://127.0.0.1:9/", "ink_reader", "2005", "abc", "02", "x"}
        << "from-month: \"abc\" is not a whole number from -32768 to 32767.\n";
    QTest::newRow("bad to-month")
        << QStringList{"--service", "http://127.0.0.1:9/", "ink_reader", "2005", "1", "99999", "x"}
        << "to-month: \"99999\" is not a whole number from -32768 to 32767.\n";
    QTest::newRow("bad pattern") << QStringList{"--regex",    "--service", "http://127.0.0.1:9/",
                                                "ink_reader", "2005",      "1",
                                                "2",          "(x"}
                                 << "search-string: \"(x\": the pattern is not valid ";
}

void TestTerminal::wrongArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const Outcome o = runProgram(args);
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 1);
    QVERIFY2(o.err.contains(error), qPrintable(o.err));
    QCOMPARE(o.out, QString()); // refused before the log was touched
    QVERIFY(QDir(m_workDir).entryList(QDir::Files).isEmpty());
}

void TestTerminal::normalRun()
{
    // The address without its trailing "/" gets one.
    QString service = m_base;
    service.chop(1);
    const Outcome o
        = runProgram({"--service", service, "ink_reader", "2005", "01", "01", "привет"});
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 0);
    QCOMPARE(o.err, QString());
    COMPARE_TEXT(dotsToPlaceholder(o.out), expectedText("cyrillic.log"), "standard output");
    COMPARE_TEXT(readReport(m_workDir + "/results.tmp.ink_reader.2005.01-01.htm"),
                 expectedText("cyrillic.htm"), "report");
    QVERIFY(!QFile::exists(m_home.path() + "/opened.txt")); // not without --open
}

void TestTerminal::serviceFromSettingsAndOpen()
{
    // Without --service the address comes from the settings store (given
    // its "/"); --open hands the finished report to the desktop's opener.
    QString service = m_base;
    service.chop(1);
    QSettings(SettingsStore().filePath(), QSettings::IniFormat)
        .setValue("tobrin/JournalServiceAddress", service);
    const Outcome o = runProgram({"--open", "ink_reader", "2005", "12", "01", "x"});
    QCOMPARE(o.exitCode, 0);
    QVERIFY2(o.out.contains("link: \"" + m_base + "~ink_reader/2005/\";\r\n"), qPrintable(o.out));
    const QString report = m_workDir + "/results.tmp.ink_reader.2005.12-01.htm";
    QVERIFY(readReport(report).endsWith("</html>\r\n"));
    // The opener runs detached; give it a moment to write its note.
    QTRY_COMPARE(fixture::readUtf8File(m_home.path() + "/opened.txt"),
                 QUrl::fromLocalFile(report).toString(QUrl::FullyEncoded) + "\n");
}

void TestTerminal::patternRunAndDashedSearch()
{
    // -- ends the options, so a search string may start with "-"; a run with
    // the from-month after the to-month loads no page.
    Outcome o = runProgram(
        {"--regex", "--service", m_base, "--", "ink_reader", "2005", "12", "01", "-tobrin"});
    QCOMPARE(o.exitCode, 0);
    QVERIFY2(o.out.startsWith(
                 "nick: \"ink_reader\";\r\nyear: \"2005\";\r\nsearch-string: \"-tobrin\";\r\n"),
             qPrintable(o.out));
    QVERIFY(o.out.endsWith("results: 0 links found (see log above);\r\n0 links scanned;\r\n"));

    o = runProgram({"--regex", "--service", m_base, "ink_reader", "2005", "02", "02", "^"});
    QCOMPARE(o.exitCode, 0);
    COMPARE_TEXT(dotsToPlaceholder(o.out), expectedText("pattern-empty.log"), "standard output");
}

void TestTerminal::offlineRefusal()
{
    setOffline(true);
    const Outcome o = runProgram({"--service", m_base, "ink_reader", "2005", "01", "02", "tobrin"});
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 2);
    COMPARE_TEXT(o.err, SearchRun::offlineMessage(), "standard error");
    COMPARE_TEXT(o.out,
                 "nick: \"ink_reader\";\r\nyear: \"2005\";\r\nsearch-string: \"tobrin\";\r\n"
                 "link: \""
                     + m_base
                     + "~ink_reader/2005/\";\r\nfrom month: 01;\r\nto month: 02;\r\n"
                       "\r\nDetected IE is offline; search stopped.\r\n",
                 "standard output");
    QVERIFY(QDir(m_workDir).entryList(QDir::Files).isEmpty());
}

void TestTerminal::stoppedBySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestTerminal::stoppedBySignal()
{
    // Month 05's second post answers late; the signal comes while it loads.
    QFETCH(int, signal);
    fixture::ToolPlan run = plan({"--service", m_base, "ink_reader", "2005", "05", "05", "tobrin"});
    bool sent = false;
    run.triggers << fixture::OutputTrigger{
        "slow.html'\r\n.", [signal, &sent](QProcess &p) {
            sent = ::kill(static_cast<pid_t>(p.processId()), signal) == 0;
        }};
    const Outcome o = asText(fixture::runTerminalTool(run));
    QVERIFY2(o.out.contains("slow.html'\r\n."), qPrintable(o.out));
    QVERIFY(sent);
    QVERIFY(o.normalExit);
    QCOMPARE(o.exitCode, 130);
    COMPARE_TEXT(dotsToPlaceholder(o.out), expectedText("stop-plain.log"), "standard output");
    COMPARE_TEXT(readReport(m_workDir + "/results.tmp.ink_reader.2005.05-05.htm"),
                 expectedText("stop-plain.htm"), "report");
    QVERIFY(o.err.contains("interrupted"));
}

QTEST_GUILESS_MAIN(TestTerminal)
#include "test_terminal.moc"
