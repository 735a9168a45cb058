// The embedded browser against the fixture journal server: real sockets, real
// HTTP, the real disk cache in a temporary folder.
#include "journal/isolatedhome.h"
#include "journal/journalserver.h"
#include "platform/desktopopener.h"
#include "platform/eventwait.h"
#include "platform/settingsstore.h"
#include "web/connectionbytes.h"
#include "web/cookiejar.h"
#include "web/embeddedbrowser.h"
#include "web/networkpacer.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <any>
#include <atomic>
#include <memory>

#include <arpa/inet.h>
#include <cerrno>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tobrin;

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Makes a route with just a Content-Type header and a body, leaving status, delays and sizes at
// the fixture's defaults. Tests change the copy before handing it to addRoute. The server fills in
// {{base}} within a body, so a page can name the server's address before the port is known.
fixture::Route htmlRoute(const QByteArray &body,
                         const QByteArray &type = "text/html; charset=utf-8")
{
    fixture::Route r;
    r.headers = {{"Content-Type", type}};
    r.body = body;
    return r;
}

// The target may be a path, a {{base}} address or another scheme altogether, so one helper serves
// both the chains that must be followed and the ones that must be refused.
fixture::Route redirectRoute(const QByteArray &to, int status = 302)
{
    fixture::Route r;
    r.status = status;
    r.redirectTo = to;
    return r;
}

// Matches names without regard to case, as HTTP does, and gives the first match. A missing header
// gives an empty array, the same as a header with no value, so a contains() check on the result
// fails for both.
QByteArray headerValue(const Headers &headers, const QByteArray &name)
{
    for (const auto &[n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

// Keeps document order and duplicates, so comparing the result with a list checks the order and
// number of links as well as their addresses.
QStringList hrefs(const PageDocument &doc)
{
    QStringList out;
    for (const PageLink &l : doc.links)
        out.append(l.href);
    return out;
}

// Navigates and turns the event loop until the browser is no longer busy, as
// the runs do. False when it stayed busy for timeoutMs.
bool load(Browser &browser, const LoadRequest &request, int timeoutMs = 30000)
{
    browser.Navigate(request);
    if (!browser.Busy())
        return false; // Busy must already be true when Navigate returns
    QElapsedTimer clock;
    clock.start();
    while (browser.Busy() && clock.elapsed() < timeoutMs)
        waitWithEvents(5);
    return !browser.Busy();
}

bool load(Browser &browser, const QString &address, int timeoutMs = 30000)
{
    return load(browser, LoadRequest(address), timeoutMs);
}

// A load that reads the posts of ahead before they are asked for.
LoadRequest readingAhead(const QString &address, const std::shared_ptr<const VisitsAhead> &ahead,
                         const QList<QUrl> &redirectHosts = {})
{
    LoadRequest request(address);
    request.redirectHosts = redirectHosts;
    request.ahead = ahead;
    return request;
}

std::shared_ptr<const VisitsAhead> visits(const QStringList &addresses, bool reuse = true)
{
    return std::make_shared<const VisitsAhead>(VisitsAhead{addresses, reuse});
}

} // namespace

class TestBrowser : public QObject {
    Q_OBJECT

private:
    // Declared before the server, so it is constructed first and destroyed last: the temporary
    // folder is still there while the server shuts down.
    fixture::IsolatedHome m_home;
    fixture::JournalServer m_server;
    // Ends with a slash. Addresses are therefore built from paths without a leading one, as in
    // url("busy.html"), while the matching route is "/busy.html"; code that starts from a route
    // path drops its slash with mid(1).
    QString m_base;

    // The store lives just for this call and the browser outlives it. Settings such as offline
    // mode must be written before this is called, which is the order the offline tests keep.
    std::unique_ptr<Browser> newBrowser()
    {
        SettingsStore store;
        return createEmbeddedBrowser(store);
    }
    // Writes through a store of its own, for browsers created afterwards. A failed QVERIFY in here
    // returns from this helper alone: the test is marked as failed but its remaining lines still
    // run.
    void setOffline(bool on)
    {
        SettingsStore store;
        QVERIFY(
            store.RegWrite(SettingsStore::kOfflineValue, on ? 1 : 0, QStringLiteral("REG_DWORD")));
    }
    QString url(const QString &path) const { return m_base + path; }

private Q_SLOTS:
    // Qt Test runs initTestCase once before the tests and cleanup after each test function, once
    // per data row. A slot named with _data fills the table for the test of the same name.
    void initTestCase();
    void cleanup();

    void navigateIsBusyAtOnce();
    void loadEndedCalledOnce_data();
    void loadEndedCalledOnce();
    void redirectChainResolvesLinksAgainstFinalAddress();
    void redirectFailures_data();
    void redirectFailures();
    void encodings_data();
    void encodings();
    void baseHrefWins();
    void linksInDocumentOrderWithArea();
    void nonWebLinksListedButNotLoaded_data();
    void nonWebLinksListedButNotLoaded();
    void errorAnswerIsFailedLoad_data();
    void errorAnswerIsFailedLoad();
    void errorAnswerKeepsItsStatusTitleAndText_data();
    void errorAnswerKeepsItsStatusTitleAndText();
    void refusalsWaitedForOnce_data();
    void refusalsWaitedForOnce();
    void serviceRefusingThisProgram();
    void quitDuringRefusalWait();
    void refusedConnection();
    void cutConnection();
    void imageAbortedAtHeaders();
    void untypedBodiesSniffed_data();
    void untypedBodiesSniffed();
    void pageOverSizeCap_data();
    void pageOverSizeCap();
    void compressedPagesDecoded();
    void tricklingPageStaysBusy();
    void inactivityTimeout_data();
    void inactivityTimeout();
    void answerDeadlineEndsATrickle();
    void offlineServesCachedChain();
    void offlineDoesNotReadErrorPagesOrFailures();
    void userAgentSent();
    void requestStartsPaced();
    void cookiesKeptForProgramLife();
    void cyrillicJournalEndToEnd();
    void quitMidLoad();
    void destroyAtAnyMoment();
    void cutConnectionFailsItsNextRead();
    void visibleHandsAddressToDesktop();
    void adultNoticeFormSentOnce_data();
    void adultNoticeFormSentOnce();
    void reuseTakesKeptPagesWithoutRequest();
    void reuseKeepsToRedirectHosts();
    void reuseEndsWithQuitOrANewList();
    void testRunsWhereThePageIsBuilt();
    void noticeBehindTheSessionStepConfirmed_data();
    void noticeBehindTheSessionStepConfirmed();
    void testOfAPageGivenUpIsToldToEnd();
};

// The order matters. The temporary home is entered before a settings store or browser exists, so
// none of them touches the user's own files, and the base address is taken after start(), when the
// server has its port. A failure here makes Qt Test skip the tests.
void TestBrowser::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_home.enter();

    QString error;
    QVERIFY2(
        m_server.loadDirectory(fixture::fixtureDir() + QStringLiteral("/vantor_quill"), &error),
        qPrintable(error));
    QVERIFY2(m_server.loadDirectory(fixture::fixtureDir() + QStringLiteral("/browser"), &error),
             qPrintable(error));
    QVERIFY(m_server.start());
    m_base = m_server.baseUrl();
}

// Runs after a failed test as well, so an early return cannot leave the next test offline. The
// desktop hook refers to a local variable of the test that set it, so it has to be gone before
// another test navigates.
void TestBrowser::cleanup()
{
    setOffline(false);
    setDesktopOpenHook({});
}

// Does without load(), so that each state can be checked by itself: idle when new, busy as soon as
// Navigate returns, and idle again with a document once the event loop has run.
void TestBrowser::navigateIsBusyAtOnce()
{
    m_server.addRoute(QStringLiteral("/busy.html"), htmlRoute("<p>ready</p>"));
    auto browser = newBrowser();
    QVERIFY(browser);
    QVERIFY(!browser->Busy());
    QVERIFY(!browser->Offline());
    browser->Navigate(url(QStringLiteral("busy.html")));
    QVERIFY(browser->Busy());
    // The QTRY macros turn the event loop while they poll, which the load needs in order to
    // progress. A plain QVERIFY here would look just once, while the browser is still busy.
    QTRY_VERIFY_WITH_TIMEOUT(!browser->Busy(), 20000);
    QVERIFY2(browser->Document().loaded(), qPrintable(browser->Document().failure));
    QCOMPARE(browser->Document().body.innerText, QStringLiteral("ready"));
}

// The rows take different ways to the end of a load: a built page, a followed chain, an error
// answer, and an address refused before anything is sent. The callback has to come exactly once on
// each.
void TestBrowser::loadEndedCalledOnce_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("a page, built on the worker") << "ended/page.html" << true;
    QTest::newRow("after two redirects") << "ended/hop1" << true;
    QTest::newRow("an error answer") << "ended/missing.html" << false;
    QTest::newRow("an address that is never loaded") << "file:///etc/passwd" << false;
}

void TestBrowser::loadEndedCalledOnce()
{
    QFETCH(QString, path);
    QFETCH(bool, loaded);
    m_server.addRoute(QStringLiteral("/ended/page.html"), htmlRoute("<p>ended</p>"));
    m_server.addRoute(QStringLiteral("/ended/hop1"), redirectRoute("/ended/hop2"));
    m_server.addRoute(QStringLiteral("/ended/hop2"), redirectRoute("/ended/page.html", 301));
    auto browser = newBrowser();
    int calls = 0;
    bool busyWhenCalled = true;
    bool loadedWhenCalled = !loaded;
    QEventLoop loop;
    browser->setObserver({[&] {
                              ++calls;
                              busyWhenCalled = browser->Busy();
                              loadedWhenCalled = browser->Document().loaded();
                              loop.quit();
                          },
                          {}});
    browser->Navigate(path.contains(QLatin1Char(':')) ? path : url(path));
    QVERIFY(browser->Busy());
    QCOMPARE(calls, 0); // never from within Navigate
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(calls, 1);
    QVERIFY(!busyWhenCalled);
    QCOMPARE(loadedWhenCalled, loaded);
    waitWithEvents(200);
    QCOMPARE(calls, 1);
    if (loaded)
        QCOMPARE(browser->Document().body.innerText, QStringLiteral("ended"));
}

// Two redirects, one to a path with a query and one to an absolute address, lead to a page in a
// deeper folder. Its relative links show which address they are resolved against.
void TestBrowser::redirectChainResolvesLinksAgainstFinalAddress()
{
    m_server.addRoute(QStringLiteral("/r/start"), redirectRoute("/r/middle?x=1"));
    m_server.addRoute(QStringLiteral("/r/middle"), redirectRoute("{{base}}r/deep/final.html", 301));
    m_server.addRoute(
        QStringLiteral("/r/deep/final.html"),
        htmlRoute("<a href=\"a.html\">1</a><a href=\"../up.html\">2</a>"
                  "<a href=\"/root.html\">3</a><a href=\"?q=1\">4</a><a href=\"#frag\">5</a>"));
    m_server.clearRequestLog();
    auto browser = newBrowser();
    QVERIFY(load(*browser, url(QStringLiteral("r/start"))));
    QVERIFY2(browser->Document().loaded(), qPrintable(browser->Document().failure));
    // Each hop is asked for once and in order. The log keeps the query, while the route for
    // /r/middle is found without it.
    QCOMPARE(m_server.requestLog(),
             (QStringList{"/r/start", "/r/middle?x=1", "/r/deep/final.html"}));
    // From r/deep/final.html, "a.html" stays in r/deep/, "../up.html" climbs to r/, "/root.html"
    // starts at the host, and "?q=1" and "#frag" keep the page's own path. Resolving against
    // r/start would give r/a.html for the first.
    QCOMPARE(hrefs(browser->Document()),
             (QStringList{url("r/deep/a.html"), url("r/up.html"), url("root.html"),
                          url("r/deep/final.html?q=1"), url("r/deep/final.html#frag")}));
}

// With a limit of 3, the loop and the long chain both stop after four requests: three redirects
// are followed and the fourth is not. The reason differs because the loop comes back to addresses
// it has been to, while /hop/1 to /hop/4 are all different. A redirect to another scheme stops
// after its first request.
void TestBrowser::redirectFailures_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("fetched");
    QTest::newRow("loop") << "loop/a"
                          << "redirect loop"
                          << QStringList{"/loop/a", "/loop/b", "/loop/a", "/loop/b"};
    QTest::newRow("to mailto") << "redir/mail"
                               << "redirect to mailto:owner@example.org, which is not loaded"
                               << QStringList{"/redir/mail"};
    QTest::newRow("to file") << "redir/file"
                             << "redirect to file:///etc/passwd, which is not loaded"
                             << QStringList{"/redir/file"};
    QTest::newRow("too many") << "hop/1"
                              << "more than 3 redirects"
                              << QStringList{"/hop/1", "/hop/2", "/hop/3", "/hop/4"};
}

void TestBrowser::redirectFailures()
{
    QFETCH(QString, start);
    QFETCH(QString, reason);
    QFETCH(QStringList, fetched);
    m_server.addRoute(QStringLiteral("/loop/a"), redirectRoute("/loop/b"));
    m_server.addRoute(QStringLiteral("/loop/b"), redirectRoute("{{base}}loop/a"));
    m_server.addRoute(QStringLiteral("/redir/mail"), redirectRoute("mailto:owner@example.org"));
    m_server.addRoute(QStringLiteral("/redir/file"), redirectRoute("file:///etc/passwd"));
    // Five redirects lead to a real page at /hop/6, so the chain has an end. It is the limit of 3
    // and not a missing page that makes this load fail.
    for (int i = 1; i <= 5; ++i)
        m_server.addRoute(QStringLiteral("/hop/%1").arg(i),
                          redirectRoute("/hop/" + QByteArray::number(i + 1)));
    m_server.addRoute(QStringLiteral("/hop/6"), htmlRoute("<p>end of the hops</p>"));

    // The redirect limit is an option of the concrete class, so the browser is constructed
    // directly here and not through newBrowser(). The store is declared before it and therefore
    // outlives it.
    SettingsStore store;
    EmbeddedBrowser::Options options;
    options.maxRedirects = 3;
    EmbeddedBrowser browser(store, options);
    m_server.clearRequestLog();
    QVERIFY(load(browser, url(start)));
    QCOMPARE(browser.Document().failure, reason);
    // A failed load must not leave links or text of an earlier hop behind, since a caller walking
    // the document would take them for the page's own.
    QVERIFY(browser.Document().links.isEmpty());
    QVERIFY(browser.Document().body.innerText.isEmpty());
    QCOMPARE(m_server.requestLog(), fetched);
}

// The rows set the sources of an encoding against each other. A byte order mark wins over the HTTP
// charset, the HTTP charset wins over the meta tag, and the meta tag counts when HTTP gives none.
void TestBrowser::encodings_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("windows-1251 by HTTP charset")
        << "~vantor_quill/1377.html"
        << QStringLiteral("Снег шёл всю ночь, и к утру двор превратился в белое поле.");
    QTest::newRow("windows-1251 by meta only")
        << "~vantor_quill/2730.html" << QStringLiteral("«какой-то Интел, говорят, хороший»");
    QTest::newRow("utf-8") << "~vantor_quill/2190.html"
                           << QStringLiteral("Пахнет мокрой землёй и дымом.");
    QTest::newRow("utf-8 BOM over a wrong charset")
        << "enc/bom.html" << QStringLiteral("Привет, ёжик");
    QTest::newRow("windows-1251 by HTTP over a wrong meta")
        << "enc/http-wins.html" << QStringLiteral("Привет");
}

void TestBrowser::encodings()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The bytes are UTF-8 with a byte order mark while the header claims windows-1251. A decoder
    // that believed the header would turn each two-byte Cyrillic letter into two wrong characters.
    m_server.addRoute(QStringLiteral("/enc/bom.html"),
                      htmlRoute("\xEF\xBB\xBF<html><body><p>"
                                    + QStringLiteral("Привет, ёжик").toUtf8()
                                    + "</p></body></html>",
                                "text/html; charset=windows-1251"));
    QStringEncoder to1251("windows-1251");
    // The reverse conflict: the bytes really are windows-1251, as the header says, and the meta
    // tag wrongly claims UTF-8.
    m_server.addRoute(QStringLiteral("/enc/http-wins.html"),
                      htmlRoute("<html><head><meta charset=\"utf-8\"></head><body><p>"
                                    + QByteArray(to1251(QStringLiteral("Привет")))
                                    + "</p></body></html>",
                                "text/html; charset=windows-1251"));
    auto browser = newBrowser();
    QVERIFY(load(*browser, url(path)));
    QVERIFY2(browser->Document().loaded(), qPrintable(browser->Document().failure));
    const QString text = browser->Document().body.innerText;
    QVERIFY2(text.contains(expected),
             qPrintable(QStringLiteral("text:\n%1\nexpected in it:\n%2").arg(text, expected)));
    // U+FFFD is what a decoder puts in place of bytes it cannot read. Its absence from the whole
    // text shows that nothing around the expected sentence was damaged either.
    QVERIFY(!text.contains(QChar(0xFFFD)));
}

// Three kinds of link meet a base in another folder: "one.html" takes the base's folder,
// "/two.html" just its host, and an absolute address is left alone.
void TestBrowser::baseHrefWins()
{
    m_server.addRoute(QStringLiteral("/b/page.html"),
                      htmlRoute("<html><head><base href=\"{{base}}elsewhere/dir/\"></head>"
                                "<body><a href=\"one.html\">1</a><a href=\"/two.html\">2</a>"
                                "<a href=\"http://example.org/abs\">3</a></body></html>"));
    auto browser = newBrowser();
    QVERIFY(load(*browser, url(QStringLiteral("b/page.html"))));
    QCOMPARE(
        hrefs(browser->Document()),
        (QStringList{url("elsewhere/dir/one.html"), url("two.html"), "http://example.org/abs"}));
}

// Anchors and image map areas are listed together in document order. An anchor without href and an
// area with nohref are left out, an area outside a map still counts, and an empty href is a link
// to the page itself.
void TestBrowser::linksInDocumentOrderWithArea()
{
    m_server.addRoute(
        QStringLiteral("/order.html"),
        htmlRoute("<body><a href=\"1.html\">one</a><a name=\"no-href\">x</a>"
                  "<map name=\"m\"><area href=\"2.html\" shape=\"rect\" coords=\"0,0,1,1\">"
                  "<area nohref></map><p><a href=\"3.html\"><b>three</b></a></p>"
                  "<div><area href=\"4.html\"></div><a href=\"\">self</a></body>"));
    auto browser = newBrowser();
    QVERIFY(load(*browser, url(QStringLiteral("order.html"))));
    QCOMPARE(hrefs(browser->Document()),
             (QStringList{url("1.html"), url("2.html"), url("3.html"), url("4.html"),
                          url("order.html")}));
}

// The first rows name a scheme that is not loaded. The last three are not complete web addresses:
// a relative path, an empty string, and http without a host, which is reported as "not a web
// address" although its scheme is right.
void TestBrowser::nonWebLinksListedButNotLoaded_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");
    QTest::newRow("mailto") << "mailto:vantor@example.org"
                            << "address scheme mailto: is not loaded";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "address scheme javascript: is not loaded";
    QTest::newRow("file") << "file:///etc/passwd"
                          << "address scheme file: is not loaded";
    QTest::newRow("data") << "data:text/html,<p>hi</p>"
                          << "address scheme data: is not loaded";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x"
                         << "address scheme ftp: is not loaded";
    QTest::newRow("about") << "about:blank"
                           << "address scheme about: is not loaded";
    QTest::newRow("relative") << "~vantor_quill/1021.html"
                              << "not a web address: ~vantor_quill/1021.html";
    QTest::newRow("empty") << ""
                           << "not a web address: ";
    QTest::newRow("no host") << "http:///path"
                             << "not a web address: http:///path";
}

// Each address is tried twice, first as a link on a page, where it must be listed, and then as the
// address to load, where it must fail without a request.
void TestBrowser::nonWebLinksListedButNotLoaded()
{
    QFETCH(QString, address);
    QFETCH(QString, reason);
    // The data: address contains angle brackets, so it is escaped to stay inside the attribute.
    // Unescaped, its markup would be at the parser's mercy and the page might not hold exactly one
    // link.
    m_server.addRoute(QStringLiteral("/schemes.html"),
                      htmlRoute("<a href=\"" + address.toHtmlEscaped().toUtf8() + "\">x</a>"));
    auto browser = newBrowser();
    QVERIFY(load(*browser, url(QStringLiteral("schemes.html"))));
    QVERIFY(browser->Document().loaded());
    // Listed like any link (the document may normalise how it is written).
    QCOMPARE(browser->Document().links.size(), 1);
    // Just the scheme is compared, since the rest may be rewritten. The relative and the empty
    // address have no colon and skip this check.
    if (address.contains(QLatin1Char(':')))
        QVERIFY(browser->Document().links[0].href.startsWith(address.section(QLatin1Char(':'), 0, 0)
                                                             + QLatin1Char(':')));

    m_server.clearRequestLog();
    // load() also demands that the browser is busy when Navigate returns, so an address refused at
    // once still reports its failure through the event loop, as a real load does.
    QVERIFY(load(*browser, address));
    QCOMPARE(browser->Document().failure, reason);
    QVERIFY(browser->Document().links.isEmpty());
    QVERIFY(browser->Document().body.innerText.isEmpty());
    QVERIFY2(m_server.requestLog().isEmpty(), qPrintable(m_server.requestLog().join(' ')));
}

// A reason is the status code and its phrase, then the page's title in brackets when that adds
// something. "410 Gone" as a title only repeats the status and is dropped, while "Error 451" on a
// 404 is kept.
void TestBrowser::errorAnswerIsFailedLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("404 of the server, title says only the status")
        << "no/such/page.html"
        << "the server answered 404 Not Found";
    QTest::newRow("500 without a title") << "err/500.html"
                                         << "the server answered 500 Internal Server Error";
    QTest::newRow("403 with a title")
        << "err/403.html"
        << "the server answered 403 Forbidden (This journal is private)";
    QTest::newRow("410") << "err/410.html"
                         << "the server answered 410 Gone";
    QTest::newRow("region block: a 404 whose title names the reason")
        << "err/region.html"
        << "the server answered 404 Not Found (Error 451)";
    // The title is tidied before it is shown: control characters go and runs of white space become
    // one space. It is then cut: "a b c d " is 8 characters, 91 x's make 99, and the ellipsis
    // makes 100, although the page sent 120 x's.
    QTest::newRow("title with control characters and a long tail")
        << "err/hostile.html"
        << "the server answered 400 Bad Request (a b c d " + QString(91, QLatin1Char('x'))
            + QChar(0x2026) + ")";
    QTest::newRow("error answer typed as an image") << "err/image.png"
                                                    << "the server answered 404 Not Found";
    QTest::newRow("unknown code: the server's own words")
        << "err/599.html"
        << "the server answered 599 Internal Server Error";
    QTest::newRow("redirect chain ending in an error")
        << "err/hop"
        << "the server answered 404 Not Found (Error 451)";
    // A 304 refers the client to a copy it holds. The request made no such offer, so there is no
    // page to show and the answer counts as a failure.
    QTest::newRow("304 to a request that was not conditional")
        << "err/304.html"
        << "the server answered 304 Not Modified, and no copy of the page is kept";
}

void TestBrowser::errorAnswerIsFailedLoad()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    const auto add = [this](const char *where, int status, const QByteArray &body,
                            const QByteArray &type = "text/html; charset=utf-8") {
        fixture::Route r = htmlRoute(body, type);
        r.status = status;
        m_server.addRoute(QLatin1String(where), r);
    };
    add("/err/500.html", 500,
        "<html><body><h1>Journal temporarily unavailable</h1><a href=\"/\">home</a></body></html>");
    add("/err/403.html", 403,
        "<title>This journal is private</title><p>This journal is private</p><a href=x>x</a>");
    add("/err/410.html", 410, "<title>410 Gone</title>gone");
    add("/err/region.html", 404,
        "<html><head><title>\n  Error   451 </title></head><body>"
        "<a href=\"/legal\">why</a></body></html>");
    add("/err/hostile.html", 400,
        "<title>a\x1b b\xe2\x80\xae c\n\td " + QByteArray(120, 'x') + "</title>");
    add("/err/image.png", 404, QByteArray("\x89PNG\r\n\x1A\n\0\0", 10), "image/png");
    add("/err/599.html", 599, "<p>odd</p>");
    add("/err/304.html", 304, "");
    m_server.addRoute(QStringLiteral("/err/hop"), redirectRoute("/err/region.html"));

    auto browser = newBrowser();
    QVERIFY(load(*browser, url(path)));
    QCOMPARE(browser->Document().failure, reason);
    QVERIFY(browser->Document().links.isEmpty());
    QVERIFY(browser->Document().body.innerText.isEmpty());
    QCOMPARE(browser->Result().serviceRefusal, QString());

    // The same browser goes on loading.
    QVERIFY(load(*browser, url(QStringLiteral("~vantor_quill/2005/04/"))));
    QVERIFY2(browser->Document().loaded(), qPrintable(browser->Document().failure));
}

void TestBrowser::errorAnswerKeepsItsStatusTitleAndText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text"); // how the kept text begins
    QTest::addColumn<qsizetype>("textSize");
    QTest::newRow("a gone journal's page")
        << QByteArray("<html><head><title>Purged Account</title></head><body><h1>Deleted</h1>"
                      "<p>This journal has been deleted and purged.</p></body></html>")
        << 410 << "Purged Account"
        << "Deleted\n\nThis journal has been deleted and purged." << qsizetype(50);
    QTest::newRow("a long page: the text bounded")
        << "<title>Not here</title><p>" + QByteArray(40000, 'w') + "</p>" << 404 << "Not here"
        << "www" << LoadResult::kErrorTextChars;
    QTest::newRow("a page that loads: its status, no error words")
        << QByteArray("<title>Fine</title><p>fine</p>") << 200 << QString() << QString()
        << qsizetype(0);
}

void TestBrowser::errorAnswerKeepsItsStatusTitleAndText()
{
    // What tells a journal that is gone from a page that is not there: the
    // status and the error page's own words come with the result.
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(qsizetype, textSize);
    fixture::Route r = htmlRoute(body);
    r.status = status;
    m_server.addRoute(QStringLiteral("/err/words.html"), r);
    auto browser = newBrowser();
    QVERIFY(load(*browser, url(QStringLiteral("err/words.html"))));
    const LoadResult &result = browser->Result();
    QCOMPARE(result.document.loaded(), status == 200);
    QCOMPARE(result.status, status);
    QCOMPARE(result.errorTitle, title);
    QVERIFY2(result.errorText.startsWith(text), qPrintable(result.errorText.left(200)));
    QCOMPARE(result.errorText.size(), textSize);
}

// A wait the server asks for is granted once and up to 120 s. The rows cover a count of seconds, a
// date, a second refusal after the wait, a wait that is too long, a missing header and one that
// cannot be read; the last three fail after a single request.
void TestBrowser::refusalsWaitedForOnce_data()
{
    QTest::addColumn<QByteArray>("retryAfter"); // "+N": an HTTP date N seconds from now
    QTest::addColumn<QList<int>>("statuses");   // the first answers; 200 after them
    QTest::addColumn<QString>("reason");        // empty: the page loads
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("minGapMs"); // between the first two requests
    QTest::newRow("429, 1 s") << QByteArray("1") << QList<int>{429} << QString() << 2 << 900;
    QTest::newRow("503, an HTTP date")
        << QByteArray("+2") << QList<int>{503} << QString() << 2 << 900;
    // A wait of 0 s is still a wait asked for, so the page is tried again at once. The second 429
    // ends the load even though it carries Retry-After again, which keeps a server from holding
    // the browser in a circle.
    QTest::newRow("429, 0 s, then again") << QByteArray("0") << QList<int>{429, 429}
                                          << "the server answered 429 Too Many Requests (Slow "
                                             "down; again after the wait it asked for)"
                                          << 2 << 0;
    QTest::newRow("429, longer than 120 s")
        << QByteArray("121") << QList<int>{429}
        << "the server answered 429 Too Many Requests (Slow down; asked to wait 121 s)" << 1 << 0;
    QTest::newRow("503 without Retry-After")
        << QByteArray() << QList<int>{503}
        << "the server answered 503 Service Unavailable (Slow down)" << 1 << 0;
    QTest::newRow("429 with a Retry-After that says nothing")
        << QByteArray("soon") << QList<int>{429}
        << "the server answered 429 Too Many Requests (Slow down)" << 1 << 0;
}

void TestBrowser::refusalsWaitedForOnce()
{
    QFETCH(QByteArray, retryAfter);
    QFETCH(QList<int>, statuses);
    QFETCH(QString, reason);
    QFETCH(int, requests);
    QFETCH(int, minGapMs);
    if (retryAfter.startsWith('+')) {
        // Whole seconds, as HTTP dates are: one more so the wait is >= N - 1.
        const QDateTime when
            = QDateTime::currentDateTimeUtc().addSecs(retryAfter.mid(1).toInt() + 1);
        retryAfter = QLocale::c()
                         .toString(when, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                         .toLatin1();
    }
    fixture::Route r = htmlRoute("<title>Slow down</title><p>the page</p>");
    r.firstStatuses = statuses;
    if (!retryAfter.isEmpty())
        r.headers.append({QByteArray("Retry-After"), retryAfter});
    const QString path = QStringLiteral("/refuse/%1.html").arg(QTest::currentDataTag());
    m_server.addRoute(QString::fromLatin1(QUrl::toPercentEncoding(path, "/")), r);
    m_server.clearRequestLog();

    auto browser = newBrowser();
    QVERIFY(load(*browser, m_base + QUrl::toPercentEncoding(path.mid(1), "/")));
    QCOMPARE(browser->Document().failure, reason);
    if (reason.isEmpty())
        QCOMPARE(browser->Document().body.innerText, QStringLiteral("the page"));
    QCOMPARE(m_server.requestLog().size(), requests);
    if (requests > 1)
        QVERIFY(m_server.requestTimes()[1] - m_server.requestTimes()[0] >= minGapMs);
    QCOMPARE(browser->Result().serviceRefusal,
             QString()); // one address is no refusal of the program
}

void TestBrowser::serviceRefusingThisProgram()
{
    fixture::Route blocked = htmlRoute("<title>You are hitting the site too quickly</title>");
    blocked.status = 412;
    m_server.addRoute(QStringLiteral("/block/412.html"), blocked);
    fixture::Route busy = htmlRoute("<p>busy</p>");
    busy.status = 429;
    for (const char *p : {"/block/a.html", "/block/b.html", "/block/c.html", "/block/d.html"})
        m_server.addRoute(QLatin1String(p), busy);

    {
        auto browser = newBrowser();
        QVERIFY(load(*browser, url(QStringLiteral("block/412.html"))));
        QCOMPARE(browser->Document().failure,
                 QStringLiteral("the server answered 412 Precondition Failed (You are hitting the "
                                "site too quickly)"));
        QCOMPARE(browser->Result().serviceRefusal, QStringLiteral("HTTP 412 Precondition Failed"));
        // Nothing more is asked of the service.
        m_server.clearRequestLog();
        QVERIFY(load(*browser, url(QStringLiteral("~vantor_quill/2005/04/"))));
        QCOMPARE(browser->Document().failure,
                 QStringLiteral("the journal service is refusing requests (HTTP 412 Precondition "
                                "Failed)"));
        QVERIFY(m_server.requestLog().isEmpty());
    }
    {
        // Two refusals, then an answer: the count starts again.
        auto browser = newBrowser();
        for (const char *p : {"block/a.html", "block/b.html", "~vantor_quill/2005/04/",
                              "block/c.html", "block/d.html"}) {
            QVERIFY(load(*browser, url(QLatin1String(p))));
            QCOMPARE(browser->Result().serviceRefusal, QString());
        }
        QVERIFY(load(*browser, url(QStringLiteral("block/a.html"))));
        QCOMPARE(browser->Result().serviceRefusal,
                 QStringLiteral("HTTP 429 Too Many Requests for 3 addresses in a row"));
    }
}

// The wait of 100 s is under the limit of 120 s, so the browser accepts it and is surely still
// waiting when Quit is called.
void TestBrowser::quitDuringRefusalWait()
{
    fixture::Route r = htmlRoute("<p>later</p>");
    r.firstStatuses = {429};
    r.headers.append({QByteArray("Retry-After"), QByteArray("100")});
    m_server.addRoute(QStringLiteral("/refuse/wait.html"), r);
    m_server.clearRequestLog();
    auto browser = newBrowser();
    browser->Navigate(url(QStringLiteral("refuse/wait.html")));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestLog().size(), 1, 20000);
    // The log shows that the request arrived, not that its answer was read. These 300 ms let the
    // 429 reach the browser, so that Quit meets the wait and not the request.
    waitWithEvents(300);
    QVERIFY(browser->Busy()); // waiting, still busy
    browser->Quit();
    QVERIFY(!browser->Busy());
    // Quitting must drop the waiting retry. A browser that sent it early on its way out would show
    // a second request here.
    waitWithEvents(300);
    QCOMPARE(m_server.requestLog().size(), 1);
}

// A port that was just in use and is now closed refuses at once on loopback, which a port number
// picked by hand could not promise.
void TestBrowser::refusedConnection()
{
    quint16 port = 0;
    {
        fixture::JournalServer gone;
        QVERIFY(gone.start());
        port = gone.port();
    } // stopped: the port now refuses
    auto browser = newBrowser();
    QVERIFY(load(*browser, QStringLiteral("http://127.0.0.1:%1/x.html").arg(port)));
    QCOMPARE(browser->Document().failure, QStringLiteral("connection refused by 127.0.0.1"));
    QVERIFY(browser->Document().links.isEmpty());
    QVERIFY(browser->Document().body.innerText.isEmpty());

    // The same browser goes on loading.
    QVERIFY(load(*browser, url(QStringLiteral("~vantor_quill/2005/04/"))));
    QVERIFY2(browser->Document().loaded(), qPrintable(browser->Document().failure));
}

// The body is 5007 bytes and the server hangs up after 100. The text that did arrive is not shown
// as a page, since a caller could not tell that the rest is missing.
void TestBrowser::cutConnection()
{
    fixture::Route cut = htmlRoute("<p>" + QByteArray(5000, 'x') + "</p>");
    cut.cutAfterBytes = 100;
    m_server.addRoute(QStringLiteral("/cut.html"), cut);
    auto browser = newBrowser();
    QVERIFY(load(*browser, url(QStringLiteral("cut.html"))));
    QCOMPARE(browser->Document().failure,
             QStringLiteral("connection closed by 127.0.0.1 before the page was complete"));
    QVERIFY(browser->Document().body.innerText.isEmpty());
}

void TestBrowser::imageAbortedAtHeaders()
{
    // Twice what can be in flight on loopback. A server that sent everything is then clearly apart
    // from one whose bytes merely filled the buffers before the connection was cut.
    const qint64 size = 2 * fixture::loopbackInFlightBytes();
    // The 16 given bytes are the start of the body and bodySize sets its full length. The length
    // of the literal is passed because it contains zero bytes.
    fixture::Route png = htmlRoute(QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "image/png");
    png.bodySize = size;
    m_server.addRoute(QStringLiteral("/img/big.png"), png);
    m_server.addRoute(QStringLiteral("/img/page.html"),
                      htmlRoute("<a href=\"big.png\"><img src=\"big.png\"></a>"));
    auto browser = newBrowser();
    QVERIFY(load(*browser, url(QStringLiteral("img/page.html"))));
    QCOMPARE(hrefs(browser->Document()), QStringList{url("img/big.png")});
    // The address is taken from the page's link list, as a caller walking the document would take
    // it. A full load of the image would be wasted, since its headers already rule it out.
    QVERIFY(load(*browser, browser->Document().links.value(0).href));
    QCOMPARE(browser->Document().failure, QStringLiteral("not a text page (image/png)"));
    // The transfer ended at the headers: at most what the socket buffers and
    // the network layer's read buffer held was ever sent. The given-up
    // connection is cut at once, so the server may not have sent a byte of
    // the body at all; it is given time to send what it still could.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(QStringLiteral("/img/big.png")), 1, 10000);
    waitWithEvents(500);
    const qint64 sent = m_server.bodyBytesSent(QStringLiteral("/img/big.png"));
    QVERIFY2(sent < fixture::loopbackInFlightBytes(),
             qPrintable(QStringLiteral("%1 of %2 bytes sent").arg(sent).arg(size)));
}

// Without a Content-Type the body itself decides. The binary rows differ in length, 13 bytes and
// 1600, so the decision is tested on a body that is tiny and on one that goes on for a while.
void TestBrowser::untypedBodiesSniffed_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text");
    QTest::newRow("html") << QByteArray("<html><body><p>untyped but text</p></body></html>")
                          << QString() << "untyped but text";
    QTest::newRow("short binary") << QByteArray("GIF89a\x01\0\x01\0\0\0\0", 13)
                                  << "not a text page (no type, binary content)" << QString();
    QTest::newRow("long binary") << QByteArray("\x89PNG\r\n\x1A\n", 8).repeated(200)
                                 << "not a text page (no type, binary content)" << QString();
}

void TestBrowser::untypedBodiesSniffed()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);
    QFETCH(QString, text);
    // Built by hand because htmlRoute would add a Content-Type, and the missing header is the
    // point of the test.
    fixture::Route r;
    r.body = body;
    m_server.addRoute(QStringLiteral("/untyped"), r);
    auto browser = newBrowser();
    QVERIFY(load(*browser, url(QStringLiteral("untyped"))));
    QCOMPARE(browser->Document().failure, failure);
    QCOMPARE(browser->Document().body.innerText, text);
}

// The cap is 16 * 1024 * 1024 = 16777216 bytes. A page of exactly that size loads and one byte
// more fails, so the limit itself is allowed.
void TestBrowser::pageOverSizeCap_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("deflate"); // the length on the wire says nothing of the decoded size
    QTest::addColumn<QString>("failure");
    constexpr qint64 cap = 16LL * 1024 * 1024;
    QTest::newRow("one byte over, declared") << cap + 1 << false << "larger than 16 MiB";
    QTest::newRow("at the cap") << cap << false << QString();
    QTest::newRow("over once decoded") << cap + 1024 << true << "larger than 16 MiB";
}

void TestBrowser::pageOverSizeCap()
{
    QFETCH(qint64, size);
    QFETCH(bool, deflate);
    QFETCH(QString, failure);
    // The short body is the beginning of what is sent, and bodySize makes the server carry on to
    // the full length. The test need not hold 16 MiB itself in these rows.
    fixture::Route big = htmlRoute("<p>filler text </p>\n", "text/html");
    big.bodySize = size;
    if (deflate) {
        // Text that compresses about as well as a journal page does, so that
        // only the decoded size, not the network layer's ratio check, stops it.
        static const char *const words[]
            = {"river",  "ice",   "bridge", "letter", "radio",  "snow",  "tver", "lamp",
               "market", "boots", "ferry",  "winter", "spring", "north", "bank", "town"};
        // The fixed seed gives the same text on each run, so how well it compresses does not
        // change from one run to the next.
        QRandomGenerator random(42);
        QByteArray text = "<p>filler text ";
        // A round adds at most 8 bytes: a word of up to six letters, one random letter and a
        // space. The last round can thus pass the size by 7, which the spare 16 cover without a
        // new allocation.
        text.reserve(size + 16);
        while (text.size() < size) {
            text += words[random.bounded(16)];
            text += char('a' + random.bounded(26));
            text += ' ';
        }
        // Cuts off what the last round added too much, so the decoded page is exactly the size the
        // row asks for, 1024 bytes over the cap.
        text.truncate(size);
        // qCompress puts four bytes of length before a zlib stream, and a zlib stream is what the
        // deflate coding means in HTTP. With the prefix left in, the decoder would fail and the
        // size check would never be reached.
        big.body = qCompress(text, 1).mid(4); // without Qt's length prefix
        // The compressed body is sent as it is. Stretching it to the decoded size would add bytes
        // after the end of the stream.
        big.bodySize = -1;
        big.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
    }
    m_server.addRoute(QStringLiteral("/big.html"), big);
    auto browser = newBrowser();
    QVERIFY(load(*browser, url(QStringLiteral("big.html")), 60000));
    QCOMPARE(browser->Document().failure, failure);
    if (failure.isEmpty())
        QVERIFY(browser->Document().body.innerText.startsWith(QStringLiteral("filler text")));
    else
        QVERIFY(browser->Document().body.innerText.isEmpty());
}

// Covers gzip from a fixture file, deflate built here, and data that expands too far. Links and
// text are checked after decoding, so the parser must have been given the decoded bytes.
void TestBrowser::compressedPagesDecoded()
{
    auto browser = newBrowser();
    QVERIFY(load(*browser, url(QStringLiteral("gz/page.html"))));
    QVERIFY2(browser->Document().loaded(), qPrintable(browser->Document().failure));
    QCOMPARE(browser->Document().body.innerText,
             QStringLiteral("Сжатая страница: gzip decoded\n\nnext"));
    QCOMPARE(hrefs(browser->Document()), QStringList{url("gz/next.html")});
    // A server may only compress for a client that offers to accept it, so the request has to name
    // gzip as well.
    const QByteArray accepted = headerValue(
        m_server.lastRequestHeaders(QStringLiteral("/gz/page.html")), "Accept-Encoding");
    QVERIFY2(accepted.contains("gzip"), accepted.constData());

    const QByteArray small = qCompress(QByteArray("<p>deflated</p>"), 9).mid(4);
    fixture::Route deflated = htmlRoute(small, "text/html");
    deflated.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
    m_server.addRoute(QStringLiteral("/gz/deflated.html"), deflated);
    QVERIFY(load(*browser, url(QStringLiteral("gz/deflated.html"))));
    QCOMPARE(browser->Document().failure, QString());
    QCOMPARE(browser->Document().body.innerText, QStringLiteral("deflated"));

    // A small body that inflates past the cap is stopped by its decoded size.
    const QByteArray zlib
        = qCompress(QByteArray(17 * 1024 * 1024, ' '), 9).mid(4); // without Qt's length prefix
    fixture::Route bomb = htmlRoute(zlib, "text/html");
    bomb.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
    m_server.addRoute(QStringLiteral("/gz/bomb.html"), bomb);
    QVERIFY(load(*browser, url(QStringLiteral("gz/bomb.html"))));
    // Two checks can stop this page, the browser's cap on decoded size and the network layer's own
    // limit on expansion. Which one comes first is not fixed, so either reason is accepted.
    QVERIFY2(
        browser->Document().failure.startsWith(QStringLiteral("larger than 16 MiB"))
            || browser->Document().failure
                == QStringLiteral("compressed data that could not be decoded or expands too far"),
        qPrintable(browser->Document().failure));
    QVERIFY(browser->Document().body.innerText.isEmpty());
}

void TestBrowser::tricklingPageStaysBusy()
{
    // The body is 33 bytes at 15 ms each, so it takes about half a second to arrive and a poll
    // each 5 ms sees many states in between.
    const QByteArray body = "<p>slowly, one byte at a time</p>";
    fixture::Route slow = htmlRoute(body);
    slow.trickleIntervalMs = 15;
    m_server.addRoute(QStringLiteral("/slow.html"), slow);
    auto browser = newBrowser();
    browser->Navigate(url(QStringLiteral("slow.html")));
    int pollsWhileSending = 0;
    QElapsedTimer clock;
    clock.start();
    while (browser->Busy() && clock.elapsed() < 30000) {
        waitWithEvents(5);
        const qint64 sent = m_server.bodyBytesSent(QStringLiteral("/slow.html"));
        // Just the time strictly between the first byte and the last is judged. Once all bytes are
        // sent the page may be complete, and then the browser is allowed to be idle.
        if (sent > 0 && sent < body.size()) {
            ++pollsWhileSending;
            QVERIFY2(browser->Busy(), "not busy while the page was still arriving");
        }
    }
    QVERIFY(!browser->Busy());
    // Without this the test could pass having never looked during the transfer, for instance if
    // the body had arrived in one piece.
    QVERIFY(pollsWhileSending > 0);
    QCOMPARE(browser->Document().body.innerText, QStringLiteral("slowly, one byte at a time"));
}

// 600000 ms is ten minutes, far beyond the timeout of 1 s. In the first row no answer comes; in
// the second the transfer stops between two bytes of the body.
void TestBrowser::inactivityTimeout_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("trickleMs");
    QTest::newRow("no answer") << 600000 << 0;
    QTest::newRow("stalls mid-body") << 0 << 600000;
}

void TestBrowser::inactivityTimeout()
{
    QFETCH(int, delayMs);
    QFETCH(int, trickleMs);
    fixture::Route stalled = htmlRoute("<p>never complete</p>");
    stalled.delayMs = delayMs;
    stalled.trickleIntervalMs = trickleMs;
    // The row's name gives each row its own path, with dashes for spaces so that it needs no
    // encoding.
    const QString path = QStringLiteral("/stalled/")
        + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    m_server.addRoute(path, stalled);
    SettingsStore store;
    EmbeddedBrowser::Options options;
    options.inactivityTimeoutMs = 1000;
    EmbeddedBrowser browser(store, options);
    QVERIFY(load(browser, m_base + path.mid(1)));
    QCOMPARE(browser.Document().failure, QStringLiteral("no data for 1 s"));
    QVERIFY(browser.Document().body.innerText.isEmpty());
    // A timeout ends the load at once. A second request would mean that the page was silently
    // tried again.
    QCOMPARE(m_server.requestCount(path), 1);
}

// A body that trickles a byte at a time never trips the inactivity timeout;
// the whole answer's deadline ends it, and the next page on the same server
// loads over a new connection.
void TestBrowser::answerDeadlineEndsATrickle()
{
    // 207 bytes at 50 ms each take more than 10 s. The gaps are far below the inactivity timeout
    // of 1 s, so the deadline of 2 s is the one limit that can end this load.
    fixture::Route trickle = htmlRoute("<p>" + QByteArray(200, 'x') + "</p>");
    trickle.trickleIntervalMs = 50;
    m_server.addRoute(QStringLiteral("/deadline/trickle"), trickle);
    m_server.addRoute(QStringLiteral("/deadline/next"), htmlRoute("<p>the next page</p>"));
    SettingsStore store;
    EmbeddedBrowser::Options options;
    options.inactivityTimeoutMs = 1000;
    options.answerDeadlineMs = 2000;
    EmbeddedBrowser browser(store, options);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(load(browser, url(QStringLiteral("deadline/trickle"))));
    QCOMPARE(browser.Document().failure, QStringLiteral("the answer took longer than 2 s"));
    QVERIFY(clock.elapsed() < 8000); // not the ten seconds the trickle would take
    QVERIFY(load(browser, url(QStringLiteral("deadline/next"))));
    QVERIFY2(browser.Document().loaded(), qPrintable(browser.Document().failure));
    QCOMPARE(browser.Document().body.innerText, QStringLiteral("the next page"));
}

// The headers forbid storing in the ways HTTP knows, and the redirect forbids it too. The page and
// the hop must be found offline all the same, because offline reading depends on what was visited
// before.
void TestBrowser::offlineServesCachedChain()
{
    fixture::Route page = htmlRoute(
        "<html><body><p>kept for later</p><a href=\"sibling.html\">s</a></body></html>");
    page.headers.append(
        qMakePair(QByteArray("Cache-Control"), QByteArray("no-store, no-cache, max-age=0")));
    page.headers.append(qMakePair(QByteArray("Pragma"), QByteArray("no-cache")));
    page.headers.append(
        qMakePair(QByteArray("Expires"), QByteArray("Thu, 01 Jan 1970 00:00:00 GMT")));
    m_server.addRoute(QStringLiteral("/off/page.html"), page);
    fixture::Route hop = redirectRoute("/off/page.html", 302);
    // Replaces the header list. The redirect itself has to be kept as well, since the offline load
    // starts from the address before it.
    hop.headers = {{"Cache-Control", "no-store"}};
    m_server.addRoute(QStringLiteral("/off/start"), hop);

    {
        // The online browser is gone before the offline one is created, so what the second one
        // reads comes from the disk cache and not from the first one's memory.
        auto online = newBrowser();
        QVERIFY(load(*online, url(QStringLiteral("off/start"))));
        QVERIFY2(online->Document().loaded(), qPrintable(online->Document().failure));
        QVERIFY(load(*online, url(QStringLiteral("~vantor_quill/1377.html"))));
        QVERIFY2(online->Document().loaded(), qPrintable(online->Document().failure));
    }

    // Written before newBrowser(), so the new browser starts offline. The log is cleared so that
    // the last check of this test covers the offline loads alone.
    setOffline(true);
    m_server.clearRequestLog();
    auto offline = newBrowser();
    QVERIFY(offline->Offline());
    QVERIFY(load(*offline, url(QStringLiteral("off/start"))));
    QVERIFY2(offline->Document().loaded(), qPrintable(offline->Document().failure));
    QCOMPARE(offline->Document().body.innerText, QStringLiteral("kept for later\n\ns"));
    QCOMPARE(hrefs(offline->Document()), QStringList{url("off/sibling.html")});
    // The page was kept under its address without a fragment. "#comments" names a place within the
    // page and must not make it look like another page.
    QVERIFY(load(*offline, url(QStringLiteral("~vantor_quill/1377.html#comments"))));
    QVERIFY2(offline->Document().body.innerText.contains(QStringLiteral("процессорах Intel")),
             qPrintable(offline->Document().body.innerText));

    QVERIFY(load(*offline, url(QStringLiteral("off/never-loaded.html"))));
    QCOMPARE(offline->Document().failure, QStringLiteral("not in the offline cache"));
    QVERIFY(offline->Document().links.isEmpty());
    QVERIFY2(m_server.requestLog().isEmpty(), qPrintable(m_server.requestLog().join(' ')));
}

// Reading a failure from the cache would bring it back as if it were a page. Both addresses are
// loaded online first, so there was an answer to keep, and offline they must look like addresses
// never visited.
void TestBrowser::offlineDoesNotReadErrorPagesOrFailures()
{
    m_server.addRoute(QStringLiteral("/off/typed.png"), htmlRoute("\x89PNG", "image/png"));
    {
        auto online = newBrowser();
        QVERIFY(load(*online, url(QStringLiteral("off/missing.html"))));
        QCOMPARE(online->Document().failure, QStringLiteral("the server answered 404 Not Found"));
        QVERIFY(load(*online, url(QStringLiteral("off/typed.png"))));
        QVERIFY(!online->Document().loaded());
    }
    setOffline(true);
    auto offline = newBrowser();
    QVERIFY(load(*offline, url(QStringLiteral("off/missing.html"))));
    QCOMPARE(offline->Document().failure,
             QStringLiteral("not in the offline cache")); // not kept
    QVERIFY(load(*offline, url(QStringLiteral("off/typed.png"))));
    QCOMPARE(offline->Document().failure, QStringLiteral("not in the offline cache"));
}

void TestBrowser::userAgentSent()
{
    // The expected value is read from the settings and not written out here, so a change of
    // version does not break the test. What is sent must match it byte for byte.
    SettingsStore store;
    const QString ua = store.userAgent();
    QVERIFY2(ua.startsWith(QStringLiteral("tobrin/")), qPrintable(ua));
    auto browser = newBrowser();
    QVERIFY(load(*browser, url(QStringLiteral("~vantor_quill/2005/01/"))));
    QCOMPARE(headerValue(m_server.lastRequestHeaders(QStringLiteral("/~vantor_quill/2005/01/")),
                         "User-Agent"),
             ua.toUtf8());
}

// Checks the gap between request starts in the places where it could be missed: between redirect
// hops, between loads, across two browsers, and when both ask at the same moment.
void TestBrowser::requestStartsPaced()
{
    // With this variable set, the test leaves the measurement to a separate run, where other load
    // on the machine does not disturb the times.
    if (qEnvironmentVariableIsSet("TOBRIN_PACING_RUNS_ALONE"))
        QSKIP("measured alone, as the browser-pacing test");
    m_server.addRoute(QStringLiteral("/pace/go"), redirectRoute("/pace/hop"));
    m_server.addRoute(QStringLiteral("/pace/hop"), redirectRoute("/pace/1.html"));
    for (int i = 1; i <= 5; ++i)
        m_server.addRoute(QStringLiteral("/pace/%1.html").arg(i), htmlRoute("<p>quick</p>"));
    auto browser = newBrowser();
    QVERIFY(load(*browser, url(QStringLiteral("pace/1.html")))); // a connection to reuse
    m_server.clearRequestLog();
    QVERIFY(load(*browser, url(QStringLiteral("pace/go"))));
    QVERIFY(load(*browser, url(QStringLiteral("pace/2.html"))));
    auto other = newBrowser(); // the policy is the program's, not one browser's
    QVERIFY(load(*other, url(QStringLiteral("pace/3.html"))));
    // Two browsers asking at once: one waits for the other's slot.
    browser->Navigate(url(QStringLiteral("pace/4.html")));
    other->Navigate(url(QStringLiteral("pace/5.html")));
    QTRY_VERIFY_WITH_TIMEOUT(!browser->Busy() && !other->Busy(), 10000);
    QStringList log = m_server.requestLog();
    QCOMPARE(
        log.mid(0, 5),
        (QStringList{"/pace/go", "/pace/hop", "/pace/1.html", "/pace/2.html", "/pace/3.html"}));
    // Which of the two browsers gets the first slot is not fixed, so the last two entries are
    // sorted before they are compared. The comparison above has shown that five entries exist, so
    // begin() + 5 is valid.
    std::sort(log.begin() + 5, log.end());
    QCOMPARE(log.mid(5), (QStringList{"/pace/4.html", "/pace/5.html"}));
    // The seven logged requests give six gaps, and each is checked. The times belong to the same
    // entries as the log, since both start again at clearRequestLog.
    const QList<qint64> times = m_server.requestTimes();
    // The server's clock counts whole milliseconds: 199 on it may be 199.9.
    for (qsizetype i = 1; i < times.size(); ++i)
        QVERIFY2(times[i] - times[i - 1] >= NetworkPacer::kDefaultGapMs - 1,
                 qPrintable(QStringLiteral("request %1 came %2 ms after the one before")
                                .arg(i)
                                .arg(times[i] - times[i - 1])));
}

void TestBrowser::cookiesKeptForProgramLife()
{
    fixture::Route set = htmlRoute("<p>cookie set</p>");
    // There is no expiry, which makes it a session cookie. "path=/" matters too: by default a
    // cookie set at /c/set goes to addresses under /c, and the journal page loaded below would not
    // receive it.
    set.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("ljsession=v1:u42; path=/")));
    m_server.addRoute(QStringLiteral("/c/set"), set);
    m_server.addRoute(QStringLiteral("/c/check"), htmlRoute("<p>checked</p>"));
    auto browser = newBrowser();
    QVERIFY(load(*browser, url(QStringLiteral("c/set"))));
    QVERIFY(load(*browser, url(QStringLiteral("c/check"))));
    QVERIFY(headerValue(m_server.lastRequestHeaders(QStringLiteral("/c/check")), "Cookie")
                .contains("ljsession=v1:u42"));
    QVERIFY(load(*browser, url(QStringLiteral("~vantor_quill/2005/02/"))));
    QVERIFY(headerValue(m_server.lastRequestHeaders(QStringLiteral("/~vantor_quill/2005/02/")),
                        "Cookie")
                .contains("ljsession"));

    // One jar for the whole program, as a desktop browser has: the next
    // run's browser still sends the session cookie (it is never written to
    // the jar's file, so the next program start has it no more).
    auto fresh = newBrowser();
    QVERIFY(load(*fresh, url(QStringLiteral("c/check"))));
    QVERIFY(headerValue(m_server.lastRequestHeaders(QStringLiteral("/c/check")), "Cookie")
                .contains("ljsession=v1:u42"));
}

// Takes the steps of a real run on one browser: read a month page, keep its document, load an
// entry from it, and go on using the month's links.
void TestBrowser::cyrillicJournalEndToEnd()
{
    auto browser = newBrowser();
    QVERIFY(load(*browser, url(QStringLiteral("~vantor_quill/2005/01/"))));
    QVERIFY2(browser->Document().loaded(), qPrintable(browser->Document().failure));
    const QStringList links = hrefs(browser->Document());
    QVERIFY(links.contains(url("~vantor_quill/1377.html")));
    QVERIFY(links.contains(url("~vantor_quill/2005/01/12/")));
    QVERIFY(links.indexOf(url("~vantor_quill/1021.html"))
            < links.indexOf(url("~vantor_quill/1377.html")));
    QVERIFY(
        browser->Document().body.innerText.contains(QStringLiteral("11:02 am: Зимние заметки")));

    // The calendar's links stay walkable while the same browser loads them.
    const PageDocument month = browser->Document();
    QVERIFY(load(*browser, url(QStringLiteral("~vantor_quill/1377.html"))));
    QCOMPARE(hrefs(month), links);
    const QString text = browser->Document().body.innerText;
    QVERIFY2(text.contains(QStringLiteral("на процессорах Intel")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Бери, не думай.")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("Site.siteroot"))); // scripts are not text
}

void TestBrowser::quitMidLoad()
{
    // 207 bytes at 50 ms each last about 10 s, so once the first byte has been sent there is ample
    // time to quit in the middle.
    fixture::Route slow = htmlRoute("<p>" + QByteArray(200, 'z') + "</p>");
    slow.trickleIntervalMs = 50;
    m_server.addRoute(QStringLiteral("/quit/slow.html"), slow);
    auto browser = newBrowser();
    browser->Navigate(url(QStringLiteral("quit/slow.html")));
    QTRY_VERIFY_WITH_TIMEOUT(m_server.bodyBytesSent(QStringLiteral("/quit/slow.html")) > 0, 10000);
    QVERIFY(browser->Busy());
    browser->Quit();
    QVERIFY(!browser->Busy());
    QVERIFY(browser->Document().body.innerText.isEmpty());
    // Taken after Quit, as the mark for what follows: quitting twice must do no harm, and Navigate
    // on a closed browser must neither become busy nor send a request.
    const int requests = m_server.requestLog().size();
    browser->Quit();
    browser->Navigate(url(QStringLiteral("~vantor_quill/2005/01/")));
    QVERIFY(!browser->Busy());
    waitWithEvents(300);
    QVERIFY(!browser->Busy());
    QCOMPARE(m_server.requestLog().size(), requests);
}

// A connection cut under whoever reads it: the next read fails at once,
// though what the peer sent still waits unread (a reader that took that first
// could be held by an endless answer), and the peer is reset. Other
// connections stay as they are.
void TestBrowser::cutConnectionFailsItsNextRead()
{
    // Works on plain sockets and not through the browser, so that the state of both ends can be
    // looked at directly. Two connections are made: one to cut and one that has to stay.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int client[2] = {-1, -1};
    int peer[2] = {-1, -1};
    // The checks below return from the function when they fail, so the descriptors are closed by a
    // guard. Those never opened are still -1 and are skipped.
    auto closeAll = qScopeGuard([&] {
        for (const int fd : {client[0], client[1], peer[0], peer[1], listener})
            if (fd >= 0)
                ::close(fd);
    });
    // The port is left at 0, so the system picks a free one at bind. getsockname then writes it
    // into the same structure, which connect uses afterwards.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(listener >= 0);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 4), 0);
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    for (int i = 0; i < 2; ++i) {
        client[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QCOMPARE(::connect(client[i], reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        // Connecting before accepting works in a single thread because the system completes the
        // connection in the listen queue. As one pair is made at a time, peer[i] is the other end
        // of client[i].
        peer[i] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        QVERIFY(peer[i] >= 0);
        const QByteArray sent(4096, 'x');
        // 4096 bytes fit in the socket buffers, so this send returns although nobody reads at the
        // other end.
        QCOMPARE(::send(peer[i], sent.constData(), size_t(sent.size()), 0), ssize_t(sent.size()));
    }
    // A socket's inode number is the id that cutConnections takes. 0 stands for a failed fstat,
    // and the check with 0 further down shows that this value matches no connection.
    auto idOf = [](int fd) {
        struct stat st = {};
        return ::fstat(fd, &st) == 0 ? quint64(st.st_ino) : quint64(0);
    };
    // What was sent has arrived, unread.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // SIOCINQ counts the bytes waiting to be read without taking them. The cut has to
            // happen with all 4096 unread, or the test would not show that unread data is passed
            // over.
            int unread = 0;
            return ::ioctl(client[0], SIOCINQ, &unread) == 0 && unread == 4096;
        }(),
        5000);

    QCOMPARE(cutConnections({idOf(client[0])}), 1);
    char byte = 0;
    errno = 0;
    // A result of 1 would mean that the waiting data was still handed out. MSG_DONTWAIT keeps the
    // test from hanging should the cut have had no effect.
    QCOMPARE(::recv(client[0], &byte, 1, MSG_DONTWAIT), ssize_t(-1));
    QVERIFY2(errno == ECONNRESET || errno == ENOTCONN,
             qPrintable(QString::fromLocal8Bit(strerror(errno))));
    // The reset takes a moment to reach the peer, so the test waits up to 5 s for it. poll reports
    // errors even when only POLLIN is asked for.
    pollfd reset = {peer[0], POLLIN, 0};
    QCOMPARE(::poll(&reset, 1, 5000), 1);
    errno = 0;
    QCOMPARE(::recv(peer[0], &byte, 1, MSG_DONTWAIT), ssize_t(-1));
    QCOMPARE(errno, ECONNRESET);

    // The other connection was not touched, and an id no connection has
    // cuts nothing.
    QCOMPARE(cutConnections({}), 0);
    QCOMPARE(cutConnections({0}), 0);
    QCOMPARE(::recv(client[1], &byte, 1, MSG_DONTWAIT), ssize_t(1));
    QCOMPARE(byte, 'x');
}

// Destroys, quits or redirects the browser at different stages of a load: before the answer, in
// the middle of the body, and while the worker builds the document. A late result that touched a
// dead browser would show up as a crash.
void TestBrowser::destroyAtAnyMoment()
{
    fixture::Route slow = htmlRoute("<p>" + QByteArray(100, 'y') + "</p>");
    slow.trickleIntervalMs = 50;
    m_server.addRoute(QStringLiteral("/destroy/slow.html"), slow);
    const QString address = url(QStringLiteral("destroy/slow.html"));
    {
        auto browser = newBrowser();
        browser->Navigate(address); // waiting for its pacing slot, or just sent
    }
    {
        auto browser = newBrowser();
        browser->Navigate(address);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.bodyBytesSent(QStringLiteral("/destroy/slow.html")) > 0,
                                 10000);
    } // mid-body
    {
        auto browser = newBrowser();
        browser->Navigate(address);
        browser->Navigate(url(QStringLiteral("~vantor_quill/2005/04/"))); // replaces the first load
        QVERIFY(browser->Busy());
        QTRY_VERIFY_WITH_TIMEOUT(!browser->Busy(), 20000);
        QVERIFY2(browser->Document().body.innerText.contains(
                     QStringLiteral("no entries for April 2005")),
                 qPrintable(browser->Document().body.innerText));
    }
    // While a big page's document is being built on the worker: destroyed,
    // quit, or sent elsewhere. The worker's late result is dropped.
    QByteArray big = "<html><body>";
    while (big.size() < 8 * 1024 * 1024)
        big += "<p>words and <a href=\"x.html\">links</a></p>\n";
    m_server.addRoute(QStringLiteral("/destroy/big.html"), htmlRoute(big));
    const QString bigAddress = url(QStringLiteral("destroy/big.html"));
    // Documents are built on the global thread pool, so a busy browser together with an active
    // pool thread means that the page has arrived and is being parsed.
    const auto building = [](Browser &browser) {
        return browser.Busy() && QThreadPool::globalInstance()->activeThreadCount() > 0;
    };
    {
        auto browser = newBrowser();
        browser->Navigate(bigAddress);
        QTRY_VERIFY_WITH_TIMEOUT(building(*browser), 20000);
    } // destroyed
    {
        auto browser = newBrowser();
        browser->Navigate(bigAddress);
        QTRY_VERIFY_WITH_TIMEOUT(building(*browser), 20000);
        browser->Quit();
        QVERIFY(!browser->Busy());
        QCOMPARE(browser->Document().failure, QStringLiteral("the browser was closed"));
        // The worker is allowed to finish, and the state is then checked again: its result must
        // not replace the failure that Quit has set.
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(!browser->Busy());
        QCOMPARE(browser->Document().failure, QStringLiteral("the browser was closed"));
    }
    {
        auto browser = newBrowser();
        browser->Navigate(bigAddress);
        QTRY_VERIFY_WITH_TIMEOUT(building(*browser), 20000);
        // The new load takes over while the old page is still being built. The old result comes
        // later and must not appear as the document of the new address.
        browser->Navigate(url(QStringLiteral("~vantor_quill/2005/04/")));
        QTRY_VERIFY_WITH_TIMEOUT(!browser->Busy(), 20000);
        QVERIFY2(browser->Document().body.innerText.contains(
                     QStringLiteral("no entries for April 2005")),
                 qPrintable(browser->Document().body.innerText.left(200)));
    }
    QThreadPool::globalInstance()->waitForDone();
    waitWithEvents(100); // let deferred deletions run under the test's eyes
}

// A visible browser hands the address to the desktop and loads nothing itself, so it is not busy
// after Navigate. The hook stands in for the desktop and collects what it would have been given.
void TestBrowser::visibleHandsAddressToDesktop()
{
    QList<QUrl> opened;
    setDesktopOpenHook([&opened](const QUrl &u, QString *) {
        opened.append(u);
        return true;
    });
    auto browser = newBrowser();
    browser->setSilent(false);
    browser->setVisible(true);
    QVERIFY(browser->Visible());
    QVERIFY(!browser->Silent());
    QVERIFY(opened.isEmpty()); // becoming visible shows nothing by itself
    m_server.clearRequestLog();
    browser->Navigate(url(QStringLiteral("~vantor_quill/profile")));
    QVERIFY(!browser->Busy());
    // A mail address is not passed on even when the browser is visible: the list below holds the
    // web address alone.
    browser->Navigate(QStringLiteral("mailto:help@example.org"));
    QVERIFY(!browser->Busy());
    waitWithEvents(300);
    QCOMPARE(opened, QList<QUrl>{QUrl(url("~vantor_quill/profile"))});
    QVERIFY(m_server.requestLog().isEmpty());

    // Made invisible again, the same browser loads for itself. The number of opened addresses
    // stays at 1, so the page was not handed over as well.
    browser->setVisible(false);
    QVERIFY(load(*browser, url(QStringLiteral("~vantor_quill/profile"))));
    QVERIFY(browser->Document().body.innerText.contains(QStringLiteral("Vantor Quill")));
    QCOMPARE(opened.size(), 1);
}

void TestBrowser::adultNoticeFormSentOnce_data()
{
    QTest::addColumn<QString>("page"); // {{base}} or {{journal-base}} and a path
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("state"); // AdultNoticeState
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("form"); // the path the form went to; empty: none sent
    QTest::addColumn<QString>("fields");
    const QString lj
        = "ret={{base}}~moth_light/502.html&adult_check=Yes%2C%20I%20am%20at%20least%20"
          "14%20years%20old.";
    const int confirmed = int(AdultNoticeState::Confirmed);
    const int notConfirmed = int(AdultNoticeState::NotConfirmed);
    QTest::newRow("LiveJournal's form, its cookie brings the post")
        << "{{base}}~moth_light/502.html" << true << confirmed << "harbour by night"
        << "/misc/adult_concepts.bml" << lj;
    QTest::newRow("Dreamwidth's form, on the service's host")
        << "{{journal-base}}801.html" << true << confirmed << "garden wall"
        << "/journal/adult_concepts"
        << "lj_form_auth={{form-auth}}&ret={{journal-base}}801.html&journalid=4411&entryid=801&"
           "adult_check=Yes%2C%20I%20want%20to%20view%20this%20content";
    QTest::newRow("switch off: only GET requests")
        << "{{base}}~moth_light/502.html" << false << notConfirmed << "Adult Content Notice"
        << QString() << QString();
    QTest::newRow("blocked: no form to send")
        << "{{base}}~moth_light/503.html" << true << int(AdultNoticeState::Blocked)
        << "at least 18 years of age" << QString() << QString();
    QTest::newRow("a form to another host is not sent")
        << "{{base}}elsewhere.html" << true << notConfirmed << "Adult Content Notice" << QString()
        << QString();
    for (const bool on : {false, true}) {
        const QString of = on ? QStringLiteral(", switch on") : QStringLiteral(", switch off");
        QTest::newRow(qPrintable("a post quoting a notice's form is a post" + of))
            << "{{base}}quoted.html" << on << int(AdultNoticeState::None) << "and then the view"
            << QString() << QString();
        QTest::newRow(qPrintable("a post titled as the blocked notice is a post" + of))
            << "{{base}}titled.html" << on << int(AdultNoticeState::None)
            << "A view of the notice board" << QString() << QString();
    }
    QTest::newRow("the notice again after its form: sent once")
        << "{{base}}again.html" << true << notConfirmed << "Adult Content Notice"
        << "/misc/adult_explicit.bml"
        << "ret={{base}}again.html&adult_check=Yes";
}

void TestBrowser::adultNoticeFormSentOnce()
{
    QFETCH(QString, page);
    QFETCH(bool, confirm);
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(QString, form);
    QFETCH(QString, fields);
    fixture::JournalServer server;
    QString error;
    QVERIFY2(server.loadDirectory(fixture::fixtureDir() + "/notices", &error), qPrintable(error));
    const QByteArray notice = "<html><head><title>Adult Content Notice</title></head><body><h1>"
                              "Adult Content Notice</h1><form method=\"POST\" action=\"";
    server.addRoute("/elsewhere.html",
                    htmlRoute(notice
                              + "{{other-host}}misc/adult_concepts.bml\">"
                                "<input type='hidden' name=\"ret\" value=\"{{base}}x\" />"
                                "<input type='submit' name=\"adult_check\" value=\"Yes\" />"
                                "</form></body></html>"));
    // Confirmed for explicit content, while the page wants the other kind.
    fixture::Route again = htmlRoute(notice
                                     + "{{base}}misc/adult_explicit.bml\">"
                                       "<input type='hidden' name=\"ret\" "
                                       "value=\"{{base}}again.html\" /><input "
                                       "type='submit' name=\"adult_check\" value=\"Yes\" "
                                       "/></form></body></html>");
    server.addRoute("/again.html", again);
    // A journal's posts: one quotes a notice, heading and form, in its
    // entry; one is titled as the blocked notice is.
    server.addRoute("/quoted.html",
                    htmlRoute("<html><head><title>moth_light: What the notice says</title></head>"
                              "<body><h1>moth_light</h1><div class=\"entry\"><p>It said:</p>"
                              "<h1>Adult Content Notice</h1><form method=\"POST\" action=\""
                              "{{base}}misc/adult_concepts.bml\">"
                              "<input type='hidden' name=\"ret\" value=\"{{base}}x\" />"
                              "<input type='submit' name=\"adult_check\" value=\"Yes\" />"
                              "</form><p>and then the view.</p></div></body></html>"));
    server.addRoute("/titled.html",
                    htmlRoute("<html><head><title>Adult Content Notice</title></head><body>"
                              "<div class=\"entry-content\"><h1>Adult Content Notice</h1>"
                              "<p>A view of the notice board.</p></div></body></html>"));
    QVERIFY(server.start());
    const auto expand = [&](QString t) {
        return t.replace("{{base}}", server.baseUrl())
            .replace("{{journal-base}}", server.journalBaseUrl())
            .replace("{{form-auth}}", QString::fromLatin1(server.formAuth()));
    };

    CookieJar::shared().removeIf([](const QNetworkCookie &) { return true; });
    auto browser = newBrowser();
    LoadRequest request(expand(page));
    request.notices = {confirm, {QUrl(server.baseUrl())}, false};
    QVERIFY(load(*browser, request));
    QCOMPARE(int(browser->Result().notice), state);
    QVERIFY2(browser->Document().body.innerText.contains(text),
             qPrintable(browser->Document().body.innerText));
    const QString path = QUrl(expand(page)).path();
    QStringList sent{path};
    if (!form.isEmpty()) {
        sent << form << path;
        QCOMPARE(headerValue(server.lastRequestHeaders(form), "Content-Type"),
                 QByteArray("application/x-www-form-urlencoded"));
        // Every hidden field and the submit, as the page gives them.
        QStringList expected;
        for (const QString &pair : expand(fields).split('&'))
            expected << pair.section('=', 0, 0) + '='
                    + QString::fromLatin1(QUrl::toPercentEncoding(
                        QUrl::fromPercentEncoding(pair.section('=', 1).toLatin1())));
        QCOMPARE(QString::fromLatin1(server.lastRequestBody(form)), expected.join('&'));
    }
    QCOMPARE(server.requestLog(), sent);
    // The next load starts without a notice.
    QVERIFY(load(*browser, server.baseUrl() + "~moth_light/501.html"));
    QCOMPARE(browser->Result().notice, AdultNoticeState::None);
}

void TestBrowser::reuseTakesKeptPagesWithoutRequest()
{
    m_server.addRoute(QStringLiteral("/reuse/a.html"),
                      htmlRoute("<html><body><p>first A</p></body></html>"));
    m_server.addRoute(QStringLiteral("/reuse/hop"), redirectRoute("/reuse/b/page.html"));
    m_server.addRoute(
        QStringLiteral("/reuse/b/page.html"),
        htmlRoute("<html><body><p>page B</p><a href=\"next.html\">n</a></body></html>"));
    m_server.addRoute(QStringLiteral("/reuse/new.html"), htmlRoute("<p>new</p>"));
    const QString a = url(QStringLiteral("reuse/a.html"));
    const QString hop = url(QStringLiteral("reuse/hop"));
    const QString missing = url(QStringLiteral("reuse/missing.html"));
    const QString fresh = url(QStringLiteral("reuse/new.html"));
    {
        auto online = newBrowser();
        for (const QString &address : {a, hop, missing})
            QVERIFY(load(*online, address));
    }
    // Changed on the service since: the kept page is what reuse reads.
    m_server.addRoute(QStringLiteral("/reuse/a.html"),
                      htmlRoute("<html><body><p>second A</p></body></html>"));
    m_server.clearRequestLog();

    auto browser = newBrowser();
    const auto ahead = visits({a, hop, missing, fresh, a});
    QVERIFY(load(*browser, readingAhead(a, ahead))); // busy on return, as every load
    QVERIFY(browser->Result().reused);
    QCOMPARE(browser->Document().body.innerText, QStringLiteral("first A"));
    QCOMPARE(browser->Document().address, QUrl(a));
    // A kept redirect is followed in the cache: the page and its links are
    // those of the chain's end.
    QVERIFY(load(*browser, readingAhead(hop, ahead)));
    QVERIFY(browser->Result().reused);
    QCOMPARE(browser->Document().address, QUrl(url(QStringLiteral("reuse/b/page.html"))));
    QCOMPARE(hrefs(browser->Document()), QStringList{url(QStringLiteral("reuse/b/next.html"))});
    // Not kept (a failed load is never kept), or never loaded: from the
    // service, as without reuse.
    QVERIFY(load(*browser, readingAhead(missing, ahead)));
    QVERIFY(!browser->Result().reused);
    QCOMPARE(browser->Document().failure, QStringLiteral("the server answered 404 Not Found"));
    QVERIFY(load(*browser, readingAhead(fresh, ahead)));
    QVERIFY(!browser->Result().reused);
    QCOMPARE(browser->Document().body.innerText, QStringLiteral("new"));
    QVERIFY(load(*browser, readingAhead(a, ahead))); // its second place in the list
    QVERIFY(browser->Result().reused);
    QCOMPARE(browser->Document().body.innerText, QStringLiteral("first A"));
    QCOMPARE(
        m_server.requestLog(),
        QStringList({QStringLiteral("/reuse/missing.html"), QStringLiteral("/reuse/new.html")}));

    // Past the list: the service's page.
    QVERIFY(load(*browser, readingAhead(a, ahead)));
    QVERIFY(!browser->Result().reused);
    QCOMPARE(browser->Document().body.innerText, QStringLiteral("second A"));
    QCOMPARE(m_server.requestCount(QStringLiteral("/reuse/a.html")), 1);
}

void TestBrowser::reuseKeepsToRedirectHosts()
{
    m_server.addRoute(QStringLiteral("/reuse/away"),
                      redirectRoute("{{journal-base}}reuse/there.html"));
    m_server.addRoute(QStringLiteral("/reuse/there.html"), htmlRoute("<p>there</p>"));
    const QString away = url(QStringLiteral("reuse/away"));
    {
        auto online = newBrowser();
        QVERIFY(load(*online, away));
        QCOMPARE(online->Document().body.innerText, QStringLiteral("there"));
    }
    m_server.clearRequestLog();
    {
        // The kept hop leads to a host the load may not go to: the load
        // itself meets it and says so.
        auto browser = newBrowser();
        QVERIFY(load(*browser, readingAhead(away, visits({away}), {QUrl(m_base)})));
        QVERIFY(!browser->Result().reused);
        QCOMPARE(browser->Result().redirectNotFollowed,
                 QUrl(m_server.journalBaseUrl() + QStringLiteral("reuse/there.html")));
        QCOMPARE(m_server.requestLog(), QStringList{QStringLiteral("/reuse/away")});
    }
    m_server.clearRequestLog();
    {
        auto browser = newBrowser();
        QVERIFY(load(
            *browser,
            readingAhead(away, visits({away}), {QUrl(m_base), QUrl(m_server.journalBaseUrl())})));
        QVERIFY(browser->Result().reused);
        QCOMPARE(browser->Document().body.innerText, QStringLiteral("there"));
        QVERIFY(m_server.requestLog().isEmpty());
    }
}

void TestBrowser::reuseEndsWithQuitOrANewList()
{
    QByteArray big = "<html><body>";
    while (big.size() < 4 * 1024 * 1024)
        big += "<p>words and <a href=\"x.html\">links</a></p>\n";
    m_server.addRoute(QStringLiteral("/reuse/big.html"), htmlRoute(big));
    const QString bigAddress = url(QStringLiteral("reuse/big.html"));
    {
        auto online = newBrowser();
        QVERIFY(load(*online, bigAddress));
    }
    m_server.clearRequestLog();
    {
        // A load that carries no list ends the reading of the one before.
        auto browser = newBrowser();
        browser->Navigate(
            readingAhead(url(QStringLiteral("reuse/other.html")), visits({bigAddress})));
        QVERIFY(load(*browser, bigAddress));
        QVERIFY(!browser->Result().reused);
        QCOMPARE(m_server.requestCount(QStringLiteral("/reuse/big.html")), 1);
    }
    {
        // Online without reuse: from the service, as ever.
        auto browser = newBrowser();
        QVERIFY(load(*browser, readingAhead(bigAddress, visits({bigAddress}, false))));
        QVERIFY(!browser->Result().reused);
        QCOMPARE(m_server.requestCount(QStringLiteral("/reuse/big.html")), 2);
    }
    setOffline(true);
    {
        // Offline every page is the cache's: read ahead without reuse too.
        auto browser = newBrowser();
        QVERIFY(load(*browser, readingAhead(bigAddress, visits({bigAddress}, false))));
        QVERIFY(browser->Result().reused);
        QVERIFY(browser->Document().loaded());
    }
    setOffline(false);
    {
        // Quit while the page is being read: not busy, closed, and the
        // read's late end is dropped.
        auto browser = newBrowser();
        browser->Navigate(readingAhead(bigAddress, visits({bigAddress})));
        browser->Quit();
        QVERIFY(!browser->Busy());
        QCOMPARE(browser->Document().failure, QStringLiteral("the browser was closed"));
        waitWithEvents(200);
        QVERIFY(!browser->Busy());
    }
    for (int i = 0; i < 3; ++i) {
        // Gone while reading ahead, or while a load waits for its read.
        auto browser = newBrowser();
        const auto ahead = visits({bigAddress, bigAddress, bigAddress});
        browser->Navigate(
            readingAhead(i > 0 ? bigAddress : url(QStringLiteral("reuse/other.html")), ahead));
        if (i > 1)
            waitWithEvents(1);
    }
    QThreadPool::globalInstance()->waitForDone(20000);
    QCOMPARE(m_server.requestCount(QStringLiteral("/reuse/big.html")), 2);
}

namespace {

// A page test that says where it ran and what it was given: its verdict's
// snippet is the page's text in capitals. With hold, it runs until told to
// end (or 20 s).
class RecordingTest : public PageTest {
public:
    explicit RecordingTest(bool hold = false) : m_hold(hold) { }

    PageVerdict test(const QString &pageText, const MatchLimits &limits) override
    {
        ++calls;
        if (QThread::currentThreadId() == m_caller)
            ++onCaller;
        if (m_hold) {
            started = true;
            const QDeadlineTimer bound(20000);
            while (!limits.stopRequested() && !bound.hasExpired())
                QThread::msleep(1);
            toldToEnd = limits.stopRequested();
        }
        PageVerdict verdict;
        verdict.hit = true;
        verdict.snippet = pageText.toUpper();
        return verdict;
    }

    std::atomic<int> calls{0};
    std::atomic<int> onCaller{0};
    std::atomic<bool> started{false};
    std::atomic<bool> toldToEnd{false};

private:
    const Qt::HANDLE m_caller = QThread::currentThreadId();
    const bool m_hold;
};

LoadRequest tested(const QString &address, const std::shared_ptr<PageTest> &test,
                   const std::shared_ptr<const VisitsAhead> &ahead = {})
{
    LoadRequest request(address, PageDocument::Parts::Text);
    request.check = {test, 2000};
    request.ahead = ahead;
    return request;
}

} // namespace

void TestBrowser::testRunsWhereThePageIsBuilt()
{
    m_server.addRoute(QStringLiteral("/tested/a.html"), htmlRoute("<p>text of A</p>"));
    m_server.addRoute(QStringLiteral("/tested/b.html"), htmlRoute("<p>text of B</p>"));
    m_server.addRoute(QStringLiteral("/tested/new.html"), htmlRoute("<p>new</p>"));
    m_server.addRoute(QStringLiteral("/tested/hop"), redirectRoute("/tested/new.html"));
    const QString a = url(QStringLiteral("tested/a.html"));
    const QString b = url(QStringLiteral("tested/b.html"));
    const QString fresh = url(QStringLiteral("tested/new.html"));
    const QString hop = url(QStringLiteral("tested/hop"));
    const QString missing = url(QStringLiteral("tested/missing.html"));
    const auto poolDone = qScopeGuard([] { QThreadPool::globalInstance()->waitForDone(20000); });
    const auto test = std::make_shared<RecordingTest>();
    {
        // From the service, after a redirect too: tested on the worker that
        // built the page, and the verdict comes with it.
        auto online = newBrowser();
        for (const auto &[address, made] :
             {std::pair{a, QStringLiteral("TEXT OF A")}, std::pair{b, QStringLiteral("TEXT OF B")},
              std::pair{hop, QStringLiteral("NEW")}}) {
            QVERIFY(load(*online, tested(address, test)));
            QVERIFY(!online->Result().reused);
            QVERIFY2(online->Result().verdict, qPrintable(address));
            QCOMPARE(online->Result().verdict->snippet, made);
        }
        // A failed load and a load without a test come with no verdict.
        QVERIFY(load(*online, tested(missing, test)));
        QVERIFY(!online->Result().document.loaded());
        QVERIFY(!online->Result().verdict);
        QVERIFY(load(*online, a));
        QVERIFY(!online->Result().verdict);
    }
    QCOMPARE(test->calls.load(), 3);
    // Read ahead from the cache: the same test, the same verdicts, in the
    // same place.
    auto browser = newBrowser();
    const auto ahead = visits({a, b});
    for (const auto &[address, made] :
         {std::pair{a, QStringLiteral("TEXT OF A")}, std::pair{b, QStringLiteral("TEXT OF B")}}) {
        QVERIFY(load(*browser, tested(address, test, ahead)));
        QVERIFY(browser->Result().reused);
        QVERIFY2(browser->Result().verdict, qPrintable(address));
        QCOMPARE(browser->Result().verdict->snippet, made);
    }
    QCOMPARE(test->calls.load(), 5);
    QCOMPARE(test->onCaller.load(), 0);
}

void TestBrowser::testOfAPageGivenUpIsToldToEnd()
{
    m_server.addRoute(QStringLiteral("/held/a.html"), htmlRoute("<p>text of A</p>"));
    const QString a = url(QStringLiteral("held/a.html"));
    {
        auto online = newBrowser();
        QVERIFY(load(*online, a));
    }
    const auto poolDone = qScopeGuard([] { QThreadPool::globalInstance()->waitForDone(20000); });
    // Going on when the browser quits, from the network and from the
    // reading ahead alike.
    for (const bool ahead : {false, true}) {
        const auto test = std::make_shared<RecordingTest>(true);
        auto quitting = newBrowser();
        quitting->Navigate(tested(a, test, ahead ? visits({a}) : nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(test->started.load(), 20000);
        quitting->Quit();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        QVERIFY2(test->toldToEnd.load(), ahead ? "read ahead" : "from the network");
        QVERIFY(!quitting->Busy());
    }
}

void TestBrowser::noticeBehindTheSessionStepConfirmed_data()
{
    QTest::addColumn<bool>("dreamwidth");
    QTest::newRow("LiveJournal") << false;
    QTest::newRow("Dreamwidth") << true;
}

// A signed-in reader's month page of a flagged journal: the per-journal
// session step asks for the page twice (before and after the step), then
// the page is the notice; its form's answer leads back to the page once
// more, which is that request's own chain and no redirect loop.
void TestBrowser::noticeBehindTheSessionStepConfirmed()
{
    QFETCH(bool, dreamwidth);
    fixture::JournalServer server;
    QString error;
    QVERIFY2(server.loadDirectory(fixture::fixtureDir() + "/flagged", &error), qPrintable(error));
    QVERIFY(server.start());
    const QByteArray session = server.issueSession();
    CookieJar::shared().removeIf([](const QNetworkCookie &) { return true; });
    const auto cleanJar = qScopeGuard(
        [] { CookieJar::shared().removeIf([](const QNetworkCookie &) { return true; }); });
    const QUrl service(server.baseUrl());
    for (const QString &host : {service.host(), QUrl(server.journalBaseUrl()).host()}) {
        for (const auto &[name, value] :
             {std::pair{QByteArray("ljsession"), session},
              std::pair{QByteArray("ljloggedin"), "u17:" + session.split(':').value(2)}}) {
            QNetworkCookie cookie(name, value);
            cookie.setDomain(host);
            cookie.setPath(QStringLiteral("/"));
            cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
            CookieJar::shared().insertCookie(cookie);
        }
    }
    const QString month = dreamwidth ? server.journalBaseUrl() + "2005/05/"
                                     : server.baseUrl() + "~lj_flagged/2005/05/";
    auto browser = newBrowser();
    LoadRequest request(month);
    request.notices = {true, {service}, true};
    request.sessionService = service;
    QVERIFY(load(*browser, request));
    QVERIFY2(browser->Document().loaded(), qPrintable(browser->Document().failure));
    QCOMPARE(browser->Result().notice, AdultNoticeState::Confirmed);
    QVERIFY2(browser->Document().body.innerText.contains(QStringLiteral("Dusk on the heath")),
             qPrintable(browser->Document().body.innerText));
    // The session stands. (The Dreamwidth journal's own host is "localhost"
    // here, not under the service's domain as user.dreamwidth.org is under
    // dreamwidth.org, so its __setdomsess is no step of this service to the
    // watch; on the services it is.)
    if (!dreamwidth)
        QVERIFY(!browser->Result().sessionEnded);
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// after it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBrowser)
#include "test_browser.moc"
