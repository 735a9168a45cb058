// The user's signed-in session: the cookie jar both programs share, cookies
// brought in from a desktop browser, signing in and out through the journal
// service's flat client protocol, and friends-only posts found end to end.

#include "journal/isolatedhome.h"
#include "journal/journalserver.h"
#include "journal/terminaltool.h"
#include "web/cookieimport.h"
#include "web/cookiejar.h"
#include "web/servicedomain.h"
#include "web/servicesession.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace tobrin;

namespace {

// The account init() registers with the test server. Expected messages are built from it, and the
// terminal tool's output is compared with its UTF-8 bytes.
const QString kUser = QStringLiteral("friend_of_diary");
// Tests look for these exact bytes in the jar, the work folder and the tool's output. The value
// must be one that cannot turn up there for another reason. The search word "kingfisher" is no
// clash, since contains() is case-sensitive and takes the whole string.
const QByteArray kPassword = "heron-Kingfisher-7";

// One cookie as a line of text, for whole comparisons.
QString summary(const QNetworkCookie &c)
{
    return QStringLiteral("%1 %2 %3=%4%5%6 %7")
        .arg(c.domain(), c.path(), QString::fromLatin1(c.name()), QString::fromLatin1(c.value()),
             c.isSecure() ? QStringLiteral(" secure") : QString(),
             c.isHttpOnly() ? QStringLiteral(" httponly") : QString(),
             c.isSessionCookie() ? QStringLiteral("session")
                                 : QString::number(c.expirationDate().toSecsSinceEpoch()));
}

QStringList summaries(const QList<QNetworkCookie> &cookies)
{
    QStringList out;
    for (const QNetworkCookie &c : cookies)
        out.append(summary(c));
    out.sort();
    return out;
}

// The permission bits of a path, or -1 when it cannot be examined. lstat() looks at the path
// itself, so a symbolic link in place of the jar would show the link's own mode and not that of a
// private file behind it. The mask 07777 drops the file type bits, which lets callers compare with
// plain 0600.
int fileMode(const QString &path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Makes the parent folders first, because QFile::open() does not create them, and replaces the old
// contents. A write shorter than the data counts as a failure.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A file that is not there reads as empty. Checks that something is absent from the jar therefore
// also hold where no jar was written, as after a refused sign-in.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Far enough ahead for any run of this test.
const QByteArray kLater = QByteArray::number(QDateTime::currentSecsSinceEpoch() + 86400 * 30);

} // namespace

class TestSession : public QObject {
    Q_OBJECT

private:
    // Declared before the server, so that if both are destroyed with the object the server goes
    // first, the same order cleanup() uses.
    std::unique_ptr<fixture::IsolatedHome> m_home;
    std::unique_ptr<fixture::JournalServer> m_server;

    // Asks the server each time instead of keeping the address, because init() makes a new server
    // for every row.
    QUrl service() const { return QUrl(m_server->baseUrl()); }

    // Prepares one run of the terminal tool in the isolated home. A null stdinText leaves standard
    // input as the runner sets it; a text that is empty but not null would give the tool an empty
    // file to read. The test for this is isNull(), so the two cases must not be merged into
    // isEmpty().
    fixture::ToolPlan plan(const QStringList &args, const QByteArray &stdinText = {}) const
    {
        fixture::ToolPlan p;
        p.arguments = args;
        p.workDir = m_home->workDir();
        p.environment = m_home->environment();
        // Put in after the home's own environment, so these two values win. The fixed locale keeps
        // the messages the tests compare independent of the machine's language settings.
        p.environment.insert("LC_ALL", "C.UTF-8");
        p.environment.insert("HOME", m_home->path());
        if (!stdinText.isNull()) {
            const QString input = m_home->filePath("stdin.txt");
            writeFile(input, stdinText);
            // The name is encoded here and captured by value. The child then has only open() and
            // dup2() left to do, and the bytes outlive this method's local variables.
            const QByteArray name = QFile::encodeName(input);
            p.childSetup = [name] {
                const int fd = ::open(name.constData(), O_RDONLY);
                if (fd >= 0)
                    ::dup2(fd, STDIN_FILENO);
            };
        }
        return p;
    }
    // A search of the friends-only fixture's March for the locked post's word.
    QStringList search() const
    {
        // The tests read the exit code of this search: 0 when the locked post is found, 1 when the
        // search ran and found nothing. It holds no sign-in options, so callers put those in
        // front, as in {"--sign-in", kUser, "--password-stdin"} + search().
        return {"--service", m_server->baseUrl(), "locked_diary", "2005", "3", "3", "kingfisher"};
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void parseLines_data();
    void parseLines();
    void formatReadsBack();
    void jarFileSurvivesAndStaysPrivate();
    void jarNeverWritesThroughALink();
    void twoProgramsKeepEachOthersCookies();
    void jarBoundedAsBrowsersBoundIt_data();
    void jarBoundedAsBrowsersBoundIt();
    void cookieHeaderUnder8K_data();
    void cookieHeaderUnder8K();
    void badJarLinesSummedAfterTen();
    void twoImportsAtOnceKeepBoth();

    void signIn_data();
    void signIn();
    void signInWithoutProtocolOrNetwork_data();
    void signInWithoutProtocolOrNetwork();
    void signOutEndsTheSession();
    void sessionCookiesPlacedAsTheServicePlacesThem_data();
    void sessionCookiesPlacedAsTheServicePlacesThem();
    void refusedPasswordOnDreamwidthNamesTheApiKey_data();
    void refusedPasswordOnDreamwidthNamesTheApiKey();
    void serviceDomainOneRule_data();
    void serviceDomainOneRule();
    void sessionStepKnown_data();
    void sessionStepKnown();
    void journalCookieKnown();

    void firefoxProfile();

    void terminalSignInFindsFriendsOnlyPost();
    void terminalWrongPassword();
    void terminalRememberAsksForTheLongSession();
    void terminalSessionEndedSaidOnce_data();
    void terminalSessionEndedSaidOnce();
    void terminalCookiesFile();
    void terminalCookiesFromFirefox();
    void passwordNeverAnArgument();
    void hostileCookiesEndToEnd_data();
    void hostileCookiesEndToEnd();
    void promptSignalRestoresEcho_data();
    void promptSignalRestoresEcho();
};

// The home is entered before anything asks for CookieJar::defaultPath(), so the jar lies inside
// it. A failed QVERIFY only returns from this function; QtTest then leaves out the test function
// for that row.
void TestSession::init()
{
    m_home = std::make_unique<fixture::IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_home->enter();
    // importFirefoxCookies() runs in this process too, and firefoxProfile() lays out its profiles
    // below this folder. With the old HOME still set, the test would look at the profiles of
    // whoever runs it.
    qputenv("HOME", m_home->path().toUtf8());
    m_server = std::make_unique<fixture::JournalServer>();
    QString error;
    QVERIFY2(m_server->loadDirectory(fixture::fixtureDir() + "/runs/locked_diary", &error),
             qPrintable(error));
    // The account is registered before the server starts, so the first request already finds the
    // sign-in in place.
    m_server->enableSignIn(kUser, kPassword);
    QVERIFY(m_server->start());
}

// Stops the server before its home is removed. It also runs after a test that failed halfway;
// reset() on an empty pointer does nothing, so a fixture that was never made is no problem here.
void TestSession::cleanup()
{
    m_server.reset();
    m_home.reset();
}

void TestSession::parseLines_data()
{
    // Each row gives the raw file, the cookies expected from it as summary() lines in sorted
    // order, and the warnings in the order of the lines.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("cookies");
    QTest::addColumn<QStringList>("warnings");

    // "#HttpOnly_" looks like a comment but marks a cookie as HttpOnly, while a plain "#" line and
    // a blank one give neither a cookie nor a warning. TRUE in the second field goes with a domain
    // cookie and its leading dot, FALSE with a single host. The last line ends in CR LF, and the
    // CR must not become part of the value.
    QTest::newRow("curl's own lines") << QByteArray("# Netscape HTTP Cookie File\n"
                                                    "\n"
                                                    ".example.com\tTRUE\t/\tFALSE\t"
                                                    + kLater
                                                    + "\tljuniq\tabc\n"
                                                      "#HttpOnly_www.example.com\tFALSE\t/x\tTRUE\t"
                                                    + kLater + "\tljsession\tv1:u1:s2:a3//\r\n")
                                      << QStringList{".example.com / ljuniq=abc " + kLater,
                                                     "www.example.com /x ljsession=v1:u1:s2:a3// "
                                                     "secure httponly "
                                                         + kLater}
                                      << QStringList{};
    // An expiry of 0 means a session cookie. This line has only six fields; a missing seventh is
    // read as an empty value, whereas fewer fields are refused, as the malformed row shows with
    // three.
    QTest::newRow("session cookie, empty value left out")
        << QByteArray("example.org\tFALSE\t/\tFALSE\t0\tsid\n")
        << QStringList{"example.org / sid= session"} << QStringList{};
    // Name, domain and path make up a cookie's identity. Both lines agree in all three, so one
    // cookie is left, with the value of the later line.
    QTest::newRow("later line replaces earlier")
        << QByteArray("a.net\tFALSE\t/\tFALSE\t0\tk\told\na.net\tFALSE\t/\tFALSE\t0\tk\tnew\n")
        << QStringList{"a.net / k=new session"} << QStringList{};
    QTest::newRow("malformed lines skipped, the rest kept")
        << QByteArray("a.net\tFALSE\t/\tFALSE\t0\tgood\t1\n"
                      "only three\tfields\there\n"
                      "a b.net\tFALSE\t/\tFALSE\t0\tk\tv\n"
                      "a.net\tMAYBE\t/\tFALSE\t0\tk\tv\n"
                      "a.net\tFALSE\tnoslash\tFALSE\t0\tk\tv\n"
                      "a.net\tFALSE\t/\tFALSE\tsoon\tk\tv\n"
                      "a.net\tFALSE\t/\tFALSE\t0\tbad name\tv\n"
                      "a.net\tFALSE\t/\tFALSE\t0\tk\tsemi;colon\n"
                      "a.net\tFALSE\t/\tFALSE\t0\tk\tcontrol\x1b[2J\n")
        << QStringList{"a.net / good=1 session"}
        << QStringList{"line 2: 3 fields instead of 7, skipped",
                       "line 3: the domain is not a host name, skipped",
                       "line 4: the second field is neither TRUE nor FALSE, skipped",
                       "line 5: the path does not start with / or holds spaces or controls, "
                       "skipped",
                       "line 6: the expiry is not a whole number of seconds, skipped",
                       "line 7: the cookie name is empty or not a token, skipped",
                       "line 8: the cookie value holds controls, ';' or non-ASCII bytes, skipped",
                       "line 9: the cookie value holds controls, ';' or non-ASCII bytes, skipped"};
}

// The first comparison fills the warnings list that the second one checks, so the two must stay in
// this order.
void TestSession::parseLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, cookies);
    QFETCH(QStringList, warnings);
    QStringList got;
    QCOMPARE(summaries(CookieJar::parse(text, &got)), cookies);
    QCOMPARE(got, warnings);
}

// Reads a text, writes it out and reads that again. The two sets of cookies are compared and not
// the texts, so format() may lay out its header as it likes as long as parse() takes it without a
// warning.
void TestSession::formatReadsBack()
{
    const QByteArray text = ".example.com\tTRUE\t/\tFALSE\t" + kLater
        + "\tljuniq\tabc\n"
          "#HttpOnly_h.example.com\tFALSE\t/p\tTRUE\t"
        + kLater + "\tljsession\tv1:u1:s2:a3//\n";
    // The warnings pointer may be null when the caller does not want them.
    const QList<QNetworkCookie> first = CookieJar::parse(text, nullptr);
    QStringList warnings;
    QCOMPARE(summaries(CookieJar::parse(CookieJar::format(first), &warnings)), summaries(first));
    QVERIFY(warnings.isEmpty());
    // Session cookies are never written.
    QVERIFY(!CookieJar::format(CookieJar::parse("a.net\tFALSE\t/\tFALSE\t0\tk\tv\n", nullptr))
                 .contains("\tk\t"));
}

void TestSession::jarFileSurvivesAndStaysPrivate()
{
    const QString path = CookieJar::defaultPath();
    QCOMPARE(path, m_home->dataDir() + "/tobrin/cookies.txt");
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(3);
    {
        CookieJar jar;
        // Making a jar must not create its file; only a cookie worth keeping does.
        QVERIFY(!QFileInfo::exists(path)); // nothing to keep yet: no file
        QNetworkCookie lasting("lasting", "1");
        lasting.setExpirationDate(later);
        QNetworkCookie session("session", "2");
        QNetworkCookie expired("expired", "3");
        expired.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(-60));
        // The cookies name no domain, so they get the host of the address, 127.0.0.1. Three are
        // offered and two are held: the one that expired a minute ago is dropped.
        QVERIFY(jar.setCookiesFromUrl({lasting, session, expired}, QUrl("http://127.0.0.1/")));
        QCOMPARE(jar.cookies().size(), 2); // the session cookie lives while the program runs
        QVERIFY(jar.warnings().isEmpty());
    }
    QCOMPARE(fileMode(path), 0600);
    CookieJar again;
    // The jar above has gone out of scope, so these cookies come from the file alone. The session
    // cookie is missing and the expiry is back in whole seconds.
    QCOMPARE(summaries(again.cookies()),
             QStringList{"127.0.0.1 / lasting=1 " + QString::number(later.toSecsSinceEpoch())});

    // A malformed line someone else wrote is skipped with a warning, never a
    // failure; the next write leaves it out and the file stays private.
    QVERIFY(writeFile(path, readAll(path) + "garbage line\n"));
    ::chmod(QFile::encodeName(path).constData(), 0644);
    CookieJar third;
    QCOMPARE(third.cookies().size(), 1);
    QCOMPARE(third.warnings(), QStringList{"cookies.txt line 5: 1 fields instead of 7, skipped"});
    QNetworkCookie more("more", "4");
    more.setDomain("127.0.0.1");
    more.setExpirationDate(later);
    third.merge({more});
    // The chmod above had opened the file to 0644, so the write made by merge() must set the mode
    // again and not just keep what it finds.
    QCOMPARE(fileMode(path), 0600);
    QVERIFY(!readAll(path).contains("garbage"));
    // A fresh jar finds "lasting" and "more": the merge added to the file's good cookies and did
    // not replace them.
    QCOMPARE(CookieJar().cookies().size(), 2);
}

void TestSession::jarNeverWritesThroughALink()
{
    const QString path = CookieJar::defaultPath();
    const QString target = m_home->filePath("elsewhere.txt");
    // The target holds a valid cookie with a long life. An empty jar below can therefore only mean
    // that the link was not followed, not that there was nothing to read.
    QVERIFY(writeFile(target, "a.net\tFALSE\t/\tFALSE\t" + kLater + "\tk\tv\n"));
    // The jar's folder does not exist yet, and QFile::link() does not make it. Its first argument
    // there is the file pointed to, its second the name of the link.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(QFile::link(target, path));
    CookieJar jar;
    QVERIFY(jar.cookies().isEmpty()); // not read through the link
    QVERIFY2(jar.warnings().value(0).contains("is a link"), qPrintable(jar.warnings().join("|")));
    QNetworkCookie c("new", "1");
    c.setDomain("127.0.0.1");
    c.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    jar.merge({c});
    QCOMPARE(jar.cookies().size(), 1); // kept for this run
    // There are two ways to get this wrong, and each has its check. Writing a new file and
    // renaming it over the path would turn the link into a regular file; writing through the link
    // would change the target.
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(readAll(target), "a.net\tFALSE\t/\tFALSE\t" + kLater + "\tk\tv\n");
}

void TestSession::twoProgramsKeepEachOthersCookies()
{
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(2);
    const auto cookie = [&](const char *name, const char *value) {
        QNetworkCookie c(name, value);
        c.setDomain("127.0.0.1");
        c.setExpirationDate(later);
        return c;
    };
    // The shared jar is made while the file is still missing. What it shows later must therefore
    // have been read again from the file the other jars wrote.
    QVERIFY(CookieJar::shared().cookies().isEmpty()); // this program's, made now
    // The window and the terminal tool, each with its own jar on one file.
    CookieJar window;
    // Both jars exist before either writes, so each starts from an empty view. When the window
    // merges, it has to read the file again first; writing only what it holds would lose the
    // terminal's ljsession and leave one cookie in place of two.
    CookieJar terminal;
    terminal.merge({cookie("ljsession", "from-terminal")});
    window.merge({cookie("ljuniq", "from-window")});
    QCOMPARE(summaries(CookieJar().cookies()).size(), 2);
    terminal.removeIf([](const QNetworkCookie &c) { return c.name() == "ljsession"; });
    // The opposite danger: the window read the file during its last merge and may still hold
    // ljsession. Its next write must not bring back what the terminal has removed, and ljuniq must
    // take the new value.
    window.merge({cookie("ljuniq", "changed-by-window")});
    QCOMPARE(summaries(CookieJar().cookies()),
             QStringList{"127.0.0.1 / ljuniq=changed-by-window "
                         + QString::number(later.toSecsSinceEpoch())});
    // The program's shared jar takes in what the other wrote when next asked.
    terminal.merge({cookie("ljsession", "again")});
    QCOMPARE(summaries(CookieJar::shared().cookies()), summaries(CookieJar().cookies()));
    QCOMPARE(CookieJar::shared().cookies().size(), 2);
    // A removal by the other holds too, for a cookie this program made
    // (its expiry to the millisecond, the file's to the second).
    CookieJar::shared().merge({cookie("mine", "1")});
    CookieJar().removeIf([](const QNetworkCookie &c) { return c.name() == "mine"; });
    // The count goes from 2 to 3 with "mine" and back to 2. The shared jar has to tell a cookie
    // that was removed from the file from one that was not written yet, and drop the former.
    QCOMPARE(CookieJar::shared().cookies().size(), 2);
}

void TestSession::jarBoundedAsBrowsersBoundIt_data()
{
    QTest::addColumn<int>("hosts");      // journal hosts that set cookies
    QTest::addColumn<int>("perHost");    // cookies each sets, each with a path of its own
    QTest::addColumn<int>("valueBytes"); // name and value together
    QTest::addColumn<int>("kept");       // lasting cookies in the jar after

    // The kept column leaves out the session, which every row has besides. Here 70 cookies of one
    // host come down to 50, and the jar holds 51 with the session.
    QTest::newRow("a flood from one host: 50 a domain") << 1 << 70 << 4000 << 50;
    // One byte over the limit, so none of the three is kept; the next row has exactly the limit
    // and keeps all three. Name and value count together, not the value alone.
    QTest::newRow("4,096 bytes a cookie at most") << 1 << 3 << 4097 << 0;
    QTest::newRow("4,096 bytes fit") << 1 << 3 << 4096 << 3;
    // No host goes over its own bound of 50 here, so only the bound on the whole jar applies: 70 x
    // 50 = 3,500 cookies plus the session come down to 3,000, which leaves 2,999 besides the
    // session. At 4,000 bytes each that is about 12 MB of names and values, so the file size limit
    // has to leave room for it.
    QTest::newRow("3,000 in all, the session among them") << 70 << 50 << 4000 << 2999;
}

// A server may set as many and as large cookies as it likes; the jar keeps
// what a browser keeps, drops the longest unused first and the session last,
// and always reads back what it wrote.
void TestSession::jarBoundedAsBrowsersBoundIt()
{
    QFETCH(int, hosts);
    QFETCH(int, perHost);
    QFETCH(int, valueBytes);
    QFETCH(int, kept);
    const QString path = m_home->filePath("bounded/cookies.txt");
    const QUrl service("https://www.journal.example/");
    {
        CookieJar jar(path);
        // Set before the flood starts, so the jar knows which service it works for when it has to
        // choose what to drop.
        jar.setService(service);
        // The session comes first, so it is the longest unused of all.
        QNetworkCookie session("ljsession", "v1:u1:s2:a3//4");
        session.setDomain(".journal.example");
        session.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        jar.merge({session});
        for (int h = 0; h < hosts; ++h) {
            // One answer of the host's sets them all.
            QList<QNetworkCookie> answer;
            for (int i = 0; i < perHost; ++i) {
                const QByteArray name = "c" + QByteArray::number(i);
                // The value is shortened by the length of the name so that the two add up to
                // valueBytes exactly. With 4,000 bytes, c0 gets 3,998 bytes of value and c10 gets
                // 3,997.
                QNetworkCookie c(name, QByteArray(valueBytes - name.size(), 'v'));
                c.setPath(QStringLiteral("/p%1").arg(i));
                c.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
                answer.append(c);
            }
            jar.setCookiesFromUrl(answer,
                                  QUrl(QStringLiteral("https://h%1.journal.example/").arg(h)));
        }
        // Asked while the jar still exists. A write that failed shows up here with its reason, and
        // not only as a wrong count further down.
        QVERIFY2(jar.saved(nullptr), qPrintable(jar.warnings().join('|')));
    }
    // A jar that wrote more than it is willing to read would lose everything at the next start, so
    // the written size is held to the same limit.
    QVERIFY(QFileInfo(path).size() <= CookieJar::kMaxFileBytes);
    const CookieJar again(path);
    QVERIFY2(again.warnings().isEmpty(), qPrintable(again.warnings().join('|')));
    const QList<QNetworkCookie> read = again.cookies();
    const auto sessions = std::count_if(read.cbegin(), read.cend(), [](const QNetworkCookie &c) {
        return c.name() == "ljsession";
    });
    // Counted by name, since the session was the longest unused cookie of all and plain
    // oldest-first dropping would have taken it. The line below then takes 1 off the total to
    // compare with kept.
    QCOMPARE(sessions, 1);
    QCOMPARE(int(read.size()) - 1, kept);
    // The newest stay: the last host's last cookie is there, the first
    // host's first one went when anything had to.
    const auto has = [&](const QString &domain, const QByteArray &name) {
        return std::any_of(read.cbegin(), read.cend(), [&](const QNetworkCookie &c) {
            return c.domain() == domain && c.name() == name;
        });
    };
    // The row with cookies that are too large keeps none, so there is no newest one to look for.
    if (kept > 0) {
        QVERIFY(has(QStringLiteral("h%1.journal.example").arg(hosts - 1),
                    "c" + QByteArray::number(perHost - 1)));
        // h0's c0 survives only if nothing had to go. With 3 kept of 1 x 3 it is there; with 50
        // kept of 1 x 70, or 2,999 of 70 x 50, it is gone.
        QCOMPARE(has("h0.journal.example", "c0"), kept == hosts * perHost);
    }
}

void TestSession::cookieHeaderUnder8K_data()
{
    QTest::addColumn<int>("count");      // cookies the service's hosts set, after the session
    QTest::addColumn<int>("valueBytes"); // name and value together
    QTest::addColumn<int>("sent");       // of them, in the Cookie header of one request

    // Within every bound of the jar: 150 KB of cookies for one request.
    QTest::newRow("50 cookies of 3,000 bytes") << 49 << 3000 << 2;
    QTest::newRow("under 8 KB: all of them") << 7 << 1000 << 7;
}

// The jar's bounds let the service's own cookies make a Cookie header that
// servers refuse on every later request: one request carries at most
// kMaxCookieHeaderBytes of them, the session's first, then the newest; what
// was left out is said once.
void TestSession::cookieHeaderUnder8K()
{
    QFETCH(int, count);
    QFETCH(int, valueBytes);
    QFETCH(int, sent);
    CookieJar jar(m_home->filePath("header/cookies.txt"));
    const QUrl service("https://www.journal.example/");
    jar.setService(service);
    // The session's first, so it is the longest unused of all.
    jar.merge(
        sessionCookies(service, "v1:u1:s2:a3//4", QDateTime::currentDateTimeUtc().addDays(1)));
    QList<QNetworkCookie> answer;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "c" + QByteArray::number(i);
        QNetworkCookie c(name, QByteArray(valueBytes - name.size(), 'v'));
        c.setDomain(QStringLiteral(".journal.example"));
        c.setPath(QStringLiteral("/"));
        c.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        answer.append(c);
    }
    for (const QNetworkCookie &c : answer) // one by one: c0 set longest ago
        jar.setCookiesFromUrl({c}, QUrl("https://www.journal.example/"));
    jar.takeWarnings();

    const QUrl page("https://alice.journal.example/1.html");
    for (int request = 0; request < 2; ++request) {
        const QList<QNetworkCookie> header = jar.cookiesForUrl(page);
        QVERIFY(CookieJar::cookieHeaderBytes(header) <= CookieJar::kMaxCookieHeaderBytes);
        QStringList names;
        for (const QNetworkCookie &c : header)
            names.append(QString::fromLatin1(c.name()));
        QVERIFY2(names.contains("ljloggedin"), qPrintable(names.join(' ')));
        QCOMPARE(names.size() - 1, sent);
        // The newest go; the oldest stays out when anything has to.
        QVERIFY2(names.contains("c" + QString::number(count - 1)), qPrintable(names.join(' ')));
        QCOMPARE(names.contains("c0"), sent == count);
    }
    const QStringList warnings = jar.takeWarnings();
    if (sent == count) {
        QCOMPARE(warnings, QStringList());
        return;
    }
    QCOMPARE(warnings.size(), 1); // once, however many requests
    QVERIFY2(warnings.first().startsWith("the cookies for alice.journal.example would make a "
                                         "Cookie header of "),
             qPrintable(warnings.first()));
}

void TestSession::badJarLinesSummedAfterTen()
{
    const QString path = CookieJar::defaultPath();
    QByteArray text = "127.0.0.1\tFALSE\t/\tFALSE\t" + kLater + "\tgood\t1\n";
    for (int i = 0; i < 100000; ++i)
        text += "broken line\n";
    QVERIFY(writeFile(path, text));
    // Signing out makes the tool read the jar without needing a session in it, and the broken
    // lines must not change its exit code.
    const fixture::ToolRun r
        = fixture::runTerminalTool(plan({"--service", m_server->baseUrl(), "--sign-out"}));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(fixture::countOf(r.err, ": 1 fields instead of 7, skipped\n"), 10);
    QVERIFY2(r.err.contains("tobrin-search: cookies.txt 99990 more lines skipped after line 11\n"),
             r.err.left(2000).constData());
    // Bounds the whole output, so the broken lines cannot come back in another form besides the
    // ten and the sum.
    QVERIFY(r.err.size() < 2000);
}

// Two programs bringing cookies in at the same moment: each reads, merges
// and writes the jar under its lock, so neither write undoes the other.
void TestSession::twoImportsAtOnceKeepBoth()
{
    const QString program = fixture::terminalProgram();
    QVERIFY(!program.isEmpty());
    const QStringList names{"first", "second"};
    for (const QString &name : names)
        QVERIFY(
            writeFile(m_home->filePath(name + ".txt"),
                      "127.0.0.1\tFALSE\t/\tFALSE\t" + kLater + "\t" + name.toLatin1() + "\t1\n"));
    QProcessEnvironment env = m_home->environment();
    env.insert("HOME", m_home->path());
    // Whether the two programs really meet depends on timing, so one round proves little. Twenty
    // rounds make an overlap, and with it a lost update, far more likely to show.
    for (int round = 0; round < 20; ++round) {
        // The jar of the last round already holds both names and would hide a lost write. In the
        // first round there is no file, so the result of remove() is not checked.
        QFile::remove(CookieJar::defaultPath());
        std::vector<std::unique_ptr<QProcess>> both;
        // start() does not wait for the program, so the second one is launched while the first may
        // still be running. The processes are held by pointer because a QProcess can be neither
        // copied nor moved into the vector.
        for (const QString &name : names) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->setWorkingDirectory(m_home->workDir());
            p->start(
                program,
                {"--service", m_server->baseUrl(), "--cookies", m_home->filePath(name + ".txt")});
            both.push_back(std::move(p));
        }
        // Both must have ended before the jar is read, or the comparison could look at a file that
        // still lacks the second write.
        for (const auto &p : both) {
            QVERIFY(p->waitForFinished(60000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        }
        QStringList got;
        for (const QNetworkCookie &c : CookieJar().cookies())
            got.append(QString::fromLatin1(c.name()));
        got.sort();
        // The list of names is already in sorted order, so it can be compared with the sorted
        // result as it stands.
        QCOMPARE(got, names);
    }
}

void TestSession::signIn_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");

    // The message column is only the beginning of what is said. The expiry time that follows
    // "until" changes with each run, so the test uses startsWith().
    QTest::newRow("right password")
        << kUser << kPassword << true << "signed in as " + kUser + " at 127.0.0.1 until ";
    QTest::newRow("wrong password, the service's message")
        << kUser << QByteArray("not-it") << false
        << "the service refused to sign in " + kUser + ": Invalid password";
    QTest::newRow("unknown user") << "nobody_here" << kPassword << false
                                  << QString("the service refused to sign in nobody_here: "
                                             "Invalid username");
    QTest::newRow("not a user name")
        << "a b" << kPassword << false << QString("\"a b\" is not a user name");
}

void TestSession::signIn()
{
    QFETCH(QString, user);
    QFETCH(QByteArray, password);
    QFETCH(bool, ok);
    QFETCH(QString, message);

    CookieJar &jar = CookieJar::shared();
    QString error;
    // The namespace has to be written out: inside this class a plain signIn would name the test
    // method and hide the library's function.
    const std::optional<SessionInfo> made
        = tobrin::signIn(service(), user, password, jar, "tobrin-test", &error);
    QCOMPARE(made.has_value(), ok);
    const QString said = made ? describeSession(*made) : error;
    QVERIFY2(said.startsWith(message), qPrintable(said));
    // Holds for all rows, refused ones too: the server must not have been sent the password as it
    // is, and the jar file must not contain it.
    QVERIFY(!m_server->sawPassword());
    QVERIFY(!readAll(CookieJar::defaultPath()).contains(password));
    // Three views of the outcome have to agree: the value signIn() returned, the session read back
    // from the jar, and the number of sessions the server counts as live.
    const std::optional<SessionInfo> session = signedInSession(jar, service());
    QCOMPARE(session.has_value(), ok);
    QCOMPARE(m_server->liveSessions(), ok ? 1 : 0);
    if (!ok)
        return;
    QCOMPARE(session->user, kUser);
    // The protocol's cookies, for the service's host, lasting the server's
    // short session (1.5 days).
    const QDateTime expected = QDateTime::currentDateTimeUtc().addSecs(36 * 3600);
    // The server set the expiry a moment before this line takes the time, so up to a minute of
    // difference is allowed in either direction. 36 hours are 129,600 seconds.
    QVERIFY(qAbs(session->expires.secsTo(expected)) < 60);
    QStringList names;
    for (const QNetworkCookie &c : jar.cookies()) {
        QCOMPARE(c.domain(), QString("127.0.0.1"));
        QVERIFY(c.isHttpOnly());
        names.append(QString::fromLatin1(c.name()));
    }
    names.sort();
    QCOMPARE(names, (QStringList{"ljloggedin", "ljsession"}));
    QCOMPARE(fileMode(CookieJar::defaultPath()), 0600);
    // Another program (a new jar on the same file) sees the same session.
    const CookieJar other;
    // The whole description is compared, so the user, the host and the expiry as shown must all
    // survive the way through the file.
    QCOMPARE(describeSession(*signedInSession(other, service())), said);
}

void TestSession::signInWithoutProtocolOrNetwork_data()
{
    // A null text adds no route, so the server answers 404; "html" and "huge" choose the page set
    // up in the test. As in signIn_data(), the message is the beginning of the expected error.
    QTest::addColumn<QString>("flatPage"); // what /interface/flat is; "down": nothing listens
    QTest::addColumn<QString>("message");
    const QString noProtocol
        = QStringLiteral("cannot sign in: the service at 127.0.0.1 has no flat client protocol ");
    QTest::newRow("no such page") << QString()
                                  << noProtocol + "(/interface/flat answered HTTP 404)";
    QTest::newRow("a web page instead")
        << "html" << noProtocol + "(/interface/flat answered something else)";
    QTest::newRow("an endless answer")
        << "huge" << noProtocol + "(/interface/flat answered more than 64 KiB)";
    QTest::newRow("nothing listening") << "down"
                                       << "cannot sign in: cannot reach 127.0.0.1: ";
}

void TestSession::signInWithoutProtocolOrNetwork()
{
    QFETCH(QString, flatPage);
    QFETCH(QString, message);
    fixture::JournalServer plain; // a journal without the protocol
    fixture::Route page;
    page.headers = {{"Content-Type", "text/html"}};
    page.body = "<html><body><p>Welcome!</p></body></html>\n";
    // The body is made larger than what the loopback connection can hold in flight. Otherwise the
    // server could hand over the entire page before the client hangs up, and the count of bytes
    // sent would not show whether the client stopped early.
    if (flatPage == "huge")
        page.bodySize = 2 * fixture::loopbackInFlightBytes();
    if (flatPage == "html" || flatPage == "huge")
        plain.addRoute("/interface/flat", page);
    QVERIFY(plain.start());
    // Taken while the server runs. For "down" the server is stopped afterwards, which leaves an
    // address where nothing is listening any more.
    const QUrl address(plain.baseUrl());
    if (flatPage == "down")
        plain.stop();
    QString error;
    QVERIFY(!tobrin::signIn(address, kUser, kPassword, CookieJar::shared(), "tobrin-test", &error,
                            5000));
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QVERIFY(CookieJar::shared().cookies().isEmpty());
    // Given up early, not read to its end.
    const qint64 sent = plain.bodyBytesSent("/interface/flat");
    // The client gives up after 64 KiB, so besides what it read only bytes already on their way
    // can have been sent. The body is twice this bound, so a client that reads to the end fails
    // here. In the rows without a large page the count is small anyway.
    QVERIFY2(sent < fixture::loopbackInFlightBytes(), qPrintable(QString::number(sent)));
}

void TestSession::signOutEndsTheSession()
{
    CookieJar &jar = CookieJar::shared();
    QString error;
    QVERIFY(tobrin::signIn(service(), kUser, kPassword, jar, "t", &error));
    QCOMPARE(m_server->liveSessions(), 1);
    std::optional<SessionInfo> ended;
    QVERIFY2(tobrin::signOut(service(), jar, "t", &ended, &error), qPrintable(error));
    QCOMPARE(describeSignOut(ended, service()), "signed out " + kUser + " at 127.0.0.1");
    QCOMPARE(m_server->liveSessions(), 0);
    QVERIFY(jar.cookies().isEmpty());
    // The file is checked as well as the jar in memory: neither the session cookie nor the user's
    // name may stay on disk after signing out.
    QVERIFY(!readAll(CookieJar::defaultPath()).contains("ljsession"));
    QVERIFY(!readAll(CookieJar::defaultPath()).contains(kUser.toUtf8()));
    // The variable still holds the session from the first call. The second call must empty it,
    // since describeSignOut() tells "signed out" from "not signed in" by whether it has a value.
    QVERIFY(tobrin::signOut(service(), jar, "t", &ended, &error));
    QCOMPARE(describeSignOut(ended, service()), QString("not signed in at 127.0.0.1"));

    // A session the service ended on its own (it expired there): the jar
    // still holds its cookies, the service no longer takes them, and signing
    // out clears them without a complaint.
    QVERIFY(tobrin::signIn(service(), kUser, kPassword, jar, "t", &error));
    m_server->expireSessions();
    // The jar only knows the expiry it was given and still reports a session. The search below
    // shows that the service no longer takes it: exit code 1, nothing found.
    QVERIFY(signedInSession(jar, service()));
    QCOMPARE(fixture::runTerminalTool(plan(search())).exitCode, 1);
    QVERIFY2(tobrin::signOut(service(), jar, "t", &ended, &error), qPrintable(error));
    // The user's name here comes from the cookies in the jar, since the service has no session
    // left to name.
    QCOMPARE(describeSignOut(ended, service()), "signed out " + kUser + " at 127.0.0.1");
    QVERIFY(jar.cookies().isEmpty());

    // No service to ask: the cookies go all the same, and the reason is told.
    QVERIFY(tobrin::signIn(service(), kUser, kPassword, jar, "t", &error));
    m_server->stop();
    // A false result does not mean that nothing happened. The cookies are removed even if the
    // service cannot be asked; the error says both, and the limit of 5,000 ms keeps the attempt
    // short.
    QVERIFY(!tobrin::signOut(service(), jar, "t", &ended, &error, 5000));
    QVERIFY2(error.startsWith("removed the session cookies " + kUser
                              + " at 127.0.0.1, but cannot reach 127.0.0.1"),
             qPrintable(error));
    QVERIFY(jar.cookies().isEmpty());
}

void TestSession::sessionCookiesPlacedAsTheServicePlacesThem_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QStringList>("placed");
    // address -> the session cookies a request there carries, by name
    QTest::addColumn<QStringList>("sent");
    // A fixed date, so the expected lines are constants and do not depend on when the test runs.
    const QString later = QStringLiteral("4102444800"); // 2100-01-01
    // ljloggedin carries only the user and session numbers taken out of this value:
    // "v1:u17:s3:aXyz//1" gives "u17:s3". The rest of the value appears in ljsession alone.
    const QString v = QStringLiteral("v1:u17:s3:aXyz//1");
    // The public server code takes the per-journal step over plain http
    // (LJ::Session::helper_url, setdomsess_handler's valid_destination), so
    // ljloggedin must reach the journals' hosts over http even when the
    // service is https; the secret ljsession stays on the main host and the
    // bare domain, and on https only.
    QTest::newRow("https service on www., journals on its subdomains")
        << "https://www.example.com/"
        << QStringList{".example.com / ljloggedin=u17:s3 httponly " + later,
                       "example.com / ljsession=" + v + " secure httponly " + later,
                       "www.example.com / ljsession=" + v + " secure httponly " + later}
        << QStringList{"https://www.example.com/interface/flat ljloggedin ljsession",
                       "https://example.com/ ljloggedin ljsession",
                       "http://www.example.com/misc/get_domain_session.bml ljloggedin",
                       "http://alice.example.com/__setdomsess?dest=x ljloggedin",
                       "https://alice.example.com/1.html ljloggedin",
                       "http://community.example.com/lantern_circle/ ljloggedin",
                       "http://example.org/ "};
    QTest::newRow("http service on its bare domain")
        << "http://example.com/"
        << QStringList{".example.com / ljloggedin=u17:s3 httponly " + later,
                       "example.com / ljsession=" + v + " httponly " + later}
        << QStringList{"http://example.com/ ljloggedin ljsession",
                       "http://www.example.com/ ljloggedin",
                       "http://alice.example.com/ ljloggedin"};
    QTest::newRow("an address: that host alone")
        << "http://127.0.0.1:8080/"
        << QStringList{"127.0.0.1 / ljloggedin=u17:s3 httponly " + later,
                       "127.0.0.1 / ljsession=" + v + " httponly " + later}
        << QStringList{"http://127.0.0.1:8080/ ljloggedin ljsession", "http://127.0.0.2/ "};
}

void TestSession::sessionCookiesPlacedAsTheServicePlacesThem()
{
    QFETCH(QString, service);
    QFETCH(QStringList, placed);
    QFETCH(QStringList, sent);
    const QDateTime expires = QDateTime::fromSecsSinceEpoch(4102444800, Qt::UTC);
    const QList<QNetworkCookie> cookies
        = sessionCookies(QUrl(service), "v1:u17:s3:aXyz//1", expires);
    QCOMPARE(summaries(cookies), placed);
    CookieJar &jar = CookieJar::shared();
    jar.merge(cookies);
    // The expected cookies are checked by asking the jar, as a request would, and not only by
    // looking at their fields. A row is rebuilt as address, space, sorted names, which is why a
    // row without cookies ends in a space.
    for (const QString &row : sent) {
        const QString address = row.section(QLatin1Char(' '), 0, 0);
        QStringList names;
        for (const QNetworkCookie &c : jar.cookiesForUrl(QUrl(address)))
            names.append(QString::fromLatin1(c.name()));
        names.sort();
        QCOMPARE(QString(address + QLatin1Char(' ') + names.join(QLatin1Char(' '))), row);
    }
    // Signing out takes every one of them away, the bare domain's too. The
    // jar names no user for them, so no service is asked.
    std::optional<SessionInfo> ended;
    QString error;
    QVERIFY(!tobrin::signOut(QUrl(service), jar, "t", &ended, &error, 1000));
    QVERIFY2(error.contains("the service was not asked"), qPrintable(error));
    // The call failed, but what was removed is still handed back, so the caller can describe it.
    QVERIFY(ended);
    QCOMPARE(summaries(jar.cookies()), QStringList());
}

void TestSession::serviceDomainOneRule_data()
{
    // The jar's form has no leading dot. The cookie's form has one when subdomains are to be
    // included; for hosts that stand alone the two are the same.
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("jarDomain");
    QTest::addColumn<QString>("cookieDomain");
    QTest::newRow("www. dropped") << "https://www.livejournal.com/"
                                  << "livejournal.com"
                                  << ".livejournal.com";
    QTest::newRow("case folded") << "https://WWW.Dreamwidth.ORG/"
                                 << "dreamwidth.org"
                                 << ".dreamwidth.org";
    QTest::newRow("bare domain") << "http://example.com/"
                                 << "example.com"
                                 << ".example.com";
    QTest::newRow("www. of a one-label name kept") << "http://www.com/"
                                                   << "www.com"
                                                   << ".www.com";
    // Only a first label "www" is dropped. Here it stands in the middle and belongs to the name.
    QTest::newRow("www. deeper down kept") << "http://journals.www.example/"
                                           << "journals.www.example"
                                           << ".journals.www.example";
    QTest::newRow("an address stands alone") << "http://127.0.0.1:8080/"
                                             << "127.0.0.1"
                                             << "127.0.0.1";
    // The brackets belong to the way an address is written in a URL and are not part of the host.
    QTest::newRow("an IPv6 address stands alone") << "http://[::1]:8080/"
                                                  << "::1"
                                                  << "::1";
    QTest::newRow("a host without a dot stands alone") << "http://localhost/"
                                                       << "localhost"
                                                       << "localhost";
}

// The jar and the session's cookies agree on the service's domain: one rule.
void TestSession::serviceDomainOneRule()
{
    QFETCH(QString, service);
    QFETCH(QString, jarDomain);
    QFETCH(QString, cookieDomain);
    QCOMPARE(serviceDomain(QUrl(service)), jarDomain);
    QCOMPARE(sessionCookieDomain(QUrl(service)), cookieDomain);
}

void TestSession::sessionStepKnown_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("step");
    // The address doubles as the name of the row, so a failure shows at once which one was judged
    // wrong.
    const auto row = [](const char *address, bool step) {
        QTest::newRow(address) << QString::fromLatin1(address) << step;
    };
    row("https://www.example.com/misc/get_domain_session.bml?return=x", true);
    row("https://example.com/misc/get_domain_session?return=x", true); // Dreamwidth's
    row("http://alice.example.com/__setdomsess?dest=x&k=ljdomsess.alice", true);
    // The journal's name is part of the path on this host, so the step has to be recognized by the
    // last part of the path and not by the whole of it.
    row("http://community.example.com/lantern_circle/__setdomsess?dest=x", true);
    // Another site's pages of the same names are no step of this service's.
    row("http://example.org/misc/get_domain_session.bml?return=x", false);
    // The name ends in the text "example.com" but not after a dot, so a plain comparison of
    // endings would wrongly take it for a host of this service.
    row("http://notexample.com/__setdomsess?dest=x", false);
    // The known page name is only the beginning of the last part of this path, so comparing
    // beginnings is not enough either.
    row("https://www.example.com/misc/get_domain_session.bml.html", false);
    row("http://alice.example.com/1.html", false);
}

// Which redirects are the per-journal session step of the service at
// https://www.example.com/.
void TestSession::sessionStepKnown()
{
    QFETCH(QString, address);
    QFETCH(bool, step);
    QCOMPARE(isSessionStep(QUrl(address), QUrl("https://www.example.com/")), step);
}

// Which answers of the step give the journal's cookie.
void TestSession::journalCookieKnown()
{
    // Takes the text of a Set-Cookie header and runs it through Qt's own parser, so attributes
    // such as the expiry are read as they would be from an answer.
    const auto given = [](const QByteArray &setCookie) {
        return givesDomainSession(QNetworkCookie::parseCookies(setCookie));
    };
    QVERIFY(given("ljdomsess.alice=v1:u17:s3:t1:gab//; path=/; HttpOnly"));
    // The right name is not enough. An empty value, or the expiry in 1970 on the next line, is how
    // a server deletes a cookie, and the last line has a value but is a different cookie.
    QVERIFY(!given("ljdomsess.alice=; path=/"));
    QVERIFY(!given("ljdomsess.alice=v1; expires=Thu, 01-Jan-1970 00:00:05 GMT; path=/"));
    QVERIFY(!given("ljloggedin=u17:s3; path=/"));
}

void TestSession::refusedPasswordOnDreamwidthNamesTheApiKey_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("apiKey");
    // Two things must come together for the hint about the API key: the host is dreamwidth.org or
    // below it, and the refusal is about the password. Each of the last three rows misses one of
    // them.
    QTest::newRow("Dreamwidth, password refused") << "https://www.dreamwidth.org/"
                                                  << "Invalid password" << true;
    QTest::newRow("Dreamwidth's bare domain") << "https://dreamwidth.org/"
                                              << "Invalid password" << true;
    QTest::newRow("Dreamwidth, another refusal") << "https://www.dreamwidth.org/"
                                                 << "Invalid username" << false;
    QTest::newRow("LiveJournal, password refused") << "https://www.livejournal.com/"
                                                   << "Invalid password" << false;
    QTest::newRow("a name that only ends alike") << "https://notdreamwidth.org/"
                                                 << "Invalid password" << false;
}

void TestSession::refusedPasswordOnDreamwidthNamesTheApiKey()
{
    QFETCH(QString, service);
    QFETCH(QString, why);
    QFETCH(bool, apiKey);
    // Only puts the message together from the address and the service's reason, so real site names
    // can be used here without a connection.
    const QString said = signInRefused(QUrl(service), kUser, why);
    const QString refusal = "the service refused to sign in " + kUser + ": " + why;
    if (!apiKey) {
        QCOMPARE(said, refusal);
        return;
    }
    QCOMPARE(said,
             refusal + "; " + QUrl(service).host()
                 + " signs in with an API key, not the account's password: make one on its "
                   "\"Manage / Email Post\" page and type it in place of the password");
}

void TestSession::firefoxProfile()
{
    const QString root = m_home->path() + "/.mozilla/firefox";
    // The other profile comes first in the file, so taking the first section would pick the wrong
    // one. The default is marked both in its own section and in the install section.
    QVERIFY(writeFile(root + "/profiles.ini",
                      "[Profile1]\nName=other\nIsRelative=1\n"
                      "Path=abc.other\n\n"
                      "[Profile0]\nName=default-release\nIsRelative=1\n"
                      "Path=xyz.default-release\nDefault=1\n\n"
                      "[Install4F96D1932A9F858E]\n"
                      "Default=xyz.default-release\nLocked=1\n"));
    // Both profiles get the same cookies apart from "who", whose value is the name of the profile
    // folder. That value shows later which database was read.
    for (const QString &profile : {QString("xyz.default-release"), QString("abc.other")}) {
        QDir().mkpath(root + "/" + profile);
        // Qt keeps database connections under a name for the whole program, so each profile needs
        // one of its own.
        const QString name = "make-" + profile;
        {
            // The braces end the lives of the connection object and the query before
            // removeDatabase() below, which requires that neither is still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(root + "/" + profile + "/cookies.sqlite");
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("PRAGMA journal_mode=WAL"));
            QVERIFY(q.exec("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes "
                           "TEXT, name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, "
                           "lastAccessed INTEGER, creationTime INTEGER, isSecure INTEGER, "
                           "isHttpOnly INTEGER)"));
            const qint64 later = QDateTime::currentSecsSinceEpoch() + 86400;
            // Five rows for five cases: a plain cookie, an expiry in milliseconds, one that ran
            // out in 1970, a value with a real line break in it, and the marker of the profile.
            // Only the third and fourth are to be left out.
            QVERIFY(q.exec(QString("INSERT INTO moz_cookies (name, value, host, path, expiry, "
                                   "isSecure, isHttpOnly) VALUES "
                                   "('ljsession', 'v1:u1:s2:a3//', '.example.com', '/', %1, 1, 1),"
                                   "('ms', 'x', 'b.example.org', '/', %2, 0, 0),"
                                   "('old', 'y', '.example.com', '/', 1000, 0, 0),"
                                   "('bad', 'new\nline', '.example.com', '/', %1, 0, 0),"
                                   "('who', '%3', 'c.example.net', '/', %1, 0, 0)")
                               .arg(later)
                               .arg(later * 1000) // newer Firefox: milliseconds
                               .arg(profile)));
            // Left in the write-ahead log, as a running browser leaves it.
            QVERIFY(q.exec("PRAGMA wal_autocheckpoint=0"));
            QVERIFY(q.exec(QString("INSERT INTO moz_cookies (name, value, host, path, expiry, "
                                   "isSecure, isHttpOnly) VALUES ('late', 'z', 'd.example.net', "
                                   "'/', %1, 0, 0)")
                               .arg(later)));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    QString error;
    // An empty profile name asks for the default profile.
    const std::optional<CookieImport> found = importFirefoxCookies(QString(), &error);
    QVERIFY2(found, qPrintable(error));
    const CookieImport &def = *found;
    QStringList names;
    for (const QNetworkCookie &c : def.cookies)
        names.append(QString::fromLatin1(c.name() + "=" + c.value()));
    names.sort();
    // "ms" is kept, "old" is dropped without a warning because it has merely expired, and "bad" is
    // dropped with the one warning checked below. It was the fourth row put in, and the warning
    // counts rows.
    QCOMPARE(names,
             (QStringList{"late=z", "ljsession=v1:u1:s2:a3//", "ms=x", "who=xyz.default-release"}));
    QCOMPARE(def.warnings, QStringList{"cookies.sqlite row 4: 1 fields instead of 7, skipped"});
    // The summary groups by domain in sorted order and leaves out the leading dot, so
    // ".example.com" is listed as example.com.
    QCOMPARE(describeImport(def.cookies),
             QString("4 cookies: 1 for b.example.org, 1 for c.example.net, 1 for d.example.net, 1 "
                     "for example.com"));

    // "other" is the Name in profiles.ini, not the folder, which is abc.other. The value of "who"
    // confirms that this folder's database was read.
    const std::optional<CookieImport> named = importFirefoxCookies("other", &error);
    QVERIFY(named && named->cookies.size() == 4);
    QVERIFY(std::any_of(named->cookies.cbegin(), named->cookies.cend(),
                        [](const QNetworkCookie &c) { return c.value() == "abc.other"; }));
    QVERIFY(!importFirefoxCookies("missing", &error));
    QCOMPARE(error, QString("no Firefox profile named missing"));
}

void TestSession::terminalSignInFindsFriendsOnlyPost()
{
    // Signed out: the month page leaves the post out.
    fixture::ToolRun out = fixture::runTerminalTool(plan(search()));
    // The tool tells "found nothing" (1) from a failure (2), so this also shows that the search
    // itself went through.
    QCOMPARE(out.exitCode, 1);
    QVERIFY(!out.out.contains("302.html"));
    QVERIFY2(!out.err.contains("signed in"), out.err.constData());

    // Signing in, then the search, in one run.
    fixture::ToolRun in = fixture::runTerminalTool(
        plan(QStringList{"--sign-in", kUser, "--password-stdin"} + search(), kPassword + "\n"));
    QVERIFY2(in.exitCode == 0, in.err.constData());
    QVERIFY(in.out.contains("~locked_diary/302.html"));
    QVERIFY2(
        in.err.startsWith("tobrin-search: signed in as " + kUser.toUtf8() + " at 127.0.0.1 until "),
        in.err.constData());
    // The line at the start of the run says it again.
    QCOMPARE(in.err.count("signed in as"), 2);

    // The jar survives: the next run is signed in without a password.
    fixture::ToolRun next = fixture::runTerminalTool(plan(search()));
    QCOMPARE(next.exitCode, 0);
    QVERIFY(next.err.contains("signed in as " + kUser.toUtf8()));
    QCOMPARE(fileMode(CookieJar::defaultPath()), 0600);

    // Nothing the run wrote holds the password.
    QStringList written{CookieJar::defaultPath()};
    // The work folder is listed instead of naming files, so a log or result file added to the tool
    // later is covered as well.
    for (const QFileInfo &f : QDir(m_home->workDir()).entryInfoList(QDir::Files))
        written.append(f.filePath());
    for (const QString &f : written)
        QVERIFY2(!readAll(f).contains(kPassword), qPrintable(f));
    for (const fixture::ToolRun *r : {&in, &next})
        QVERIFY(!r->out.contains(kPassword) && !r->err.contains(kPassword));
    QVERIFY(!m_server->sawPassword());

    // Signing out ends it at the service; the post is out of sight again.
    fixture::ToolRun bye
        = fixture::runTerminalTool(plan({"--service", m_server->baseUrl(), "--sign-out"}));
    QCOMPARE(bye.exitCode, 0);
    // The entire standard error is compared, so no further warning or message may appear when
    // signing out.
    QCOMPARE(bye.err, "tobrin-search: signed out " + kUser.toUtf8() + " at 127.0.0.1\n");
    QCOMPARE(m_server->liveSessions(), 0);
    QCOMPARE(fixture::runTerminalTool(plan(search())).exitCode, 1);
}

void TestSession::terminalWrongPassword()
{
    const fixture::ToolRun r = fixture::runTerminalTool(
        plan(QStringList{"--sign-in", kUser, "--password-stdin"} + search(), "guess\n"));
    QCOMPARE(r.exitCode, 2);
    // The failed sign-in is the only thing said, and the exit code 2 sets it apart from a search
    // without results.
    QCOMPARE(r.err,
             "tobrin-search: the service refused to sign in " + kUser.toUtf8()
                 + ": Invalid password\n");
    QVERIFY(r.out.isEmpty()); // no search after a failed sign-in
    // A refused sign-in has given no cookie worth keeping, so it must not leave an empty jar
    // behind.
    QVERIFY(!QFileInfo::exists(CookieJar::defaultPath()));
}

void TestSession::terminalRememberAsksForTheLongSession()
{
    // The default stays the short session (1.5 days), --remember asks for
    // the long one (60 days).
    for (const bool remember : {false, true}) {
        QStringList args{"--service", m_server->baseUrl(), "--sign-in", kUser, "--password-stdin"};
        if (remember)
            args.append("--remember");
        const fixture::ToolRun r = fixture::runTerminalTool(plan(args, kPassword + "\n"));
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QString until = QDateTime::currentDateTimeUtc()
                                  .addSecs(remember ? 60 * 86400 : 36 * 3600)
                                  .toString("yyyy-MM-dd");
        QVERIFY2(r.err.contains("until " + until.toUtf8()), r.err.constData());
        const std::optional<SessionInfo> session = signedInSession(CookieJar(), service());
        QVERIFY(session);
        const qint64 left = QDateTime::currentDateTimeUtc().secsTo(session->expires);
        // Some time has passed since the sign-in, so less than the full length is left. The short
        // session must lie between 35 and 36 hours, 126,000 to 129,600 seconds; the upper limit
        // makes sure that it is not the long one.
        QVERIFY2(remember ? left > 59 * 86400 : (left > 35 * 3600 && left <= 36 * 3600),
                 qPrintable(QString::number(left)));
    }
    // What the server was asked for, in order. The expiry above shows the outcome; this shows that
    // the client requested it.
    QCOMPARE(m_server->sessionLengths(), (QStringList{"short", "long"}));

    const fixture::ToolRun alone = fixture::runTerminalTool(plan({"--remember"}));
    QCOMPARE(alone.exitCode, 2);
    QVERIFY2(alone.err.startsWith("tobrin-search: --remember goes with --sign-in."),
             alone.err.constData());
}

// How the service answers the per-journal step of the session in the jar.
enum class StepAnswer { SessionEnded, CookieWithheld, CookieGiven };

void TestSession::terminalSessionEndedSaidOnce_data()
{
    QTest::addColumn<int>("answerRow");   // StepAnswer
    // 0 when the service refuses at its own step and does not send the reader on to the journal's
    // host, 1 when it does.
    QTest::addColumn<int>("cookieSteps"); // requests to the journal's __setdomsess
    // It clears the session's cookies on the way back.
    QTest::newRow("session ended at the service") << int(StepAnswer::SessionEnded) << 0;
    // It takes the reader round to the journal's host and back without the
    // journal's cookie, and would again for every page.
    QTest::newRow("step without the journal's cookie") << int(StepAnswer::CookieWithheld) << 1;
    // A session it takes: the journal's cookie is kept, nothing is said.
    QTest::newRow("step with the journal's cookie") << int(StepAnswer::CookieGiven) << 1;
}

void TestSession::terminalSessionEndedSaidOnce()
{
    QFETCH(int, answerRow);
    const auto answer = StepAnswer(answerRow);
    QFETCH(int, cookieSteps);
    // A server of its own, because this test needs a different journal from the one init() loads.
    // The expected links are therefore built from this server's address.
    fixture::JournalServer faded;
    QString error;
    QVERIFY2(faded.loadDirectory(fixture::fixtureDir() + "/runs/faded_diary", &error),
             qPrintable(error));
    faded.enableSignIn(kUser, kPassword);
    QVERIFY(faded.start());
    const QStringList search{"--service", faded.baseUrl(), "faded_diary", "2005", "3",
                             "3",         "kingfisher"};
    // The sign-in is a run of its own, so the session is already in the jar when the server's
    // behaviour is changed below. Done in one run with the search, there would be no moment
    // between the two to change it.
    QCOMPARE(fixture::runTerminalTool(
                 plan({"--service", faded.baseUrl(), "--sign-in", kUser, "--password-stdin"},
                      kPassword + "\n"))
                 .exitCode,
             0);
    if (answer == StepAnswer::SessionEnded)
        faded.expireSessions(); // ended at the service, still in the jar
    else if (answer == StepAnswer::CookieWithheld)
        faded.withholdDomainSessions();

    const fixture::ToolRun r = fixture::runTerminalTool(plan(search));
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // Each post still searched, signed out once the session ended; the
    // month page itself too, not lost to the service's round trips.
    QVERIFY2(r.out.contains("--> link '" + faded.baseUrl().toUtf8() + "~faded_diary/311.html'"),
             r.out.constData());
    QVERIFY(r.out.contains("link(2): '" + faded.baseUrl().toUtf8() + "~faded_diary/312.html'"));
    // The search loads several pages, yet the step is taken only once. If the service refused, the
    // tool must remember that and not try again for each page; if it gave the cookie, the later
    // pages have it.
    QCOMPARE(faded.requestCount("/misc/get_domain_session.bml"), 1);
    QCOMPARE(faded.requestCount("/__setdomsess"), cookieSteps);
    const QByteArray said = "tobrin-search: the service no longer accepts the session of "
        + kUser.toUtf8() + "; sign in again\n";
    if (answer == StepAnswer::CookieGiven) {
        QVERIFY2(!r.err.contains("accepts the session"), r.err.constData());
        QVERIFY(signedInSession(CookieJar(), QUrl(faded.baseUrl())));
        return;
    }
    // count() and not contains(): the message has to appear exactly once, however many pages ran
    // into the ended session.
    QCOMPARE(r.err.count(said), 1);
    // The session is also gone from the jar, which is what keeps the next run silent about it.
    QVERIFY(!signedInSession(CookieJar(), QUrl(faded.baseUrl())));

    // The next run finds no session and says nothing of one.
    const fixture::ToolRun next = fixture::runTerminalTool(plan(search));
    QCOMPARE(next.exitCode, 0);
    QVERIFY2(!next.err.contains("accepts the session") && !next.err.contains("signed in"),
             next.err.constData());
}

void TestSession::terminalCookiesFile()
{
    // An export from a desktop browser where the user is signed in, with a
    // line this program cannot take.
    const QString file = m_home->filePath("exported.txt");
    // The server issues this session directly, without a sign-in, as if it had been opened in the
    // browser. The broken line is the third, after the header and the good cookie.
    QVERIFY(writeFile(file,
                      "# Netscape HTTP Cookie File\n"
                      "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t"
                          + kLater + "\tljsession\t" + m_server->issueSession()
                          + "\n"
                            "127.0.0.1\tFALSE\t/\tFALSE\tsoon\tbroken\tx\n"));
    const fixture::ToolRun r
        = fixture::runTerminalTool(plan(QStringList{"--cookies", file} + search()));
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY(r.out.contains("~locked_diary/302.html"));
    // startsWith() also fixes the order: the warning about the file comes before anything else the
    // run has to say.
    QVERIFY2(r.err.startsWith("tobrin-search: exported.txt line 3: the expiry is not a whole "
                              "number of seconds, skipped\n"),
             r.err.constData());
    QVERIFY2(
        r.err.contains("tobrin-search: merged 1 cookie: 1 for 127.0.0.1 from " + file.toUtf8()),
        r.err.constData());
    // The export holds ljsession but no cookie with the user's name, so the tool can only give the
    // number.
    QVERIFY(r.err.contains("tobrin-search: signed in as user number 17 at 127.0.0.1 until "));

    // Same name, domain and path: replaced, not doubled.
    QVERIFY(writeFile(file, "127.0.0.1\tFALSE\t/\tFALSE\t" + kLater + "\tljsession\tstale\n"));
    QCOMPARE(fixture::runTerminalTool(plan({"--service", m_server->baseUrl(), "--cookies", file}))
                 .exitCode,
             0);
    const CookieJar jar;
    QCOMPARE(summaries(jar.cookies()), QStringList{"127.0.0.1 / ljsession=stale " + kLater});
    // The replacement is a value the server did not issue, so the search no longer finds the
    // locked post.
    QCOMPARE(fixture::runTerminalTool(plan(search())).exitCode, 1);

    const fixture::ToolRun missing
        = fixture::runTerminalTool(plan({"--cookies", m_home->filePath("none.txt")}));
    QCOMPARE(missing.exitCode, 2);
    QVERIFY(missing.err.contains("does not exist"));
}

void TestSession::terminalCookiesFromFirefox()
{
    const QString root = m_home->path() + "/.mozilla/firefox";
    QVERIFY(writeFile(root + "/profiles.ini",
                      "[Profile0]\nName=default\nIsRelative=1\nPath=p.default\nDefault=1\n"));
    QDir().mkpath(root + "/p.default");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "ff");
        db.setDatabaseName(root + "/p.default/cookies.sqlite");
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Only the columns the import needs, unlike the fuller table in firefoxProfile(). The
        // insert below names no columns, so its values must follow this order.
        QVERIFY(q.exec("CREATE TABLE moz_cookies (name TEXT, value TEXT, host TEXT, path TEXT, "
                       "expiry INTEGER, isSecure INTEGER, isHttpOnly INTEGER)"));
        QVERIFY(q.exec("INSERT INTO moz_cookies VALUES ('ljsession', '"
                       + QString::fromLatin1(m_server->issueSession()) + "', '127.0.0.1', '/', "
                       + QString::fromLatin1(kLater) + ", 0, 1)"));
        db.close();
    }
    // The connection and the query ended with the block above, as removeDatabase() requires.
    QSqlDatabase::removeDatabase("ff");
    const fixture::ToolRun r
        = fixture::runTerminalTool(plan(QStringList{"--cookies-from", "firefox"} + search()));
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY(r.out.contains("~locked_diary/302.html"));
    QVERIFY(r.err.contains("merged 1 cookie: 1 for 127.0.0.1 from the default Firefox profile"));

    const fixture::ToolRun other = fixture::runTerminalTool(plan({"--cookies-from", "chrome"}));
    QCOMPARE(other.exitCode, 2);
}

void TestSession::passwordNeverAnArgument()
{
    // Each of the three is refused for its options alone: a password given as an argument,
    // --password-stdin without a sign-in, and signing in and out at once. The empty request log
    // below shows that they were turned down before the service was asked.
    for (const QStringList &args :
         {QStringList{"--sign-in", kUser, "--password", QString::fromLatin1(kPassword)},
          QStringList{"--password-stdin"}, QStringList{"--sign-in", kUser, "--sign-out"}}) {
        const fixture::ToolRun r = fixture::runTerminalTool(plan(args));
        QCOMPARE(r.exitCode, 2);
    }
    QCOMPARE(m_server->requestLog(), QStringList());
    // No terminal and no --password-stdin: asked for, never guessed.
    fixture::ToolPlan p = plan({"--service", m_server->baseUrl(), "--sign-in", kUser});
    // A new session has no controlling terminal, even if the tests are run from one. Without this
    // the tool could find the developer's terminal and wait there for a password.
    p.childSetup = [] { ::setsid(); }; // no controlling terminal
    const fixture::ToolRun r = fixture::runTerminalTool(p);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("--password-stdin"), r.err.constData());
}

// A journal whose month page leads off the service, by a link and by a
// redirect, to another site (the same server under the name "localhost")
// that sets a cookie of its own, and by a second link to a page there that
// clears cookies of its own named as the service's session cookies; whose
// own pages set an address host a domain cookie and flood the jar.
void addHostileJournal(fixture::JournalServer &server)
{
    const auto html = [](const QByteArray &body) {
        fixture::Route r;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        r.body = "<html><body>" + body + "</body></html>\n";
        return r;
    };
    QByteArray links = "<a href=\"{{journal-base}}elsewhere/linked.html\">a link</a>"
                       "<a href=\"{{base}}~leaky/go.html\">a redirect</a>"
                       "<a href=\"{{journal-base}}elsewhere/signout.html\">its sign-out</a>";
    for (int page = 1; page <= 5; ++page)
        links += "<a href=\"{{base}}~leaky/flood" + QByteArray::number(page) + ".html\">f</a>";
    fixture::Route month = html(links);
    month.headers.append(
        qMakePair(QByteArray("Set-Cookie"), QByteArray("own=1; Max-Age=86400; Path=/")));
    month.headers.append(qMakePair(QByteArray("Set-Cookie"),
                                   QByteArray("ipdomain=1; Domain=.0.0.1; Max-Age=86400; Path=/")));
    server.addRoute("/~leaky/2005/03/", month);
    fixture::Route linked = html("<p>another site</p>");
    linked.headers.append(
        qMakePair(QByteArray("Set-Cookie"), QByteArray("tracker=1; Max-Age=86400; Path=/")));
    server.addRoute("/elsewhere/linked.html", linked);
    fixture::Route signout = html("<p>signed out of another site</p>");
    for (const char *name : {"ljloggedin", "ljmastersession", "ljsession"})
        signout.headers.append(
            qMakePair(QByteArray("Set-Cookie"),
                      QByteArray(name) + "=; expires=Thu, 01 Jan 1970 00:00:05 GMT; Path=/"));
    server.addRoute("/elsewhere/signout.html", signout);
    fixture::Route go;
    go.status = 302;
    go.redirectTo = "{{journal-base}}elsewhere/landing.html";
    server.addRoute("/~leaky/go.html", go);
    server.addRoute("/elsewhere/landing.html", html("<p>landed</p>"));
    // 14 cookies of 4,000 bytes a page, each with its own path.
    for (int page = 1; page <= 5; ++page) {
        fixture::Route flood = html("<p>flood</p>");
        for (int i = 0; i < 14; ++i)
            flood.headers.append(
                qMakePair(QByteArray("Set-Cookie"),
                          "f" + QByteArray::number(page) + "x" + QByteArray::number(i) + "="
                              + QByteArray(3990, 'v') + "; Max-Age=86400; Path=/f"
                              + QByteArray::number(page) + "/" + QByteArray::number(i)));
        server.addRoute("/~leaky/flood" + QString::number(page) + ".html", flood);
    }
}

void TestSession::hostileCookiesEndToEnd_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // standard error holds it

    QTest::newRow("another site's cookie offered for import, then a link and a redirect to it")
        << "import" << 1
        << "tobrin-search: kept 1 cookie for 127.0.0.1; 1 of other sites was not taken\n";
    QTest::newRow("another site's cookie an earlier version took into the jar")
        << "legacy" << 1 << QString();
    QTest::newRow("another site's cookie set during the run") << "tracker" << 1 << QString();
    QTest::newRow("a domain cookie for an address host") << "ipdomain" << 1 << QString();
    QTest::newRow("another site clears cookies named as the session's")
        << "foreign sign-out" << 1 << QString();
    QTest::newRow("the jar flooded") << "flood" << 1 << QString();
    QTest::newRow("the jar is a named pipe")
        << "jar pipe" << 2 << "is a named pipe (FIFO), not a regular file; not read";
    QTest::newRow("the jar's folder is a link")
        << "folder link" << 2 << "is a symbolic link; nothing is kept through it";
    QTest::newRow("a sign-in into a jar that cannot be written")
        << "sign-in pipe" << 2 << "tobrin-search: the session cannot be kept: ";
    QTest::newRow("a named pipe in the cache, offline") << "cache pipe" << 2 << QString();
    QTest::newRow("a password over the limit, 10 MB on standard input")
        << "long password" << 2
        << "tobrin-search: --password-stdin: the password is longer than 1024 bytes; nothing "
           "was sent\n";
}

void TestSession::hostileCookiesEndToEnd()
{
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    addHostileJournal(*m_server);
    const QString jarPath = CookieJar::defaultPath();
    const QString jarFolder = QFileInfo(jarPath).absolutePath();
    const QString elsewhere = m_home->filePath("elsewhere");
    const QString imported = m_home->filePath("exported.txt");
    QVERIFY(writeFile(imported,
                      "localhost\tFALSE\t/\tFALSE\t" + kLater
                          + "\tbank\tsecret\n"
                            "127.0.0.1\tFALSE\t/\tFALSE\t"
                          + kLater + "\tljuniq\tmine\n"));
    if (fault == "legacy")
        QVERIFY(writeFile(jarPath, readAll(imported)));
    if (fault == "jar pipe" || fault == "sign-in pipe") {
        QVERIFY(QDir().mkpath(jarFolder));
        QCOMPARE(::mkfifo(QFile::encodeName(jarPath).constData(), 0600), 0);
    }
    if (fault == "folder link") {
        QVERIFY(QDir().mkpath(elsewhere) && QDir().mkpath(QFileInfo(jarFolder).absolutePath()));
        QVERIFY(::chmod(QFile::encodeName(elsewhere).constData(), 0755) == 0);
        QVERIFY(QFile::link(elsewhere, jarFolder));
    }

    QStringList args{"--service", m_server->baseUrl()};
    QByteArray input;
    const auto sessionCookies = [&] {
        QStringList names;
        for (const QNetworkCookie &c : CookieJar(jarPath).cookies())
            if (c.name().startsWith("lj"))
                names.append(c.domain() + " " + c.name());
        names.sort();
        return names;
    };
    QStringList signedIn;
    if (fault == "foreign sign-out") {
        QCOMPARE(fixture::runTerminalTool(plan({"--service", m_server->baseUrl(), "--sign-in",
                                                kUser, "--password-stdin"},
                                               kPassword + "\n"))
                     .exitCode,
                 0);
        signedIn = sessionCookies();
        QVERIFY(!signedIn.isEmpty());
    }
    if (fault == "sign-in pipe" || fault == "long password") {
        args << "--sign-in" << kUser << "--password-stdin";
        input = fault == "long password" ? QByteArray(10 * 1024 * 1024, 'p') + "\n"
                                         : kPassword + "\n";
    } else if (fault == "import" || fault == "jar pipe" || fault == "folder link") {
        args << "--cookies" << imported;
    }
    if (exitCode != 2 || fault == "cache pipe")
        args << "leaky"
             << "2005"
             << "3"
             << "3"
             << "kingfisher";
    if (fault == "cache pipe") {
        // Every page the run loaded is kept; each entry then made a pipe.
        QCOMPARE(fixture::runTerminalTool(plan(args)).exitCode, 1);
        const QString entries = m_home->cacheDir() + "/tobrin/pages/entries";
        const QStringList names = QDir(entries).entryList({"*.page"}, QDir::Files);
        QVERIFY(!names.isEmpty());
        for (const QString &name : names) {
            const QByteArray path = QFile::encodeName(entries + "/" + name);
            QVERIFY(::unlink(path.constData()) == 0 && ::mkfifo(path.constData(), 0600) == 0);
        }
        QCOMPARE(fixture::runTerminalTool(plan({"--offline"})).exitCode, 0);
        args.prepend("--regex"); // the pattern run searches offline
    }
    fixture::ToolPlan p = plan(args, input);
    p.timeoutMs = 60000;
    const fixture::ToolRun r = fixture::runTerminalTool(p);
    QVERIFY2(r.finished, r.err.constData()); // never waits on a pipe
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    if (!said.isEmpty())
        QVERIFY2(r.err.contains(said.toUtf8()), r.err.constData());
    const QByteArray jar = QFileInfo(jarPath).isFile() ? readAll(jarPath) : QByteArray();

    if (fault == "import" || fault == "legacy") {
        // Nothing of the other site's went to it, by link or by redirect.
        QVERIFY(m_server->requestCount("/elsewhere/linked.html") == 1);
        QVERIFY(m_server->requestCount("/elsewhere/landing.html") == 1);
        for (const QString &path :
             {QStringLiteral("/elsewhere/linked.html"), QStringLiteral("/elsewhere/landing.html")})
            for (const auto &[name, value] : m_server->lastRequestHeaders(path))
                QVERIFY2(!value.contains("secret"), qPrintable(path + ": " + value));
        // Left alone in the file if it was there: another program may be
        // running for that site.
        QCOMPARE(jar.contains("bank"), fault == "legacy");
    } else if (fault == "tracker") {
        QVERIFY(m_server->requestCount("/elsewhere/linked.html") == 1);
        QVERIFY2(jar.contains("\town\t1\n"), jar.left(2000).constData());
        QVERIFY(!jar.contains("tracker"));
    } else if (fault == "foreign sign-out") {
        QCOMPARE(m_server->requestCount("/elsewhere/signout.html"), 1);
        QVERIFY2(!r.err.contains("accepts the session"), r.err.constData());
        QCOMPARE(sessionCookies(), signedIn);
    } else if (fault == "ipdomain") {
        QVERIFY2(jar.contains("\town\t1\n"), jar.left(2000).constData());
        QVERIFY(!jar.contains("ipdomain"));
    } else if (fault == "flood") {
        QVERIFY2(CookieJar(jarPath).cookies().size() <= CookieJar::kMaxPerDomain,
                 QByteArray::number(CookieJar(jarPath).cookies().size()).constData());
        // The next run reads it back, and keeps to the bound.
        const fixture::ToolRun next = fixture::runTerminalTool(plan(args));
        QCOMPARE(next.exitCode, 1);
        QVERIFY2(!next.err.contains("cookies.txt"), next.err.constData());
    } else if (fault == "jar pipe" || fault == "sign-in pipe") {
        QVERIFY(!QFileInfo(jarPath).isFile()); // still the pipe, left alone
        QVERIFY(!r.err.contains("merged"));
    } else if (fault == "folder link") {
        QVERIFY(QFileInfo(jarFolder).isSymLink());
        QCOMPARE(fileMode(elsewhere), 0755); // the link's target never changed
        QVERIFY(QDir(elsewhere).isEmpty());
        QVERIFY(!r.err.contains("merged"));
    } else if (fault == "cache pipe") {
        QVERIFY2(r.out.contains("not in the offline cache (") && r.out.contains("named pipe"),
                 (r.out + r.err).constData());
    } else if (fault == "long password") {
        QCOMPARE(m_server->requestLog(), QStringList());
    }
}

// Whatever ends or stops the program at the password prompt, the terminal
// is left with its echo on.
void TestSession::promptSignalRestoresEcho_data()
{
    QTest::addColumn<int>("signo");
    QTest::newRow("Ctrl+\\ (SIGQUIT)") << int(SIGQUIT);
    QTest::newRow("Ctrl+C (SIGINT)") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("the terminal closed (SIGHUP)") << int(SIGHUP);
}

// The tool gets a pseudo-terminal as its own terminal, with the test at the other end. The order
// matters: wait for the prompt, wait until the echo is off, send the signal, then look at the echo
// again.
void TestSession::promptSignalRestoresEcho()
{
    QFETCH(int, signo);
    int master = -1;
    int slave = -1;
    // The tool reads and writes on the slave side, and the test sees on the master side what a
    // user would see. The master is then set not to block, so a read with nothing to show returns
    // at once.
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // Asks through the slave descriptor the test keeps open, so the setting can still be read
    // after the tool has ended.
    const auto echoOn = [slave] {
        struct termios t { };
        return ::tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) != 0;
    };
    QVERIFY(echoOn());
    QByteArray shown;
    // Until the terminal shows the prompt.
    const auto waitForPrompt = [&] {
        // Gives up after 2,000 empty reads of 10 ms, about 20 seconds. The text is collected
        // across reads, since the prompt may arrive in pieces.
        for (int i = 0; i < 2000 && !shown.contains("Password for"); ++i) {
            char buf[512];
            const ssize_t got = ::read(master, buf, sizeof buf);
            if (got > 0)
                shown.append(buf, got);
            else
                QThread::msleep(10);
        }
        return shown.contains("Password for");
    };

    QProcess tool;
    QProcessEnvironment env = m_home->environment();
    env.insert("HOME", m_home->path());
    tool.setProcessEnvironment(env);
    tool.setWorkingDirectory(m_home->workDir());
    // The pseudo-terminal is the tool's own terminal, as in a shell.
    tool.setChildProcessModifier([slave] {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        // The calls above need their order: only the leader of a session without a terminal can
        // take one, and setsid() makes the child that leader. The core limit of 0 is for SIGQUIT,
        // whose default action would otherwise leave a core file in the work folder.
        const struct rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
    });
    // Without --password-stdin the tool has to prompt. Its standard input is a pipe from QProcess,
    // so the prompt goes through the controlling terminal set up above.
    tool.start(fixture::terminalProgram(), {"--service", m_server->baseUrl(), "--sign-in", kUser});
    QVERIFY(tool.waitForStarted());
    QVERIFY2(waitForPrompt(), shown.constData());
    // The prompt and the switching off of the echo need not be seen at the same moment, so this
    // polls. A signal sent while the echo was still on would prove nothing about restoring it.
    QTRY_VERIFY(!echoOn());
    ::kill(pid_t(tool.processId()), signo);
    QVERIFY(tool.waitForFinished(20000));
    // QProcess reports CrashExit when a signal ended the program. A tool that caught the signal
    // and left through exit() would restore the echo but hide from its parent how it ended.
    QCOMPARE(tool.exitStatus(), QProcess::CrashExit); // ended by the signal, as by default
    QVERIFY(echoOn());
    QCOMPARE(m_server->requestLog(), QStringList());
    ::close(master);
    ::close(slave);
}

// Runs the tests with a QCoreApplication, which is enough for QProcess and the server's event loop
// and needs no display.
QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
