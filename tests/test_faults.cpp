// Faults end to end: the terminal front end tobrin-search against the fixture
// journal server when pages, the network, the disk and the user misbehave.
// Every case ends with the log and standard error saying what happened, the
// exit status of the terminal contract, the report complete up to its last
// block, no crash, no hang and no process left behind.

#include "journal/isolatedhome.h"
#include "journal/journalserver.h"
#include "journal/terminaltool.h"
#include "platform/settingsstore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using tobrin::fixture::countOf;
using tobrin::fixture::IsolatedHome;
using tobrin::fixture::JournalServer;
using tobrin::fixture::loopbackInFlightBytes;
using tobrin::fixture::Route;
using tobrin::fixture::sendSignal;
using Trigger = tobrin::fixture::OutputTrigger;

namespace {

const QByteArray kHtmlType = "text/html; charset=utf-8";
const QString kNick = QStringLiteral("reader7");
const QString kYear = QStringLiteral("2005");
const QByteArray kMarker = "hit-marker";
const QByteArray kMonthPath = "/~reader7/2005/03/";
const QByteArray kHeadBlock = "<html>\r\n\r\n<head>\r\n";
const QByteArray kClosingBlock = "\r\n</body>\r\n\r\n</html>\r\n";
const QByteArray kStoppedLine = "\n --- stopped by user --- \n";

// A child that could not set up the fault it was asked for exits with this.
constexpr int kSetupFailedExit = 97;

Route page(const QByteArray &body, const QByteArray &type = kHtmlType)
{
    Route r;
    r.headers = {{"Content-Type", type}};
    r.body = body;
    return r;
}

Route redirect(const QByteArray &to)
{
    Route r;
    r.status = 302;
    r.redirectTo = to;
    return r;
}

QByteArray monthPage(const QList<QByteArray> &hrefs)
{
    QByteArray s = "<html><head><title>reader7: March 2005</title></head><body><dl>\n";
    for (const QByteArray &h : hrefs)
        s += "<dd><a href=\"" + h + "\">entry</a></dd>\n";
    return s + "</dl></body></html>\n";
}

QByteArray postPage(const QByteArray &text)
{
    return "<html><head><title>an entry</title></head><body><div class=\"entry\"><p>" + text
        + "</p></div></body></html>\n";
}

QByteArray goodPost()
{
    return postPage("we met at the mill and talked about the " + kMarker + " for an hour");
}

QByteArray gzipOf(const QByteArray &prefix, qint64 fillBytes, char fill)
{
    z_stream z = {};
    // 15 + 16: a gzip wrapper rather than a zlib one.
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    QByteArray buf(1 << 16, Qt::Uninitialized);
    const QByteArray chunk(1 << 20, fill);
    auto pump = [&](const QByteArray &in, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        z.avail_in = static_cast<uInt>(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef *>(buf.data());
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, flush);
            out.append(buf.constData(), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    pump(prefix, Z_NO_FLUSH);
    for (qint64 done = 0; done < fillBytes; done += chunk.size())
        pump(chunk, Z_NO_FLUSH);
    pump(QByteArray(), Z_FINISH);
    deflateEnd(&z);
    return out;
}

// What a run of the tool left behind: its streams and its report.
struct Outcome : tobrin::fixture::ToolRun {
    bool reportExists = false;
    QByteArray report;
    QString reportPath;

    QString describe() const
    {
        // Qt Test cuts long messages, so only the ends of the texts.
        return QStringLiteral(
                   "finished %1, crashed %2, exit %3\n--- stdout (last 1200 bytes) ---\n%4\n"
                   "--- stderr ---\n%5\n--- report (last 600 bytes) ---\n%6")
            .arg(finished)
            .arg(crashed)
            .arg(exitCode)
            .arg(QString::fromUtf8(out.right(1200)), QString::fromUtf8(err.right(600)),
                 QString::fromLatin1(report.right(400)));
    }
    // The number after "results: " in the summary, -1 when there is none.
    int hits() const { return summaryNumber(QStringLiteral("results: (\\d+) links found")); }
    int scanned() const { return summaryNumber(QStringLiteral("\\n(\\d+) links scanned;")); }
    int summaryNumber(const QString &pattern) const
    {
        const QRegularExpressionMatch m = QRegularExpression(pattern).match(QString::fromUtf8(out));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // The reasons of every "page not loaded" line.
    QStringList notLoaded() const
    {
        QStringList reasons;
        QRegularExpressionMatchIterator it
            = QRegularExpression(QStringLiteral("(?:Ok |Page loaded, parsing\\.\\.\\.)\\n    "
                                                "page not loaded: ([^\\n]*)\\n"))
                  .globalMatch(QString::fromUtf8(out));
        while (it.hasNext())
            reasons << it.next().captured(1);
        return reasons;
    }
    // The reason logged for the visit of one address, or a null string.
    QString notLoadedReason(const QString &address) const
    {
        const QRegularExpression re(
            QStringLiteral("link\\(\\d+\\): '") + QRegularExpression::escape(address)
            + QStringLiteral("'\\n\\.*Ok \\n    page not loaded: ([^\\n]*)\\n"));
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(out));
        return m.hasMatch() ? m.captured(1) : QString();
    }
};

struct RunPlan {
    bool regex = false;
    QString fromMonth = QStringLiteral("03");
    QString toMonth = QStringLiteral("03");
    QString search = QString::fromLatin1(kMarker);
    QList<Trigger> triggers;
    int timeoutMs = 90000;
    std::function<void()> childSetup; // runs in the child before exec
    QString workDir;                  // empty: a fresh temporary folder
    // Runs before the start with the run's own XDG_CONFIG_HOME, to plant a
    // settings file there.
    std::function<void(const QString &)> configSetup;
    std::shared_ptr<IsolatedHome> home; // empty: a fresh home; else one shared by runs
};

QString reportName(const QString &from, const QString &to)
{
    return QStringLiteral("results.tmp.%1.%2.%3-%4.htm").arg(kNick, kYear, from, to);
}

// Hit link blocks in a report: each ends "(" hit number ") </a><br>" and two
// CRLFs (the signature's links do not).
qsizetype hitBlocks(const QByteArray &report)
{
    return countOf(report, ") </a><br>\r\n\r\n");
}

// Processes whose parent is this test: orphans of the tool land here, since
// this process is a child subreaper.
QList<pid_t> ourChildren()
{
    QList<pid_t> kids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &e : entries) {
        bool ok = false;
        const pid_t pid = e.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        const qsizetype close = s.lastIndexOf(')');
        const QList<QByteArray> fields = s.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == ::getpid())
            kids << pid;
    }
    return kids;
}

// A bare HTTP/1.1 server on loopback for answers the fixture server cannot
// give (headers that never end, headers too large). Every connection gets its
// own thread; the answer is picked by the request's path.
class RawServer {
public:
    using Answer = std::function<void(int fd, const std::atomic<bool> &stop)>;

    explicit RawServer(std::map<QByteArray, Answer> answers) : m_answers(std::move(answers)) { }
    ~RawServer()
    {
        m_stop = true;
        if (m_listen >= 0)
            ::shutdown(m_listen, SHUT_RDWR);
        if (m_accept.joinable())
            m_accept.join();
        for (std::thread &t : m_threads)
            t.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    bool start()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            || ::listen(m_listen, 16) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        m_accept = std::thread([this] {
            while (!m_stop) {
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                m_threads.emplace_back([this, fd] { serve(fd); });
            }
        });
        return true;
    }
    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(m_port); }

    // Writes all of data, or gives up (the peer went away, or a stop).
    static bool sendAll(int fd, const QByteArray &data, const std::atomic<bool> &stop)
    {
        for (qsizetype done = 0; done < data.size() && !stop;) {
            const ssize_t n
                = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return !stop;
    }

private:
    void serve(int fd)
    {
        timeval wait = {1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        QByteArray request;
        char buf[4096];
        while (!request.contains("\r\n\r\n") && !m_stop) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, n);
        }
        const QList<QByteArray> words = request.left(request.indexOf('\r')).split(' ');
        const auto it = words.size() > 1 ? m_answers.find(words.at(1)) : m_answers.end();
        if (it != m_answers.end())
            it->second(fd, m_stop);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    std::map<QByteArray, Answer> m_answers;
    std::atomic<bool> m_stop{false};
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_accept;
    std::vector<std::thread> m_threads;
};

// Headers that never end: up to 256 MiB, far past any bound; a run that reads
// them all fails.
void endlessHeaders(int fd, const std::atomic<bool> &stop)
{
    const QByteArray line = "X-Filler: " + QByteArray(100, 'a') + "\r\n";
    QByteArray chunk;
    while (chunk.size() < 64 * 1024)
        chunk += line;
    if (!RawServer::sendAll(fd, "HTTP/1.1 200 OK\r\n", stop))
        return;
    for (int i = 0; i < 4096 && RawServer::sendAll(fd, chunk, stop); ++i) { }
}

// 200 KiB of headers that do end (Qt keeps the last of each name), then body.
RawServer::Answer manyHeaders(const QByteArray &body)
{
    return [body](int fd, const std::atomic<bool> &stop) {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n";
        while (head.size() < 200 * 1024)
            head += "X-Filler: " + QByteArray(100, 'b') + "\r\n";
        RawServer::sendAll(fd, head + "\r\n" + body, stop);
    };
}

// A plain page of body.
RawServer::Answer goodAnswer(const QByteArray &body)
{
    return [body](int fd, const std::atomic<bool> &stop) {
        RawServer::sendAll(fd,
                           "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
                           "Content-Length: "
                               + QByteArray::number(body.size()) + "\r\n\r\n" + body,
                           stop);
    };
}

// A plain page of body after a wait, which a stop cuts short.
RawServer::Answer lateAnswer(const QByteArray &body, int waitMs)
{
    return [good = goodAnswer(body), waitMs](int fd, const std::atomic<bool> &stop) {
        for (int waited = 0; waited < waitMs && !stop; waited += 100)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        good(fd, stop);
    };
}
} // namespace

Q_DECLARE_METATYPE(tobrin::fixture::Route)

class FaultsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void failedLoads_data();
    void failedLoads();
    void hostilePages_data();
    void hostilePages();
    void escapeBytesInEachPlace_data();
    void escapeBytesInEachPlace();
    void answerHeadersBounded();
    void headerBoundIsThisAnswersOwn_data();
    void headerBoundIsThisAnswersOwn();
    void interruptAfterEndlessHeaders_data();
    void interruptAfterEndlessHeaders();
    void serverStopsInTheMiddle();
    void monthPageWithTenThousandLinks();

    void trickleStoppedByInterrupt();
    void interruptWhilePageLoads_data();
    void interruptWhilePageLoads();
    void interruptWhilePatternRunWalksSkippedLinks();
    void interruptDuringClosingBlocks_data();
    void interruptDuringClosingBlocks();

    void readOnlyWorkingDirectory();
    void reportNameTakenByFolder();
    void diskFullInTheMiddle();
    void diskFullForTheCacheOnly();
    void reportDeletedBetweenBlocks();
    void plantedAtReportName_data();
    void plantedAtReportName();
    void reportSwappedMidRun_data();
    void reportSwappedMidRun();
    void secondRunOnSameReport();
    void hostileSettingsFile_data();
    void hostileSettingsFile();
    void garbledCacheEntry();

    void acceptedMonthTexts_data();
    void acceptedMonthTexts();
    void emptySearchString_data();
    void emptySearchString();
    void searchStringOfTenThousandCharacters();
    void catastrophicBacktracking();
    void pagesThatWouldHoldARun_data();
    void pagesThatWouldHoldARun();
    void interruptStopsAMatchInProgress_data();
    void interruptStopsAMatchInProgress();
    void longSearchStringInRepeatedText();

private:
    Outcome runTool(RunPlan plan);
    QString address(const QByteArray &path) const
    {
        return m_server->baseUrl() + QString::fromLatin1(path.mid(1));
    }
    // A month page with a good post on each side of the post under test.
    void journalAround(const QByteArray &path, const Route &route);
    void expectComplete(const Outcome &o, int hits);
    void expectStopped(const Outcome &o, bool regex = false);
    void expectWriteFailure(const Outcome &o);

    std::unique_ptr<JournalServer> m_server;
    QList<std::shared_ptr<IsolatedHome>> m_homes;
    QList<std::shared_ptr<QTemporaryDir>> m_dirs; // working folders the tests set up
    QByteArray m_gzipBomb;
};

void FaultsTest::initTestCase()
{
    QVERIFY2(QFileInfo(tobrin::fixture::terminalProgram()).isExecutable(),
             qPrintable(tobrin::fixture::terminalProgram() + QStringLiteral(" is not built")));
    // Orphans of the tool become our children, so a stray process shows.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

void FaultsTest::init()
{
    m_server = std::make_unique<JournalServer>();
    QVERIFY(m_server->start());
}

void FaultsTest::cleanup()
{
    m_server.reset();
    m_homes.clear();
    m_dirs.clear();
    QList<pid_t> strays = ourChildren();
    for (pid_t pid : std::as_const(strays)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    QVERIFY2(strays.isEmpty(),
             qPrintable(QStringLiteral("%1 process(es) left behind").arg(strays.size())));
}

Outcome FaultsTest::runTool(RunPlan plan)
{
    // A home of its own for every run: settings, page cache and working
    // folder start empty.
    auto home = plan.home ? plan.home : std::make_shared<IsolatedHome>();
    m_homes << home;
    const QString dir = plan.workDir.isEmpty() ? home->workDir() : plan.workDir;

    tobrin::fixture::ToolPlan tool;
    tool.environment = home->environment();
    tool.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (plan.configSetup)
        plan.configSetup(home->configDir());

    if (plan.regex)
        tool.arguments << QStringLiteral("--regex");
    tool.arguments << QStringLiteral("--service") << m_server->baseUrl() << QStringLiteral("--")
                   << kNick << kYear << plan.fromMonth << plan.toMonth << plan.search;
    tool.workDir = dir;
    tool.triggers = plan.triggers;
    tool.timeoutMs = plan.timeoutMs;
    tool.childSetup = plan.childSetup;

    Outcome o;
    static_cast<tobrin::fixture::ToolRun &>(o) = tobrin::fixture::runTerminalTool(tool);
    o.reportPath = dir + QLatin1Char('/') + reportName(plan.fromMonth, plan.toMonth);
    QFile report(o.reportPath);
    o.reportExists = QFileInfo(o.reportPath).isFile();
    if (o.reportExists && report.open(QIODevice::ReadOnly))
        o.report = report.readAll();
    return o;
}

void FaultsTest::journalAround(const QByteArray &path, const Route &route)
{
    m_server->addRoute(QString::fromLatin1(kMonthPath),
                       page(monthPage({"/p/1.html", path, "/p/3.html"})));
    m_server->addRoute(QStringLiteral("/p/1.html"), page(goodPost()));
    m_server->addRoute(QString::fromLatin1(path), route);
    m_server->addRoute(QStringLiteral("/p/3.html"), page(goodPost()));
}

void FaultsTest::expectComplete(const Outcome &o, int hits)
{
    QVERIFY2(o.finished, qPrintable(QStringLiteral("hung\n") + o.describe()));
    QVERIFY2(!o.crashed, qPrintable(o.describe()));
    // grep's statuses: a month page not loaded is trouble whatever was
    // found; otherwise 0 for a hit and 1 for none.
    const bool monthFailed = o.out.contains("Page loaded, parsing...\n    page not loaded: ");
    const int status = monthFailed ? 2 : o.hits() > 0 ? 0 : 1;
    QVERIFY2(o.exitCode == status,
             qPrintable(QStringLiteral("expected status %1\n").arg(status) + o.describe()));
    QVERIFY2(o.out.startsWith("nick: \"reader7\";\n"), qPrintable(o.describe()));
    QVERIFY2(!o.out.contains(kStoppedLine), qPrintable(o.describe()));
    if (hits >= 0)
        QVERIFY2(o.hits() == hits,
                 qPrintable(QStringLiteral("expected %1 hits\n").arg(hits) + o.describe()));
    else
        QVERIFY2(o.hits() >= 0, qPrintable(o.describe()));
    QVERIFY2(o.reportExists, qPrintable(o.describe()));
    QVERIFY2(o.report.startsWith(kHeadBlock), qPrintable(o.describe()));
    QVERIFY2(o.report.endsWith(kClosingBlock), qPrintable(o.describe()));
    QVERIFY2(o.report.contains("summary: "), qPrintable(o.describe()));
    // Every "page not loaded" says why in words.
    const QStringList reasons = o.notLoaded();
    for (const QString &r : reasons)
        QVERIFY2(r.size() >= 5 && r.contains(QLatin1Char(' ')),
                 qPrintable(QStringLiteral("reason \"%1\"\n").arg(r) + o.describe()));
    // ...and the post pages among them are named on standard error with
    // their reasons, and summed up at the end with the reason they had.
    const qsizetype posts = countOf(o.out, "Ok \n    page not loaded: ");
    if (posts > 0) {
        const QByteArray summary = "tobrin-search: " + QByteArray::number(posts)
            + (posts == 1 ? " page" : " pages") + " could not be loaded (";
        QVERIFY2(o.err.contains(summary), qPrintable(o.describe()));
        QVERIFY2(countOf(o.err, "tobrin-search: page not loaded: ")
                     == std::min<qsizetype>(posts, 10),
                 qPrintable(o.describe()));
    } else {
        QVERIFY2(!o.err.contains(" could not be loaded"), qPrintable(o.describe()));
    }
}

void FaultsTest::expectStopped(const Outcome &o, bool regex)
{
    QVERIFY2(o.finished, qPrintable(QStringLiteral("hung\n") + o.describe()));
    QVERIFY2(!o.crashed, qPrintable(o.describe()));
    QVERIFY2(o.exitCode == 130, qPrintable(o.describe()));
    QVERIFY2(o.out.endsWith(kStoppedLine), qPrintable(o.describe()));
    QVERIFY2(!o.out.contains("results: "), qPrintable(o.describe()));
    QVERIFY2(o.err.contains("interrupted"), qPrintable(o.describe()));
    // Complete up to its last block, and no more: no summary, no closing.
    QVERIFY2(o.report.startsWith(kHeadBlock), qPrintable(o.describe()));
    // Every block ends in CRLF but the pattern run's hit context block, which
    // ends with the snippet's last joiner.
    QVERIFY2(o.report.endsWith("\r\n") || (regex && o.report.endsWith(" ... ")),
             qPrintable(o.describe()));
    QVERIFY2(!o.report.contains("summary: ") && !o.report.contains("</html>"),
             qPrintable(o.describe()));
}

void FaultsTest::expectWriteFailure(const Outcome &o)
{
    QVERIFY2(o.finished, qPrintable(QStringLiteral("hung\n") + o.describe()));
    QVERIFY2(!o.crashed, qPrintable(QStringLiteral("killed by a signal\n") + o.describe()));
    QVERIFY2(o.exitCode == 2, qPrintable(o.describe()));
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("\\nreport not written: ([^\\n]+)\\n$"))
              .match(QString::fromUtf8(o.out));
    QVERIFY2(m.hasMatch() && m.captured(1).size() >= 5, qPrintable(o.describe()));
    QVERIFY2(o.err.contains("could not be written"), qPrintable(o.describe()));
    QVERIFY2(!o.out.contains(kStoppedLine), qPrintable(o.describe()));
}

void FaultsTest::failedLoads_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<Route>("route");
    QTest::addColumn<bool>("mustFail");      // the load of path must fail with a reason
    QTest::addColumn<QString>("reasonSays"); // a pattern the reason must match (case ignored)

    Route cut = page(postPage(kMarker + QByteArray(20000, 'x')));
    cut.cutAfterBytes = 1000;
    const QString any = QStringLiteral(".");
    QTest::newRow("connection reset in the middle of a body")
        << QByteArray("/p/cut.html") << cut << true << any;
    QTest::newRow("redirect loop") << QByteArray("/p/loop.html") << redirect("/p/loop.html") << true
                                   << QStringLiteral("redirect");
    QTest::newRow("redirect to javascript:")
        << QByteArray("/p/js.html") << redirect("javascript:alert(1)") << true
        << QStringLiteral("javascript:");
    QTest::newRow("redirect to data:")
        << QByteArray("/p/data.html") << redirect("data:text/html,<p>" + kMarker + "</p>") << true
        << QStringLiteral("data:");
    QTest::newRow("redirect to file:")
        << QByteArray("/p/file.html") << redirect("file:///etc/hostname") << true
        << QStringLiteral("file:");
    QTest::newRow("redirect to mailto:")
        << QByteArray("/p/mail.html") << redirect("mailto:reader7@example.org") << true
        << QStringLiteral("mailto:");
    // Far over the page cap, and more than the socket buffers can take.
    Route big = page("<html><body><p>" + kMarker + " " + QByteArray(64 * 1024, 'a'));
    big.bodySize = 2 * loopbackInFlightBytes();
    // Refused for its size, not after the inactivity timeout.
    const QString tooLarge = QStringLiteral("larg|size|big|MiB|bytes|expand");
    QTest::newRow("page of 100 MB and more")
        << QByteArray("/p/big.html") << big << true << tooLarge;
    if (m_gzipBomb.isEmpty())
        m_gzipBomb = gzipOf("<html><body><p>" + kMarker + " ", qint64(1) << 30, ' ');
    Route bomb = page(m_gzipBomb);
    bomb.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    QTest::newRow("gzip bomb: 4 MB expanding to 1 GiB")
        << QByteArray("/p/bomb.html") << bomb << true << tooLarge;
    QByteArray binary(256 * 1024, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char &c : binary)
        c = static_cast<char>(random.bounded(256));
    QTest::newRow("binary file with an HTML type")
        << QByteArray("/p/binary.html") << page(binary) << false << any;
    Route trickle = page("<p>" + kMarker);
    trickle.trickleIntervalMs = 100;
    QTest::newRow("short trickle") << QByteArray("/p/trickle.html") << trickle << false << any;
    QTest::newRow("empty body") << QByteArray("/p/empty.html") << page(QByteArray()) << false
                                << any;
}

// A post that cannot be loaded is logged with its reason after "Ok "; the run
// goes on and ends normally with both good posts found.
void FaultsTest::failedLoads()
{
    QFETCH(QByteArray, path);
    QFETCH(Route, route);
    QFETCH(bool, mustFail);
    QFETCH(QString, reasonSays);
    journalAround(path, route);
    const Outcome o = runTool(RunPlan{});
    const QString url = address(path);
    const bool trickled = route.trickleIntervalMs > 0;
    expectComplete(o, trickled ? 3 : 2);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(o.scanned(), 3);
    if (mustFail) {
        const QString reason = o.notLoadedReason(url);
        QVERIFY2(!reason.isNull(),
                 qPrintable(QStringLiteral("no \"page not loaded\" for ") + url + QLatin1Char('\n')
                            + o.describe()));
        QVERIFY2(reason.contains(
                     QRegularExpression(reasonSays, QRegularExpression::CaseInsensitiveOption)),
                 qPrintable(
                     QStringLiteral("reason \"%1\" does not match /%2/").arg(reason, reasonSays)));
    }
    // A page over the cap is dropped as soon as that shows, not downloaded.
    QVERIFY2(m_server->bodyBytesSent(QString::fromLatin1(path)) < loopbackInFlightBytes(),
             qPrintable(QStringLiteral("%1 bytes sent")
                            .arg(m_server->bodyBytesSent(QString::fromLatin1(path)))));
    // Nothing the refused address pointed at reached the report.
    QCOMPARE(hitBlocks(o.report), qsizetype(trickled ? 3 : 2));
}

void FaultsTest::hostilePages_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("hits"); // including the two good posts; -1: at least those two

    QTest::newRow("invalid UTF-8") << postPage(
        "\xff\xfe broken \xc3\x28 \xe2\x82 \xed\xa0\x80 then " + kMarker + " \xf0\x9f\x98")
                                   << 3;
    QTest::newRow("NUL bytes") << postPage(QByteArray("before\0\0", 8) + " " + kMarker + " after")
                               << 3;
    QByteArray deep = "<html><body>";
    for (int i = 0; i < 100000; ++i)
        deep += "<div>";
    deep += "deep text";
    for (int i = 0; i < 100000; ++i)
        deep += "</div>";
    deep += "</body></html>";
    QTest::newRow("100,000-deep nesting") << deep << 2;
    QByteArray fonts = "<html><body>";
    for (int i = 0; i < 300; ++i)
        fonts += "<font size=2>";
    QTest::newRow("text after 300 unclosed font elements")
        << fonts + "<p>" + kMarker + "</p></body></html>" << 3;
    deep.replace("deep text", kMarker);
    QTest::newRow("text 100,000 elements deep") << deep << 3;
    QTest::newRow("character references beyond U+10FFFF")
        << postPage("&#x110000; &#1114112; &#99999999999999999999; &#xFFFFFFFFFF; " + kMarker
                    + " &#0; &#xD800;")
        << 3;
    QByteArray script = "<html><body><script>";
    script += QByteArray(100000, '<');
    script += "</script><p>" + kMarker + "</p>";
    QTest::newRow("unclosed markup and a huge script") << script << 3;
}

// Pages that load but hold hostile bytes: the run reads what text there is
// and goes on.
void FaultsTest::hostilePages()
{
    QFETCH(QByteArray, body);
    QFETCH(int, hits);
    journalAround("/p/hostile.html", page(body));
    const Outcome o = runTool(RunPlan{});
    expectComplete(o, hits);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(o.scanned(), 3);
    QVERIFY2(o.report.contains("<b>" + kMarker + "</b>"), qPrintable(o.describe()));
}

// Every byte of a terminal's control sequences that a stream holds: C0 but
// tab and LF, DEL, and C1 as UTF-8 encodes it. Empty when there is none.
QByteArray rawControls(const QByteArray &stream)
{
    QByteArray found;
    for (qsizetype i = 0; i < stream.size(); ++i) {
        const uchar c = uchar(stream.at(i));
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F
            || (c == 0xC2 && i + 1 < stream.size() && uchar(stream.at(i + 1)) >= 0x80
                && uchar(stream.at(i + 1)) <= 0x9F))
            found += QByteArray::number(c, 16) + ' ';
    }
    return found;
}

void FaultsTest::escapeBytesInEachPlace_data()
{
    QTest::addColumn<QByteArray>("month"); // the month page's body; empty: the usual three posts
    QTest::addColumn<Route>("route");      // the middle post's answer
    QTest::addColumn<QString>("search");   // empty: the marker
    QTest::addColumn<QByteArray>("shown"); // what the log shows in place of the bytes

    QTest::newRow("Content-Type") << QByteArray() << page("x", "application/x-\x1b[2j\x07")
                                  << QString() << QByteArray("(application/x-\\x1b[2j\\x07)");
    QTest::newRow("Location") << QByteArray() << redirect("javascript:\x1b]52;c;Y2xpcA==\x07")
                              << QString() << QByteArray("javascript:\\x1b]52;c;Y2xpcA==\\x07");
    QTest::newRow("unresolvable href")
        << QByteArray("<html><body><a href=\"http://[\x1b[2J]/\">x</a><a href=\"/p/1.html\">y</a>"
                      "</body></html>")
        << page("x") << QString() << QByteArray("http://[\\x1b[2J]/");
    QTest::newRow("C1 control in an href")
        << QByteArray("<html><body><a href=\"http://[\xc2\x9b"
                      "2J]/\">x</a>"
                      "<a href=\"/p/1.html\">y</a></body></html>")
        << page("x") << QString() << QByteArray("http://[\\x9b2J]/");
    QTest::newRow("search string")
        << QByteArray() << page(goodPost()) << QStringLiteral("hit\u001b[2J")
        << QByteArray("search-string: \"hit\\x1b[2J\"");
    QTest::newRow("page text, in the report")
        << QByteArray() << page(postPage("bell\x07 and escape \x1b[2J " + kMarker)) << QString()
        << QByteArray("found string");
}

// Control characters from a server (or in the user's own texts) never reach
// standard output or standard error raw: they are shown escaped, and the
// report holds none of them either.
void FaultsTest::escapeBytesInEachPlace()
{
    QFETCH(QByteArray, month);
    QFETCH(Route, route);
    QFETCH(QString, search);
    QFETCH(QByteArray, shown);
    journalAround("/p/hostile.html", route);
    if (!month.isEmpty())
        m_server->addRoute(QString::fromLatin1(kMonthPath), page(month));
    RunPlan plan;
    if (!search.isEmpty())
        plan.search = search;
    const Outcome o = runTool(plan);
    QVERIFY2(o.finished && !o.crashed, qPrintable(o.describe()));
    QVERIFY2(o.report.endsWith(kClosingBlock), qPrintable(o.describe()));
    QCOMPARE(rawControls(o.out), QByteArray());
    QCOMPARE(rawControls(o.err), QByteArray());
    QVERIFY2(o.out.contains(shown), qPrintable(o.describe()));
    QByteArray report = o.report;
    report.replace("\r\n", "\n");
    QCOMPARE(rawControls(report), QByteArray());
}

// Headers that never end, and headers past 64 KiB that do end: each page is
// a failed load with its reason, soon (not at the inactivity timeout), and
// the next page on the same server loads normally.
void FaultsTest::answerHeadersBounded()
{
    const QByteArray body = postPage("a good post with the " + kMarker);
    RunPlan plan;
    RawServer raw({
        {"/endless.html", endlessHeaders},
        {"/many.html", manyHeaders(body)},
        {"/long.html",
         [body](int fd, const std::atomic<bool> &stop) {
             // One header of 70 KiB.
             RawServer::sendAll(
                 fd,
                 "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
                 "X-Long: "
                     + QByteArray(70 * 1024, 'c') + "\r\n\r\n" + body,
                 stop);
         }},
        {"/good.html", goodAnswer(body)},
    });
    QVERIFY(raw.start());
    m_server->addRoute(QString::fromLatin1(kMonthPath),
                       page(monthPage({raw.base() + "/endless.html", raw.base() + "/good.html",
                                       raw.base() + "/many.html", raw.base() + "/good.html",
                                       raw.base() + "/long.html", raw.base() + "/good.html"})));
    plan.timeoutMs = 50000;
    QElapsedTimer clock;
    clock.start();
    const Outcome o = runTool(plan);
    expectComplete(o, 3);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(clock.elapsed() < 40000, qPrintable(o.describe()));
    for (const char *path : {"/endless.html", "/many.html", "/long.html"})
        QCOMPARE(o.notLoadedReason(QString::fromLatin1(raw.base() + path)),
                 QStringLiteral("the answer's headers are larger than 64 KiB"));
}

// An answer given up for its headers leaves its connection taking in what the
// server still sends while Qt tears it down; the next page on the same server
// is bounded by its own connection only, so it loads, also when it answers
// late, and the bound still holds for it.
void FaultsTest::headerBoundIsThisAnswersOwn_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("hits");

    QTest::newRow("endless headers, then a page at once")
        << QByteArray("/endless.html") << QByteArray("/good.html") << 1;
    QTest::newRow("endless headers, then a page that answers late")
        << QByteArray("/endless.html") << QByteArray("/late.html") << 1;
    QTest::newRow("endless headers, then endless headers again")
        << QByteArray("/endless.html") << QByteArray("/endless2.html") << 0;
    QTest::newRow("ended headers past the bound, then a page that answers late")
        << QByteArray("/many.html") << QByteArray("/late.html") << 1;
}

void FaultsTest::headerBoundIsThisAnswersOwn()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, hits);
    const QByteArray body = postPage("a good post with the " + kMarker);
    RawServer raw({
        {"/endless.html", endlessHeaders},
        {"/endless2.html", endlessHeaders},
        {"/many.html", manyHeaders(body)},
        {"/good.html", goodAnswer(body)},
        // Long enough for the connection given up before to take in far more
        // than the bound meanwhile.
        {"/late.html", lateAnswer(body, 800)},
    });
    QVERIFY(raw.start());
    m_server->addRoute(QString::fromLatin1(kMonthPath),
                       page(monthPage({raw.base() + before, raw.base() + after})));
    RunPlan plan;
    plan.timeoutMs = 50000;
    const Outcome o = runTool(plan);
    expectComplete(o, hits);
    if (QTest::currentTestFailed())
        return;
    const QString tooLarge = QStringLiteral("the answer's headers are larger than 64 KiB");
    QCOMPARE(o.notLoadedReason(QString::fromLatin1(raw.base() + before)), tooLarge);
    QCOMPARE(o.notLoadedReason(QString::fromLatin1(raw.base() + after)),
             hits ? QString() : tooLarge);
}

// Giving up an answer whose headers never end does not hold the program: an
// interrupt that comes right after is taken within moments, while Qt's
// network thread would still be taking in what the server sends.
void FaultsTest::interruptAfterEndlessHeaders_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void FaultsTest::interruptAfterEndlessHeaders()
{
    QFETCH(int, sig);
    RawServer raw({
        {"/endless.html", endlessHeaders},
        {"/late.html", lateAnswer(postPage("a good post with the " + kMarker), 10000)},
    });
    QVERIFY(raw.start());
    m_server->addRoute(QString::fromLatin1(kMonthPath),
                       page(monthPage({raw.base() + "/endless.html", raw.base() + "/late.html"})));
    RunPlan plan;
    QElapsedTimer sinceSignal;
    // The signal comes while the endless headers pour in or just after they
    // are given up: either way Qt's network thread is still reading them.
    plan.triggers << Trigger{"link(1): '" + raw.base() + "/endless.html'\n",
                             [sig, &sinceSignal](QProcess &p) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                 sendSignal(p, sig);
                                 sinceSignal.start();
                             }};
    plan.timeoutMs = 30000;
    const Outcome o = runTool(plan);
    QVERIFY2(sinceSignal.isValid(), qPrintable(o.describe()));
    const qint64 took = sinceSignal.elapsed();
    expectStopped(o);
    if (QTest::currentTestFailed())
        return;
    // Loose: a hang test, not a timing goal. A frozen program takes seconds.
    QVERIFY2(took < 3000,
             qPrintable(QStringLiteral("%1 ms after the signal\n").arg(took) + o.describe()));
}

// The server goes away after the second post: every later load fails with a
// reason, the run still walks every link and ends normally.
void FaultsTest::serverStopsInTheMiddle()
{
    QList<QByteArray> links;
    for (int i = 1; i <= 5; ++i) {
        const QByteArray path = "/p/" + QByteArray::number(i) + ".html";
        links << path;
        Route r = page(goodPost());
        r.delayMs = 300;
        m_server->addRoute(QString::fromLatin1(path), r);
    }
    m_server->addRoute(QString::fromLatin1(kMonthPath), page(monthPage(links)));
    RunPlan plan;
    JournalServer *server = m_server.get();
    plan.triggers << Trigger{"link(3): '", [server](QProcess &) { server->stop(); }};
    const Outcome o = runTool(plan);
    expectComplete(o, -1);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(o.scanned(), 5);
    QVERIFY2(o.hits() >= 2 && o.hits() <= 3, qPrintable(o.describe()));
    for (int i = 4; i <= 5; ++i) {
        const QString url = address("/p/" + QByteArray::number(i) + ".html");
        QVERIFY2(!o.notLoadedReason(url).isNull(),
                 qPrintable(url + QLatin1Char('\n') + o.describe()));
    }
}

// 10,000 links on one month page, nearly all day links that are skipped, in
// the pattern run (no pause per link); the log cap truncates the log on the
// way, and every link is still counted.
void FaultsTest::monthPageWithTenThousandLinks()
{
    QList<QByteArray> links;
    int posts = 0;
    for (int i = 1; i <= 10000; ++i) {
        if (i % 2000 == 0) {
            const QByteArray path = "/p/" + QByteArray::number(i) + ".html";
            links << path;
            m_server->addRoute(QString::fromLatin1(path), page(goodPost()));
            ++posts;
        } else {
            links << "/~reader7/2005/03/" + QByteArray::number(i % 28 + 1) + "/";
        }
    }
    m_server->addRoute(QString::fromLatin1(kMonthPath), page(monthPage(links)));
    RunPlan plan;
    plan.regex = true;
    const Outcome o = runTool(plan);
    expectComplete(o, posts);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(o.scanned(), posts);
    QVERIFY2(o.out.contains("link(9999): '"), qPrintable(o.describe()));
    QVERIFY2(o.out.contains("link(10000): '" + address("/p/10000.html").toUtf8() + "'\n"),
             qPrintable(o.describe()));
    QVERIFY2(o.out.contains("warning, log too long, truncated...\n"), qPrintable(o.describe()));
}

// A page that trickles one byte a second keeps the browser's inactivity
// timer alive, so the run polls it for as long as it lasts: the proof that it
// does not hang is that it keeps polling and an interrupt stops it at once.
void FaultsTest::trickleStoppedByInterrupt()
{
    // Short, so the server's sending thread is done soon after the tool exits.
    Route slow = page("<p>" + kMarker + QByteArray(40, 'x'));
    slow.trickleIntervalMs = 1000;
    journalAround("/p/slow.html", slow);
    RunPlan plan;
    const QByteArray visit = "link(2): '" + address("/p/slow.html").toUtf8() + "'\n";
    // Thirty polls of 100 ms: three bytes have come, the page is still busy.
    plan.triggers << Trigger{visit + QByteArray(30, '.'),
                             [](QProcess &p) { sendSignal(p, SIGINT); }};
    plan.timeoutMs = 30000;
    const Outcome o = runTool(plan);
    expectStopped(o);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(o.out.contains(visit + QByteArray(30, '.')), qPrintable(o.describe()));
    // The first post's hit blocks stand in the report, whole.
    QCOMPARE(hitBlocks(o.report), qsizetype(1));
}

void FaultsTest::interruptWhilePageLoads_data()
{
    QTest::addColumn<bool>("regex");
    QTest::addColumn<int>("sig");
    QTest::newRow("plain run, SIGINT") << false << SIGINT;
    QTest::newRow("pattern run, SIGINT") << true << SIGINT;
    QTest::newRow("plain run, SIGTERM") << false << SIGTERM;
}

void FaultsTest::interruptWhilePageLoads()
{
    QFETCH(bool, regex);
    QFETCH(int, sig);
    Route delayed = page(goodPost());
    delayed.delayMs = 4000;
    journalAround("/p/delayed.html", delayed);
    RunPlan plan;
    plan.regex = regex;
    plan.triggers << Trigger{"link(2): '" + address("/p/delayed.html").toUtf8() + "'\n..",
                             [sig](QProcess &p) { sendSignal(p, sig); }};
    const Outcome o = runTool(plan);
    expectStopped(o, regex);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(hitBlocks(o.report), qsizetype(1));
    QVERIFY(!o.out.contains("link(3)"));
}

// The pattern run does not pause between links, but it hears a stop after
// every one: an interrupt that comes while it walks skipped links ends it
// there, not at the next page it loads (here a delayed post after 5,000
// skipped links, which is never asked for).
void FaultsTest::interruptWhilePatternRunWalksSkippedLinks()
{
    QList<QByteArray> links;
    for (int i = 1; i <= 5000; ++i)
        links << "/~reader7/2005/03/" + QByteArray::number(i % 28 + 1) + "/";
    links << "/p/after.html"
          << "/p/never.html";
    Route delayed = page(goodPost());
    delayed.delayMs = 5000;
    m_server->addRoute(QStringLiteral("/p/after.html"), delayed);
    m_server->addRoute(QStringLiteral("/p/never.html"), page(goodPost()));
    m_server->addRoute(QString::fromLatin1(kMonthPath), page(monthPage(links)));
    RunPlan plan;
    plan.regex = true;
    plan.triggers << Trigger{"' -- skipped\n", [](QProcess &p) { sendSignal(p, SIGINT); }};
    const Outcome o = runTool(plan);
    expectStopped(o, true);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(o.out.endsWith("' -- skipped\n" + kStoppedLine), qPrintable(o.describe()));
    QVERIFY2(!o.out.contains("link(5001)"), qPrintable(o.describe()));
    QCOMPARE(m_server->requestCount(QStringLiteral("/p/after.html")), 0);
    QCOMPARE(m_server->requestCount(QStringLiteral("/p/never.html")), 0);
}

void FaultsTest::interruptDuringClosingBlocks_data()
{
    QTest::addColumn<int>("attempt");
    for (int i = 1; i <= 3; ++i)
        QTest::addRow("attempt %d", i) << i;
}

// An interrupt right after the summary line: no page is loading any more, so
// nothing can take the stop; the run ends normally with a complete report
// and exit status 0, and the log says nothing of a stop.
void FaultsTest::interruptDuringClosingBlocks()
{
    m_server->addRoute(QString::fromLatin1(kMonthPath), page(monthPage({"/p/1.html"})));
    m_server->addRoute(QStringLiteral("/p/1.html"), page(goodPost()));
    RunPlan plan;
    plan.triggers << Trigger{"results: ", [](QProcess &p) { sendSignal(p, SIGINT); }};
    const Outcome o = runTool(plan);
    expectComplete(o, 1);
}

// Root ignores file modes, so as root the folder is made read-only the way
// root cannot get around: a read-only bind mount in a mount namespace of the
// child's own.
void FaultsTest::readOnlyWorkingDirectory()
{
    m_server->addRoute(QString::fromLatin1(kMonthPath), page(monthPage({"/p/1.html"})));
    m_server->addRoute(QStringLiteral("/p/1.html"), page(goodPost()));
    auto folder = std::make_shared<QTemporaryDir>();
    m_dirs << folder;
    RunPlan plan;
    plan.workDir = folder->path();
    if (::geteuid() != 0) {
        QVERIFY(QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::ExeOwner));
    } else {
        const QByteArray where = QFile::encodeName(folder->path());
        plan.childSetup = [where] {
            const char *dir = where.constData();
            if (::unshare(CLONE_NEWNS) != 0
                || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount(dir, dir, nullptr, MS_BIND, nullptr) != 0
                || ::mount(nullptr, dir, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0
                || ::chdir(dir) != 0)
                ::_exit(kSetupFailedExit);
        };
        QProcess probe;
        probe.setChildProcessModifier(plan.childSetup);
        probe.start(QStringLiteral("/bin/true"));
        probe.waitForFinished(10000);
        if (probe.exitCode() == kSetupFailedExit)
            QSKIP("running as root without the right to mount: no way to make a folder read-only "
                  "for root");
    }
    const Outcome o = runTool(plan);
    QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    expectWriteFailure(o);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(o.out.contains("to month: 03;\n\nreport not written: "), qPrintable(o.describe()));
    QVERIFY(!o.reportExists);
    QCOMPARE(m_server->requestCount(QString::fromLatin1(kMonthPath)), 0);
}

// A folder where the report should be: no report can be created, whoever runs.
void FaultsTest::reportNameTakenByFolder()
{
    m_server->addRoute(QString::fromLatin1(kMonthPath), page(monthPage({"/p/1.html"})));
    auto folder = std::make_shared<QTemporaryDir>();
    m_dirs << folder;
    QVERIFY(QDir(folder->path()).mkdir(reportName(QStringLiteral("03"), QStringLiteral("03"))));
    RunPlan plan;
    plan.workDir = folder->path();
    const Outcome o = runTool(plan);
    expectWriteFailure(o);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFileInfo(o.reportPath).isDir());
}

// The disk fills up after a few blocks (a file-size limit on the child, so
// writes past it fail with EFBIG; SIGXFSZ left at its default action, which
// kills a program that does not ignore it). The run stops with the reason and
// the report holds whole blocks only.
void FaultsTest::diskFullInTheMiddle()
{
    QList<QByteArray> links;
    QByteArray words;
    for (int i = 0; i < 40; ++i)
        words += "word" + QByteArray::number(i) + " ";
    for (int i = 1; i <= 6; ++i) {
        const QByteArray path = "/p/" + QByteArray::number(i) + ".html";
        links << path;
        m_server->addRoute(QString::fromLatin1(path),
                           page(postPage(words + kMarker + " " + words)));
    }
    m_server->addRoute(QString::fromLatin1(kMonthPath), page(monthPage(links)));
    RunPlan plan;
    // Head, meta, body-open and settings blocks take about 350 bytes, each hit
    // about 250: the limit falls in the middle of the hits.
    plan.childSetup = [] {
        struct rlimit limit = {1200, 1200};
        ::signal(SIGXFSZ, SIG_DFL);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(kSetupFailedExit);
    };
    const Outcome o = runTool(plan);
    expectWriteFailure(o);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(o.out.contains("--> link '"), qPrintable(o.describe()));
    QVERIFY2(o.report.startsWith(kHeadBlock), qPrintable(o.describe()));
    // Complete up to its last block: no block torn in two. Every block of a
    // plain run ends in CRLF,
    // and a hit context block ends in "<br>" and CRLF, the settings block and
    // a hit link block in "<br>" and two CRLFs.
    QVERIFY2(o.report.endsWith("<br>\r\n") || o.report.endsWith("<br>\r\n\r\n"),
             qPrintable(o.describe()));
}

// The pages are larger than the file-size limit, the report is not: the disk
// cache cannot keep them, which costs only the offline copy; the run goes on
// and ends normally.
void FaultsTest::diskFullForTheCacheOnly()
{
    QByteArray words;
    while (words.size() < 30000)
        words += "filler words of a long entry ";
    m_server->addRoute(QString::fromLatin1(kMonthPath),
                       page(monthPage({"/p/1.html", "/p/2.html"})));
    m_server->addRoute(QStringLiteral("/p/1.html"), page(postPage(words + kMarker + " " + words)));
    m_server->addRoute(QStringLiteral("/p/2.html"), page(postPage(words)));
    RunPlan plan;
    plan.childSetup = [] {
        struct rlimit limit = {12000, 12000};
        ::signal(SIGXFSZ, SIG_DFL);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(kSetupFailedExit);
    };
    const Outcome o = runTool(plan);
    expectComplete(o, 1);
}

// The report disappears while a page loads: the next block finds no file, and
// the run stops with the reason rather than writing a report without its
// beginning.
void FaultsTest::reportDeletedBetweenBlocks()
{
    Route delayed = page(goodPost());
    delayed.delayMs = 1500;
    journalAround("/p/delayed.html", delayed);
    RunPlan plan;
    auto folder = std::make_shared<QTemporaryDir>();
    m_dirs << folder;
    plan.workDir = folder->path();
    const QString path
        = folder->path() + QLatin1Char('/') + reportName(plan.fromMonth, plan.toMonth);
    bool removed = false;
    plan.triggers << Trigger{"link(2): '",
                             [path, &removed](QProcess &) { removed = QFile::remove(path); }};
    const Outcome o = runTool(plan);
    QVERIFY(removed);
    expectWriteFailure(o);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!o.reportExists, qPrintable(o.describe()));
    QVERIFY(!o.out.contains("link(3)"));
}

void FaultsTest::plantedAtReportName_data()
{
    QTest::addColumn<QString>("planted"); // what stands at the report's name
    QTest::addColumn<QString>("words");   // what the reason calls it
    QTest::newRow("symbolic link to a file") << "link"
                                             << "a symbolic link";
    QTest::newRow("dangling symbolic link") << "dangling"
                                            << "a symbolic link";
    QTest::newRow("FIFO without a reader") << "fifo"
                                           << "a named pipe (FIFO)";
    QTest::newRow("FIFO with a reader") << "fifo-read"
                                        << "a named pipe (FIFO)";
    QTest::newRow("device") << "device"
                            << "a device";
}

// Something planted at the report's predictable name: the run refuses before
// it loads a page, names the report, writes nothing anywhere, and never hangs
// on a pipe.
void FaultsTest::plantedAtReportName()
{
    QFETCH(QString, planted);
    QFETCH(QString, words);
    m_server->addRoute(QString::fromLatin1(kMonthPath), page(monthPage({"/p/1.html"})));
    m_server->addRoute(QStringLiteral("/p/1.html"), page(goodPost()));
    auto folder = std::make_shared<QTemporaryDir>();
    m_dirs << folder;
    const QString name = reportName(QStringLiteral("03"), QStringLiteral("03"));
    const QString at = folder->filePath(name);
    const QString target = folder->filePath(QStringLiteral("victim.txt"));
    const QByteArray victim = "the user's own file\n";
    int reader = -1;
    if (planted == QLatin1String("link") || planted == QLatin1String("dangling")) {
        if (planted == QLatin1String("link")) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(victim);
        }
        QVERIFY(QFile::link(target, at));
    } else if (planted.startsWith(QLatin1String("fifo"))) {
        QCOMPARE(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
        if (planted == QLatin1String("fifo-read"))
            reader = ::open(QFile::encodeName(at).constData(), O_RDONLY | O_NONBLOCK);
    } else if (::mknod(QFile::encodeName(at).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
        QSKIP("no right to make a device node here");
    }
    RunPlan plan;
    plan.workDir = folder->path();
    plan.timeoutMs = 30000;
    const Outcome o = runTool(plan);
    QByteArray piped;
    if (reader >= 0) {
        char buf[256];
        for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;)
            piped.append(buf, n);
        ::close(reader);
    }
    expectWriteFailure(o);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(o.err.contains(name.toUtf8()), qPrintable(o.describe()));
    QVERIFY2(o.err.contains(words.toUtf8()) && o.err.contains(" stands at its name"),
             qPrintable(o.describe()));
    QCOMPARE(m_server->requestCount(QString::fromLatin1(kMonthPath)), 0);
    QCOMPARE(piped, QByteArray());
    if (planted == QLatin1String("link")) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), victim);
    }
    if (planted == QLatin1String("dangling"))
        QVERIFY(!QFileInfo::exists(target));
    // Only what was planted, nothing new.
    const QStringList expected = planted == QLatin1String("link")
        ? QStringList{name, QStringLiteral("victim.txt")}
        : QStringList{name};
    QCOMPARE(QDir(folder->path())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
             expected);
}

void FaultsTest::reportSwappedMidRun_data()
{
    QTest::addColumn<bool>("byLink"); // a link to another file, or another file itself
    QTest::newRow("symbolic link swapped in") << true;
    QTest::newRow("another file swapped in") << false;
}

// While a page loads, the report is moved away and something else put at its
// name: the next block is not written there, the run stops with the reason,
// and the moved report keeps exactly what was written before.
void FaultsTest::reportSwappedMidRun()
{
    QFETCH(bool, byLink);
    Route delayed = page(goodPost());
    delayed.delayMs = 1500;
    journalAround("/p/delayed.html", delayed);
    auto folder = std::make_shared<QTemporaryDir>();
    m_dirs << folder;
    const QString path = folder->filePath(reportName(QStringLiteral("03"), QStringLiteral("03")));
    const QString moved = folder->filePath(QStringLiteral("moved.htm"));
    const QString other = folder->filePath(QStringLiteral("other.txt"));
    const QByteArray otherText = "someone else's file\n";
    QByteArray before;
    bool swapped = false;
    RunPlan plan;
    plan.workDir = folder->path();
    plan.triggers << Trigger{"link(2): '", [&](QProcess &) {
                                 QFile r(path);
                                 if (r.open(QIODevice::ReadOnly))
                                     before = r.readAll();
                                 QFile f(other);
                                 swapped = f.open(QIODevice::WriteOnly) && f.write(otherText) > 0;
                                 f.close();
                                 swapped = swapped && QFile::rename(path, moved)
                                     && (byLink ? QFile::link(other, path)
                                                : QFile::rename(other, path));
                             }};
    const Outcome o = runTool(plan);
    QVERIFY(swapped);
    expectWriteFailure(o);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(o.err.contains(byLink ? "a symbolic link" : "another file"), qPrintable(o.describe()));
    QVERIFY2(o.err.contains("now stands in its place"), qPrintable(o.describe()));
    QVERIFY(!o.out.contains("link(3)"));
    QFile m(moved);
    QVERIFY(m.open(QIODevice::ReadOnly));
    QVERIFY(before.startsWith(kHeadBlock));
    QCOMPARE(m.readAll(), before);
    QFile f(byLink ? other : path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), otherText);
}

// A second run in the same folder with the same texts, while the first is
// still writing: the second refuses at its start and leaves the report alone;
// the first finishes a whole report.
void FaultsTest::secondRunOnSameReport()
{
    Route delayed = page(goodPost());
    delayed.delayMs = 2000;
    journalAround("/p/delayed.html", delayed);
    auto folder = std::make_shared<QTemporaryDir>();
    m_dirs << folder;
    Outcome second;
    RunPlan plan;
    plan.workDir = folder->path();
    plan.triggers << Trigger{"link(2): '", [&](QProcess &) {
                                 RunPlan again;
                                 again.workDir = folder->path();
                                 again.timeoutMs = 30000;
                                 second = runTool(again);
                             }};
    const Outcome first = runTool(plan);
    expectComplete(first, 3);
    QVERIFY2(hitBlocks(first.report) == 3, qPrintable(first.describe()));
    QCOMPARE(countOf(first.report, kHeadBlock), 1);
    expectWriteFailure(second);
    QVERIFY2(second.err.contains("another run is writing this file"),
             qPrintable(second.describe()));
}

void FaultsTest::hostileSettingsFile_data()
{
    QTest::addColumn<QString>("planted"); // what stands at tobrin.ini
    QTest::addColumn<QString>("warning"); // a piece of the logged warning
    QTest::newRow("FIFO") << "fifo"
                          << "is a named pipe (FIFO), not a regular file; the defaults";
    QTest::newRow("folder") << "folder"
                            << "is a folder, not a regular file; the defaults";
    QTest::newRow("unreadable") << "unreadable"
                                << "cannot be read (Permission denied)";
    QTest::newRow("user agent with CR LF") << "agent"
                                           << "the setting tobrin/UserAgent in \"";
    QTest::newRow("help page with ESC") << "help"
                                        << "the setting tobrin/HelpPageAddress in \"";
}

// A settings file that cannot be used, or settings that would inject lines
// into requests or the report: the run warns in its log, uses the defaults,
// never hangs, and ends normally.
void FaultsTest::hostileSettingsFile()
{
    QFETCH(QString, planted);
    QFETCH(QString, warning);
    if (planted == QLatin1String("unreadable") && ::geteuid() == 0)
        QSKIP("running as root: file modes do not keep root from reading");
    m_server->addRoute(QString::fromLatin1(kMonthPath), page(monthPage({"/p/1.html"})));
    m_server->addRoute(QStringLiteral("/p/1.html"), page(goodPost()));
    RunPlan plan;
    plan.timeoutMs = 30000;
    plan.configSetup = [planted](const QString &config) {
        QDir().mkpath(config + QStringLiteral("/tobrin"));
        const QString ini = config + QStringLiteral("/tobrin/tobrin.ini");
        if (planted == QLatin1String("fifo")) {
            ::mkfifo(QFile::encodeName(ini).constData(), 0600);
        } else if (planted == QLatin1String("folder")) {
            QDir().mkdir(ini);
        } else {
            QFile f(ini);
            f.open(QIODevice::WriteOnly);
            if (planted == QLatin1String("agent"))
                f.write("[tobrin]\nUserAgent=evil\\r\\nX-Injected: 1\\r\\nCookie: a=b\n");
            else if (planted == QLatin1String("help"))
                f.write("[tobrin]\nHelpPageAddress=\"https://h.example/\\x1b]0;title\\a\"\n");
            else
                f.write("[tobrin]\nUserAgent=fine\n");
            f.close();
            if (planted == QLatin1String("unreadable"))
                f.setPermissions(QFileDevice::WriteOwner);
        }
    };
    const Outcome o = runTool(plan);
    expectComplete(o, 1);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(o.out.contains("to month: 03;\nsettings warning: "), qPrintable(o.describe()));
    QVERIFY2(o.out.contains(warning.toUtf8()), qPrintable(o.describe()));
    const auto headers = m_server->lastRequestHeaders(QStringLiteral("/p/1.html"));
    for (const auto &h : headers) {
        QVERIFY2(h.first.toLower() != "x-injected" && h.first.toLower() != "cookie",
                 h.first.constData());
        if (h.first.toLower() == "user-agent")
            QVERIFY2(h.second.startsWith("tobrin/"), h.second.constData());
    }
    QVERIFY2(!o.report.contains('\x1b') && !o.report.contains('\a'), qPrintable(o.describe()));
}

// An online run fills the cache; one entry is then damaged on disk. The
// offline pattern run finds the other posts, and the damaged one is reported
// as not in the offline cache (never read back as an empty page).
void FaultsTest::garbledCacheEntry()
{
    Route middle = page(postPage("the middle post, with the " + kMarker));
    journalAround("/p/2.html", middle);
    RunPlan online;
    online.home = std::make_shared<IsolatedHome>();
    const Outcome first = runTool(online);
    expectComplete(first, 3);
    if (QTest::currentTestFailed())
        return;

    // The entry whose body holds the middle post's words.
    const QString entries = online.home->cacheDir() + QStringLiteral("/tobrin/pages/entries");
    QString damaged;
    for (const QString &name : QDir(entries).entryList(QDir::Files)) {
        QFile f(entries + QLatin1Char('/') + name);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("the middle post")) {
            damaged = f.fileName();
            break;
        }
    }
    QVERIFY2(!damaged.isEmpty(), qPrintable(entries));
    QFile f(damaged);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.resize(f.size() - 20);
    f.close();

    QString error;
    QVERIFY2(
        tobrin::SettingsStore(online.home->configDir() + QStringLiteral("/tobrin/tobrin.ini"))
            .RegWrite(tobrin::SettingsStore::kOfflineValue, 1, QStringLiteral("REG_DWORD"), &error),
        qPrintable(error));
    m_server->stop();
    RunPlan offline = online;
    offline.regex = true;
    const Outcome second = runTool(offline);
    QVERIFY2(second.finished && !second.crashed, qPrintable(second.describe()));
    QVERIFY2(second.hits() == 2, qPrintable(second.describe()));
    QCOMPARE(second.notLoadedReason(address("/p/2.html")),
             QStringLiteral("not in the offline cache"));
    QVERIFY(!QFile::exists(damaged));
}

void FaultsTest::acceptedMonthTexts_data()
{
    QTest::addColumn<QString>("month");
    QTest::addColumn<QByteArray>("monthText");
    QTest::newRow("\" 3 \" is 3") << QStringLiteral(" 3 ") << QByteArray("03");
    QTest::newRow("\"2.5\" rounds half to even: 2") << QStringLiteral("2.5") << QByteArray("02");
}

void FaultsTest::acceptedMonthTexts()
{
    QFETCH(QString, month);
    QFETCH(QByteArray, monthText);
    const QByteArray path = "/~reader7/2005/" + monthText + "/";
    m_server->addRoute(QString::fromLatin1(path), page(monthPage({"/p/1.html"})));
    m_server->addRoute(QStringLiteral("/p/1.html"), page(goodPost()));
    RunPlan plan;
    plan.fromMonth = month;
    plan.toMonth = month;
    const Outcome o = runTool(plan);
    expectComplete(o, 1);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(o.out.contains("from month: " + month.toUtf8() + ";\n"), qPrintable(o.describe()));
    QVERIFY2(o.out.contains("Loading page ... \"" + address(path).toUtf8() + "\";\n"),
             qPrintable(o.describe()));
    QCOMPARE(countOf(o.out, "Loading page ... "), qsizetype(1));
}

void FaultsTest::emptySearchString_data()
{
    QTest::addColumn<bool>("regex");
    QTest::addColumn<int>("hits");
    // The plain run finds an empty string in every page with text; an empty
    // pattern matches the empty text too.
    QTest::newRow("plain") << false << 1;
    QTest::newRow("pattern") << true << 2;
}

void FaultsTest::emptySearchString()
{
    QFETCH(bool, regex);
    QFETCH(int, hits);
    m_server->addRoute(QString::fromLatin1(kMonthPath),
                       page(monthPage({"/p/1.html", "/p/2.html"})));
    m_server->addRoute(QStringLiteral("/p/1.html"), page(goodPost()));
    m_server->addRoute(QStringLiteral("/p/2.html"), page("<html><body></body></html>"));
    RunPlan plan;
    plan.regex = regex;
    plan.search.clear();
    const Outcome o = runTool(plan);
    expectComplete(o, hits);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(o.out.contains("search-string: \"\";\n"), qPrintable(o.describe()));
    if (!regex)
        QVERIFY2(o.report.contains("&nbsp;&nbsp;&nbsp;&nbsp; ... <br>\r\n"),
                 qPrintable(o.describe()));
}

void FaultsTest::searchStringOfTenThousandCharacters()
{
    QByteArray needle;
    while (needle.size() < 10000)
        needle += "abcdefghij";
    m_server->addRoute(QString::fromLatin1(kMonthPath),
                       page(monthPage({"/p/1.html", "/p/2.html"})));
    m_server->addRoute(QStringLiteral("/p/1.html"),
                       page(postPage("it starts " + needle.toUpper() + " and ends here")));
    m_server->addRoute(QStringLiteral("/p/2.html"), page(goodPost()));
    RunPlan plan;
    plan.search = QString::fromLatin1(needle);
    const Outcome o = runTool(plan);
    expectComplete(o, 1);
    if (QTest::currentTestFailed())
        return;
    // Marked as the post writes it.
    QVERIFY2(o.report.contains(" starts <b>" + needle.toUpper() + "</b> and ends here "),
             qPrintable(o.describe()));
}

// (a+)+$ against 30,000 a's and a b backtracks for ever; the matcher gives up
// on that page, the log says so in words, and the run goes on to the next.
void FaultsTest::catastrophicBacktracking()
{
    journalAround("/p/aaa.html", page(postPage(QByteArray(30000, 'a') + "b")));
    m_server->addRoute(QStringLiteral("/p/1.html"), page(postPage("aaaa")));
    m_server->addRoute(QStringLiteral("/p/3.html"), page(postPage("x aaa")));
    RunPlan plan;
    plan.regex = true;
    plan.search = QStringLiteral("(a+)+$");
    const Outcome o = runTool(plan);
    expectComplete(o, 2);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(o.out.contains("link(2): '" + address("/p/aaa.html").toUtf8() + "'\n"),
             qPrintable(o.describe()));
    QVERIFY2(QRegularExpression(QStringLiteral("aaa\\.html'\\n\\.*Ok \\n    [^\\n]*gave "
                                               "up[^\\n]*\\n\\.\\.\\. scanned;"))
                 .match(QString::fromUtf8(o.out))
                 .hasMatch(),
             qPrintable(o.describe()));
}

// The note a page gets when the pattern gives up on it.
const QByteArray kGaveUpNote = "    the pattern gave up on this page: too much backtracking\n";

// Pages whose matching or whose report block would once take minutes or
// gigabytes: the block is bounded, the match gives up in time, the run goes
// on with the next post.
void FaultsTest::pagesThatWouldHoldARun_data()
{
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("bodySize"); // >= 0: body repeated to this size
    QTest::addColumn<int>("hits");        // the two good posts included
    QTest::addColumn<bool>("gaveUp");
    QTest::addColumn<QByteArray>("closing"); // the closing excerpt of the page's block

    const qint64 asIs = -1;
    const QByteArray letters(256 * 1024, 'e');
    // The plain-text builders skip an occurrence at the text's first
    // character; the pattern finds all 262,144.
    QTest::newRow("repeated letter, plain text")
        << false << "e" << letters << asIs << 3 << false
        << QByteArray("<i>(and 261143 further occurrences on this page, not shown)</i> ... ");
    QTest::newRow("repeated letter, pattern")
        << true << "e" << letters << asIs << 3 << false
        << QByteArray("<i>(and 261144 further occurrences on this page, not shown)</i> ... ");
    QTest::newRow("backtracking pattern") << true << "(?:a|a){1,18}z" << QByteArray(256 * 1024, 'a')
                                          << asIs << 0 << true << QByteArray();
    // The page's test finds "x" at once; its snippet goes on into the letters.
    QTest::newRow("backtracking after the first match")
        << true << "x|(?:a|a){1,18}z"
        << "x " + QByteArray(256 * 1024, 'a') << asIs << 0 << true << QByteArray();
    // Nearly found at every place, the string costs its length at each: half
    // a minute for the page as one search.
    QTest::newRow("long plain string over text that nearly matches it")
        << false << QString(u'b' + QString(999, u'a')) << QByteArray("a")
        << qint64(16 * 1024 * 1024) << 0 << true << QByteArray();
}

void FaultsTest::pagesThatWouldHoldARun()
{
    QFETCH(bool, regex);
    QFETCH(QString, search);
    QFETCH(QByteArray, body);
    QFETCH(qint64, bodySize);
    QFETCH(int, hits);
    QFETCH(bool, gaveUp);
    QFETCH(QByteArray, closing);

    Route big = page(body);
    big.bodySize = bodySize;
    journalAround("/p/big.html", big);
    RunPlan plan;
    plan.regex = regex;
    plan.search = search;
    const Outcome o = runTool(plan);
    expectComplete(o, hits);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(o.scanned(), 3);
    const QByteArray visit = "link(2): '" + address("/p/big.html").toUtf8() + "'\n";
    const qsizetype at = o.out.indexOf(visit);
    QVERIFY2(at >= 0, qPrintable(o.describe()));
    const QByteArray afterVisit = o.out.mid(at, o.out.indexOf("link(3)", at) - at);
    QVERIFY2(
        afterVisit.contains("Ok \n" + (gaveUp ? kGaveUpNote : QByteArray()) + "... scanned;\n"),
        qPrintable(o.describe()));
    QCOMPARE(o.out.contains(kGaveUpNote), gaveUp);
    QVERIFY2(o.report.size() < 2 * 1024 * 1024, qPrintable(o.describe()));
    QCOMPARE(countOf(o.report, "further occurrence"), closing.isEmpty() ? 0 : 1);
    if (!closing.isEmpty())
        QVERIFY2(o.report.contains(closing), qPrintable(o.describe()));
}

void FaultsTest::interruptStopsAMatchInProgress_data()
{
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QString>("search");
    QTest::addColumn<qint64>("pageSize"); // of "a"

    // Each would hold the page for minutes, far past the tool's time here,
    // were it not stopped in place.
    QTest::newRow("backtracking pattern")
        << true << QStringLiteral("(?:a|a){1,18}z") << qint64(256 * 1024);
    QTest::newRow("long plain string over text that nearly matches it")
        << false << QString(u'b' + QString(4999, u'a')) << qint64(16 * 1024 * 1024);
}

// An interrupt while a page's text is matched ends the match at once: the
// run stops without waiting for the page's time to run out (no note), and the
// program ends without waiting for the match either.
void FaultsTest::interruptStopsAMatchInProgress()
{
    QFETCH(bool, regex);
    QFETCH(QString, search);
    QFETCH(qint64, pageSize);

    Route letters = page("a");
    letters.bodySize = pageSize;
    journalAround("/p/aaa.html", letters);
    RunPlan plan;
    plan.regex = regex;
    plan.search = search;
    // The page's test is part of its load: five busy polls after the
    // page's link (half a second, where loading it takes milliseconds), the
    // match is under way and far from the page's two seconds.
    Trigger interrupt;
    interrupt.when = "link(2): '" + address("/p/aaa.html").toUtf8() + "'\n.....";
    interrupt.action = [](QProcess &p) { sendSignal(p, SIGINT); };
    plan.triggers << interrupt;
    const Outcome o = runTool(plan);
    expectStopped(o, true);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!o.out.contains("gave up"), qPrintable(o.describe()));
    QVERIFY2(o.out.contains("link(2): '" + address("/p/aaa.html").toUtf8() + "'\n"),
             qPrintable(o.describe()));
    QVERIFY2(!o.out.contains("link(3)"), qPrintable(o.describe()));
}

// Each of the 16 million overlapping occurrences of a 1,000-letter search
// string costs its length: the count beyond the excerpts stops with the
// page's time and says "at least"; the hit and its excerpts stand.
void FaultsTest::longSearchStringInRepeatedText()
{
    Route letters = page("e");
    letters.bodySize = 16 * 1024 * 1024;
    journalAround("/p/big.html", letters);
    RunPlan plan;
    plan.search = QString(1000, u'e');
    const Outcome o = runTool(plan);
    expectComplete(o, 1);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(o.out.contains("link(2): '" + address("/p/big.html").toUtf8() + "'\n"),
             qPrintable(o.describe()));
    QCOMPARE(countOf(o.report, "<i>(and at least "), 1);
    QCOMPARE(countOf(o.report, " further occurrences on this page, not shown)</i> ... "), 1);
    QVERIFY2(o.report.size() < 2 * 1024 * 1024, qPrintable(o.describe()));
}

QTEST_GUILESS_MAIN(FaultsTest)
#include "test_faults.moc"
