// The fixture journal server itself: what goes over the wire for each kind of
// route, and that stopping it never hangs.
#include "journal/journalserver.h"
#include "journal/pagefetch.h"
#include "journal/runcase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>

using namespace tobrin;

namespace {

// One reply as exchange() took it apart. The defaults carry meaning: status 0 is what a test sees
// when the connection failed or no complete head arrived, so a comparison with a real status
// fails.
struct RawResponse {
    bool complete = false; // the server closed the connection (we ask for Connection: close)
    int status = 0;
    // A list and not a map, so repeated names and the order on the wire survive;
    // descriptionFileKeys() reads both X-Twice values from here.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // How TCP groups the bytes decides this number, so a test can ask for more than one read but
    // not for an exact count.
    int bodyReads = 0; // how many separate reads delivered the body

    // Gives the first match, ignoring case. An absent header and one with an empty value both come
    // back empty; hasHeader() tells them apart.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[n, v] : headers) {
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        }
        return {};
    }
    bool hasHeader(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
};

// A plain HTTP/1.1 exchange over a socket, so the test sees the exact bytes.
RawResponse exchange(quint16 port, const QByteArray &request, int timeoutMs,
                     const std::function<void(const QByteArray &)> &onBodyRead)
{
    // All failure paths return this object as filled so far; nothing is thrown or logged, and the
    // caller has to check complete and status.
    RawResponse r;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(timeoutMs))
        return r;
    socket.write(request);

    QByteArray raw;
    // Offset of the blank line that ends the head, or -1 while it has not been seen. The body
    // starts 4 bytes past it.
    qsizetype headEnd = -1;
    QElapsedTimer clock;
    clock.start();
    // The time limit covers the whole exchange, not one read. If it runs out, complete stays false
    // but what has arrived is still parsed below. One wait may overrun the limit by up to 200 ms.
    while (clock.elapsed() < timeoutMs) {
        // Buffered bytes are looked at first, so data that came together with the close is read
        // before the socket state is judged. A failed wait means either a quiet 200 ms or a closed
        // connection, and the state tells which.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(200)) {
            if (socket.state() != QAbstractSocket::ConnectedState) {
                r.complete = true;
                break;
            }
            // Still connected and merely quiet, as with a delayed route: wait for another slice.
            continue;
        }
        const QByteArray piece = socket.readAll();
        raw += piece;
        // The search runs over all bytes so far and not just the new piece, because the four bytes
        // of the terminator may be split between two reads.
        if (headEnd < 0) {
            headEnd = raw.indexOf("\r\n\r\n");
            // The read that completes the head may already carry body bytes. It counts as a body
            // read only if something follows the terminator, and the callback gets that part
            // without the head.
            if (headEnd >= 0 && raw.size() > headEnd + 4) {
                ++r.bodyReads;
                if (onBodyRead)
                    onBodyRead(raw.mid(headEnd + 4));
            }
        } else if (!piece.isEmpty()) {
            ++r.bodyReads;
            if (onBodyRead)
                onBodyRead(piece);
        }
    }
    // Takes whatever is still in the socket's buffer when the loop ends. These bytes join the body
    // but are not counted in bodyReads.
    raw += socket.readAll();
    if (headEnd < 0)
        headEnd = raw.indexOf("\r\n\r\n");
    // Without a complete head there is nothing to parse: status, headers and body keep their
    // defaults, though complete may be true.
    if (headEnd < 0)
        return r;
    // Splitting at the line feed leaves a carriage return at the end of a line; the trimmed()
    // calls below take it off.
    const QList<QByteArray> lines = raw.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    // value() gives an empty array where at() would assert, so a malformed status line ends as
    // status 0. "HTTP/1.1 404 Not Found" has "404" at index 1.
    r.status = statusLine.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype c = line.indexOf(':');
        // The line is cut at its first colon, so the colons inside a Location URL stay in the
        // value. Lines with no colon or with nothing before it are skipped.
        if (c > 0)
            r.headers.append({line.left(c).trimmed(), line.mid(c + 1).trimmed()});
    }
    // The bytes as received, neither decoded nor trimmed to Content-Length. That lets
    // cutAfterDropsConnection() see 100 bytes under a declared length of 1000.
    r.body = raw.mid(headEnd + 4);
    return r;
}

// Leaves out the blank line that ends the head, so that postForm() can add its own headers after
// these. The entries of extraHeaders must come without a line end. "Connection: close" matters to
// exchange(), which takes the closing of the connection as the end of the reply.
QByteArray requestHead(const QByteArray &method, const QByteArray &target,
                       const QList<QByteArray> &extraHeaders)
{
    QByteArray head
        = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const QByteArray &h : extraHeaders)
        head += h + "\r\n";
    return head;
}

// Adds the blank line that requestHead() leaves out. The target goes into the request line as
// given, so the caller must have encoded any spaces in it.
RawResponse fetch(quint16 port, const QByteArray &target,
                  const QList<QByteArray> &extraHeaders = {}, int timeoutMs = 20000,
                  const std::function<void(const QByteArray &)> &onBodyRead = {})
{
    return exchange(port, requestHead("GET", target, extraHeaders) + "\r\n", timeoutMs, onBodyRead);
}

// A form POSTed as a browser sends it.
RawResponse postForm(quint16 port, const QByteArray &target, const QByteArray &fields,
                     const QList<QByteArray> &extraHeaders = {})
{
    // The fields are sent as they are, so values must already be percent-encoded. Content-Length
    // counts their bytes, and the blank line comes after it, just before the body.
    return exchange(port,
                    requestHead("POST", target, extraHeaders)
                        + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                        + QByteArray::number(fields.size()) + "\r\n\r\n" + fields,
                    20000, {});
}

// Writes the bytes unchanged, with no text mode that could touch line ends. A subdirectory in the
// name must already exist. The file is closed when f goes out of scope, so a loader can read it
// straight after. Gives an empty string if the file can't be opened.
QString writeFile(const QString &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir + QLatin1Char('/') + name);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    return f.fileName();
}

} // namespace

class TestFixture : public QObject {
    Q_OBJECT

private:
    fixture::JournalServer m_server;
    // The shared server's base URL with its final slash, set in initTestCase(). It is what
    // {{base}} turns into in that server's replies.
    QByteArray m_base;

private Q_SLOTS:
    void initTestCase();

    void journalLoadsAndServesWithBase();
    void journalCyrillicBodiesAreBytesOfTheirFiles();
    void descriptionFileKeys();
    void badDescriptionFiles_data();
    void badDescriptionFiles();
    void routeFromCode_data();
    void routeFromCode();
    void untypedRouteSendsNoContentType();
    void cutAfterDropsConnection();
    void trickleSendsByteByByte();
    void generatedBodyHasItsSize();
    void requestLogAndHeaders();
    void stopEndsDelayAndTrickleAtOnce();
    void stoppedServerRefuses();
    void adultNoticeForms();
    void sessionStepBeforeEveryRouteOfAPage_data();
    void sessionStepBeforeEveryRouteOfAPage();
    void flaggedJournalsBehindTheStep_data();
    void flaggedJournalsBehindTheStep();
    void caseFileKeys();
    void badCaseFiles_data();
    void badCaseFiles();
};

// Runs before the tests; if a check fails here, Qt Test does not go on to them. The port is not
// fixed, so the base URL can be taken only after start().
void TestFixture::initTestCase()
{
    QString error;
    QVERIFY2(
        m_server.loadDirectory(fixture::fixtureDir() + QStringLiteral("/vantor_quill"), &error),
        qPrintable(error));
    QVERIFY(m_server.start());
    QVERIFY(m_server.port() > 0);
    m_base = m_server.baseUrl().toUtf8();
    // Pins the trailing slash. Descriptions write "{{base}}a.html" with no slash between, and so
    // do the expected strings in the other tests.
    QCOMPARE(m_base, QByteArray("http://127.0.0.1:") + QByteArray::number(m_server.port()) + "/");
}

void TestFixture::journalLoadsAndServesWithBase()
{
    const RawResponse r = fetch(m_server.port(), "/~vantor_quill/2005/01/");
    QVERIFY(r.complete);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    QVERIFY(r.header("Set-Cookie").startsWith("ljuniq="));
    QVERIFY2(!r.body.contains("{{base}}"), r.body.constData());
    QVERIFY(r.body.contains("href=\"" + m_base + "~vantor_quill/1021.html\""));
    QVERIFY(r.body.contains("href=\"" + m_base + "~vantor_quill/2005/01/05/\""));
    // Putting in the base URL changes the size of the body, so this holds only if the length is
    // counted after the substitution.
    QCOMPARE(r.header("Content-Length").toLongLong(), r.body.size());

    // A comment link is the post with a query: the post page answers it.
    const RawResponse post = fetch(m_server.port(), "/~vantor_quill/1544.html");
    const RawResponse thread = fetch(m_server.port(), "/~vantor_quill/1544.html?thread=8812");
    QCOMPARE(post.status, 200);
    QCOMPARE(thread.status, 200);
    QCOMPARE(thread.body, post.body);
    QVERIFY(post.body.contains("good intel from the ferryman"));

    const RawResponse missing = fetch(m_server.port(), "/~vantor_quill/friends");
    QCOMPARE(missing.status, 404);
    QVERIFY(missing.body.contains("Not Found"));
}

void TestFixture::journalCyrillicBodiesAreBytesOfTheirFiles()
{
    QFile file(fixture::fixtureDir() + QStringLiteral("/vantor_quill/post-1377.cp1251.html"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Works on bytes and not on text: the placeholder is plain ASCII, so it can be replaced
    // without decoding the windows-1251 around it. If the server recoded the page, the comparison
    // below would fail.
    const QByteArray expected = file.readAll().replace("{{base}}", m_base);
    const RawResponse r = fetch(m_server.port(), "/~vantor_quill/1377.html");
    QCOMPARE(r.status, 200);
    QCOMPARE(r.header("Content-Type"), QByteArray("text/html; charset=windows-1251"));
    QCOMPARE(r.body, expected);
    // "Снег" in windows-1251.
    QVERIFY(r.body.contains(QByteArray("\xD1\xED\xE5\xE3")));
}

void TestFixture::descriptionFileKeys()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // writeFile() creates no directories, so "sub" has to be there before the files that go into
    // it. It also shows that loading goes down into subdirectories.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    // The first empty line ends the keys, and from there on the bytes are the body. The second
    // empty line and the CRLF line ends must therefore come back unchanged, with the placeholder
    // filled in body and header alike.
    writeFile(dir.path(), QStringLiteral("a.route"),
              "# a comment\r\n"
              "path: /a.html\r\n"
              "status: 201\r\n"
              "header: Content-Type: text/plain; charset=utf-8\r\n"
              "header: X-Where: {{base}}here\r\n"
              "header: X-Twice: one\r\n"
              "header: X-Twice: two\r\n"
              "\r\n"
              "line one\r\n\r\nline three {{base}}\r\n");
    // No status is given here, so the redirect brings its default, 302. The next file sets 301
    // itself, and that one is kept.
    writeFile(dir.path(), QStringLiteral("sub/moved.route"),
              "path: /moved\nredirect: {{base}}a.html\n");
    writeFile(dir.path(), QStringLiteral("sub/gone.route"),
              "path: /gone\nstatus: 301\nredirect: /elsewhere\n");
    writeFile(
        dir.path(), QStringLiteral("sub/bin.route"),
        "path: /bin?x=1\nheader: Content-Type: application/octet-stream\nbody-file: bin.data\n");
    // The length has to be given: the data starts with a zero byte, and taken as a C string it
    // would be empty.
    writeFile(dir.path(), QStringLiteral("sub/bin.data"), QByteArray("\x00\x01\xFF\r\n", 5));
    // Were this file read as a description, its path without a leading slash would make the whole
    // load fail, as the "relative path" row below shows. A successful load means that the ending
    // .route counts.
    writeFile(dir.path(), QStringLiteral("notes.txt"), "path: not a route at all");

    fixture::JournalServer server;
    QString error;
    QVERIFY2(server.loadDirectory(dir.path(), &error), qPrintable(error));
    QVERIFY(server.start());
    const QByteArray base = server.baseUrl().toUtf8();

    RawResponse a = fetch(server.port(), "/a.html");
    QCOMPARE(a.status, 201);
    QCOMPARE(a.header("Content-Type"), QByteArray("text/plain; charset=utf-8"));
    QCOMPARE(a.header("X-Where"), base + "here");
    QList<QByteArray> twice;
    // Looks through the list itself because header() stops at the first match. The comparison
    // heeds case, so it also checks that the name is sent as written.
    for (const auto &[n, v] : a.headers) {
        if (n == "X-Twice")
            twice.append(v);
    }
    QCOMPARE(twice, (QList<QByteArray>{"one", "two"}));
    QCOMPARE(a.body, "line one\r\n\r\nline three " + base + "\r\n");

    RawResponse moved = fetch(server.port(), "/moved");
    QCOMPARE(moved.status, 302);
    QCOMPARE(moved.header("Location"), base + "a.html");
    RawResponse gone = fetch(server.port(), "/gone");
    QCOMPARE(gone.status, 301);
    QCOMPARE(gone.header("Location"), QByteArray("/elsewhere"));

    RawResponse bin = fetch(server.port(), "/bin?x=1");
    QCOMPARE(bin.status, 200);
    QCOMPARE(bin.body, QByteArray("\x00\x01\xFF\r\n", 5));
    // The route names an exact query: another query on the path is unknown.
    QCOMPARE(fetch(server.port(), "/bin?x=2").status, 404);
    QCOMPARE(fetch(server.port(), "/notes.txt").status, 404);
}

// An empty second column means that one file is enough to cause the error. The reason is a part of
// the expected message, not the whole of it.
void TestFixture::badDescriptionFiles_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no path") << QByteArray("status: 200\n\nbody") << QByteArray()
                             << "no \"path:\" line";
    QTest::newRow("unknown key") << QByteArray("path: /x\nstatsu: 200\n") << QByteArray()
                                 << "unknown key \"statsu\"";
    QTest::newRow("bad status") << QByteArray("path: /x\nstatus: OK\n") << QByteArray()
                                << "status must be";
    QTest::newRow("negative delay")
        << QByteArray("path: /x\ndelay-ms: -5\n") << QByteArray() << "delay-ms must be";
    QTest::newRow("relative path")
        << QByteArray("path: x.html\n") << QByteArray() << "must start with";
    QTest::newRow("header without name")
        << QByteArray("path: /x\nheader: novalue\n") << QByteArray() << "Name: value";
    QTest::newRow("missing body file")
        << QByteArray("path: /x\nbody-file: nowhere.bin\n") << QByteArray() << "nowhere.bin";
    // The two files have the same content; it takes both of them, 1.route and 2.route, to make the
    // clash.
    QTest::newRow("same path twice")
        << QByteArray("path: /x\n") << QByteArray("path: /x\n") << "already described";
    // The message names the file that described it first.
    QTest::newRow("same signed-in path twice")
        << QByteArray("path: /x\nsigned-in: only\n") << QByteArray("path: /x\nsigned-in: only\n")
        << "/1.route";
}

void TestFixture::badDescriptionFiles()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.path(), QStringLiteral("1.route"), first);
    // An empty 2.route would be one more description without a path and could bring an error other
    // than the one the row is about.
    if (!second.isEmpty())
        writeFile(dir.path(), QStringLiteral("2.route"), second);
    fixture::JournalServer server;
    QString error;
    QVERIFY(!server.loadDirectory(dir.path(), &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // Besides the reason, the message has to name a description file, so that a faulty one can be
    // found among many.
    QVERIFY2(error.contains(QStringLiteral(".route")), qPrintable(error));
}

void TestFixture::routeFromCode_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("redirect");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<QByteArray>("expectedLocation");
    QTest::newRow("plain") << 200 << QByteArray() << 0 << 200 << QByteArray();
    QTest::newRow("error page") << 500 << QByteArray() << 0 << 500 << QByteArray();
    QTest::newRow("redirect default status")
        << 200 << QByteArray("{{base}}next") << 0 << 302 << QByteArray("@next");
    QTest::newRow("redirect 307") << 307 << QByteArray("next") << 0 << 307 << QByteArray("next");
    // 300 ms is longer than one 200 ms wait in exchange(), so this row also takes the path where a
    // quiet connection is waited on again.
    QTest::newRow("delayed") << 200 << QByteArray() << 300 << 200 << QByteArray();
}

void TestFixture::routeFromCode()
{
    QFETCH(int, status);
    QFETCH(QByteArray, redirect);
    QFETCH(int, delayMs);
    QFETCH(int, expectedStatus);
    QFETCH(QByteArray, expectedLocation);
    fixture::Route route;
    route.status = status;
    route.redirectTo = redirect;
    // The 302 that the row expects is set here, before the route is added. The row with 307 is
    // left alone, since its status is not 200.
    if (!redirect.isEmpty() && status == 200)
        route.status = 302; // what a description file gets by default
    route.delayMs = delayMs;
    route.headers = {{"Content-Type", "text/html"}};
    route.body = "<p>at {{base}}</p>";
    // Gives each row its own path. Spaces have to go because a space ends the target in a request
    // line: "redirect 307" becomes "/code/redirect-307".
    const QString path
        = QStringLiteral("/code/") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    // The server is already running, so a route can be added, and below removed, between requests.
    m_server.addRoute(path, route);
    const RawResponse r = fetch(m_server.port(), path.toUtf8());
    QVERIFY(r.complete);
    QCOMPARE(r.status, expectedStatus);
    QCOMPARE(r.header("Location"), QByteArray(expectedLocation).replace("@", m_base));
    // The body is expected in all rows, so error pages and redirects carry theirs too, with the
    // placeholder filled in.
    QCOMPARE(r.body, "<p>at " + m_base + "</p>");
    QCOMPARE(r.header("Content-Type"), QByteArray("text/html"));
    m_server.removeRoute(path);
    QCOMPARE(fetch(m_server.port(), path.toUtf8()).status, 404);
}

void TestFixture::untypedRouteSendsNoContentType()
{
    fixture::Route route;
    route.body = "<html><body>no type</body></html>";
    m_server.addRoute(QStringLiteral("/untyped"), route);
    const RawResponse r = fetch(m_server.port(), "/untyped");
    QCOMPARE(r.status, 200);
    // header() would give an empty value for an empty Content-Type as well; hasHeader() proves
    // that the line was not sent at all.
    QVERIFY2(!r.hasHeader("Content-Type"), r.header("Content-Type").constData());
    QCOMPARE(r.body, route.body);
}

void TestFixture::cutAfterDropsConnection()
{
    fixture::Route route;
    route.headers = {{"Content-Type", "text/html"}};
    route.body = QByteArray(1000, 'x');
    // Counts body bytes only. The head goes out whole and still declares all 1000 bytes, so the
    // client gets a reply that ends too early.
    route.cutAfterBytes = 100;
    m_server.addRoute(QStringLiteral("/cut"), route);
    RawResponse r = fetch(m_server.port(), "/cut");
    QVERIFY(r.complete);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.header("Content-Length"), QByteArray("1000"));
    QCOMPARE(r.body, QByteArray(100, 'x'));

    // Zero is a real cut and does not mean "no cut": the head is sent, hence status 200, and the
    // connection closes before the first body byte.
    route.cutAfterBytes = 0;
    m_server.addRoute(QStringLiteral("/cut0"), route);
    r = fetch(m_server.port(), "/cut0");
    QVERIFY(r.complete);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, QByteArray());
}

void TestFixture::trickleSendsByteByByte()
{
    fixture::Route route;
    route.headers = {{"Content-Type", "text/plain"}};
    route.body = "0123456789abcdefghij";
    // 20 bytes at 25 ms apart take about half a second, far below the 20 s limit of the fetch.
    route.trickleIntervalMs = 25;
    m_server.addRoute(QStringLiteral("/trickle"), route);
    qint64 sentAtFirstRead = -1;
    // The callback runs inside exchange(), between two reads, while the server is still sending.
    // Only its first call stores the count; a body sent in one go would give 20 there.
    const RawResponse r = fetch(m_server.port(), "/trickle", {}, 20000, [&](const QByteArray &) {
        if (sentAtFirstRead < 0)
            sentAtFirstRead = m_server.bodyBytesSent(QStringLiteral("/trickle"));
    });
    QVERIFY(r.complete);
    QCOMPARE(r.body, route.body);
    // When the first byte arrived most of the body had not even been sent.
    QVERIFY2(sentAtFirstRead < route.body.size(), QByteArray::number(sentAtFirstRead).constData());
    QVERIFY(r.bodyReads > 1);
}

void TestFixture::generatedBodyHasItsSize()
{
    fixture::Route route;
    route.headers = {{"Content-Type", "text/plain"}};
    route.body = "abc";
    // The body is a pattern repeated up to this size. 200000 is 3 * 66666 + 2, so the last round
    // stops after "ab" and the final three bytes are "cab".
    route.bodySize = 200000;
    m_server.addRoute(QStringLiteral("/big"), route);
    const RawResponse r = fetch(m_server.port(), "/big");
    QVERIFY(r.complete);
    QCOMPARE(r.body.size(), 200000);
    QCOMPARE(r.header("Content-Length"), QByteArray("200000"));
    QVERIFY(r.body.startsWith("abcabcabc"));
    QVERIFY(r.body.endsWith("cab"));
    QCOMPARE(m_server.bodyBytesSent(QStringLiteral("/big")), 200000);
}

void TestFixture::requestLogAndHeaders()
{
    // The server is shared, and earlier tests have left their requests in its log; the exact list
    // below needs an empty start.
    m_server.clearRequestLog();
    QVERIFY(m_server.requestLog().isEmpty());
    // The replies don't matter here. Each fetch returns after its exchange has ended, so the
    // requests are logged in this order.
    fetch(m_server.port(), "/~vantor_quill/2411.html", {"User-Agent: probe/1"});
    fetch(m_server.port(), "/~vantor_quill/2411.html?nc=1", {"User-Agent: probe/2"});
    fetch(m_server.port(), "/nothing/here");
    // The log keeps the target with its query, and a request that gets a 404 is in it too.
    QCOMPARE(m_server.requestLog(),
             (QStringList{"/~vantor_quill/2411.html", "/~vantor_quill/2411.html?nc=1",
                          "/nothing/here"}));
    QCOMPARE(m_server.requestTimes().size(), 3);
    QVERIFY(m_server.requestTimes()[0] <= m_server.requestTimes()[2]);
    // A path without a query counts its requests with any query, here both of them; a path with a
    // query counts that exact target, here one.
    QCOMPARE(m_server.requestCount(QStringLiteral("/~vantor_quill/2411.html")), 2);
    QCOMPARE(m_server.requestCount(QStringLiteral("/~vantor_quill/2411.html?nc=1")), 1);
    QCOMPARE(m_server.requestCount(QStringLiteral("/~vantor_quill/2190.html")), 0);

    const auto userAgent = [](const QList<QPair<QByteArray, QByteArray>> &headers) {
        for (const auto &[n, v] : headers) {
            if (n.compare("User-Agent", Qt::CaseInsensitive) == 0)
                return v;
        }
        return QByteArray();
    };
    // The same matching applies here: the latest request on the path is the one with ?nc=1, so the
    // agent is probe/2 and not probe/1.
    QCOMPARE(userAgent(m_server.lastRequestHeaders(QStringLiteral("/~vantor_quill/2411.html"))),
             QByteArray("probe/2"));
    QCOMPARE(
        userAgent(m_server.lastRequestHeaders(QStringLiteral("/~vantor_quill/2411.html?nc=1"))),
        QByteArray("probe/2"));
    QVERIFY(m_server.lastRequestHeaders(QStringLiteral("/~vantor_quill/2190.html")).isEmpty());
}

void TestFixture::stopEndsDelayAndTrickleAtOnce()
{
    // A server of its own, because a stopped one can't be started again and the shared one is
    // needed by other tests.
    fixture::JournalServer server;
    fixture::Route delayed;
    delayed.delayMs = 600000;
    delayed.body = "never";
    server.addRoute(QStringLiteral("/delayed"), delayed);
    fixture::Route trickle;
    trickle.trickleIntervalMs = 600000;
    // Two bytes, so that one goes out at once and the other is due only after the interval. The
    // count stays at 1, which gives the test a steady state to wait for.
    trickle.body = "ab";
    server.addRoute(QStringLiteral("/trickle"), trickle);
    QVERIFY(server.start());

    QTcpSocket a;
    QTcpSocket b;
    a.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    b.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(a.waitForConnected(5000));
    QVERIFY(b.waitForConnected(5000));
    a.write("GET /delayed HTTP/1.1\r\nHost: x\r\n\r\n");
    b.write("GET /trickle HTTP/1.1\r\nHost: x\r\n\r\n");
    // Pushes the requests out now instead of leaving them in the sockets' write buffers.
    a.flush();
    b.flush();
    QTRY_COMPARE_WITH_TIMEOUT(server.bodyBytesSent(QStringLiteral("/trickle")), qint64(1), 10000);
    // Each request has a server thread of its own: the trickle's first byte
    // says nothing of when the other thread took its request in.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(QStringLiteral("/delayed")), 1, 10000);

    // Ten minutes of delay and trickle are left: stop must not wait for them
    // (the test would time out if it did).
    server.stop();
    // The state is checked first because waitForDisconnected() returns false on a socket that is
    // already unconnected, and the close may have been noticed before this line.
    QTRY_VERIFY_WITH_TIMEOUT(
        a.state() == QAbstractSocket::UnconnectedState || a.waitForDisconnected(100), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        b.state() == QAbstractSocket::UnconnectedState || b.waitForDisconnected(100), 10000);
    // Stopping must drop the delayed reply, not send it early.
    QVERIFY(!a.readAll().contains("never"));
}

void TestFixture::stoppedServerRefuses()
{
    fixture::JournalServer server;
    QVERIFY(server.start());
    const quint16 port = server.port();
    // With no routes at all the server still answers, and this shows that the port was served
    // before the stop.
    QCOMPARE(fetch(port, "/").status, 404);
    server.stop();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(!socket.waitForConnected(5000));
    // Refused, and not timed out: nothing listens on the port any more.
    QCOMPARE(socket.error(), QAbstractSocket::ConnectionRefusedError);
    QVERIFY(!server.start()); // a stopped server stays stopped
}

namespace {
// A case file that reads; the tests change one line of it.
const QByteArray kCase = "# a comment\r\n"
                         "title: plain, a case\r\n"
                         "journal: runs\r\n"
                         "\r\n"
                         "mode: plain\r\n"
                         "nick: ink_reader\r\n"
                         "year: 2005\r\n"
                         "from-month: 1\r\n"
                         "to-month: 4\r\n"
                         "search: x\r\n"
                         "end: completed\r\n"
                         "exit: 0\r\n"
                         "log: expected/cyrillic.log\r\n"
                         "report: expected/cyrillic.htm\r\n";

// Works on a copy, so kCase stays whole. The line has to match byte for byte, with its \r\n if
// that is to go as well; if it is not found, the text comes back unchanged.
QByteArray caseWith(const QByteArray &line, const QByteArray &replacement)
{
    return QByteArray(kCase).replace(line, replacement);
}
} // namespace

void TestFixture::adultNoticeForms()
{
    fixture::JournalServer server;
    QString error;
    QVERIFY2(server.loadDirectory(fixture::fixtureDir() + "/notices", &error), qPrintable(error));
    QVERIFY(server.start());
    const quint16 port = server.port();
    const QByteArray base = server.baseUrl().toUtf8();
    // Encoded so that the URL travels as one form value: its colons and slashes become %3A and
    // %2F.
    const QByteArray ret
        = QUrl::toPercentEncoding(QString::fromUtf8(base + "~moth_light/502.html"));

    // LiveJournal: the notice until the cookie of a confirmation comes back.
    QVERIFY(fetch(port, "/~moth_light/502.html").body.contains("Adult Content Notice"));
    QVERIFY(postForm(port, "/misc/adult_concepts.bml", "ret=" + ret)
                .body.contains("Adult Content Notice")); // no adult_check: asked again
    const RawResponse confirmed = postForm(port, "/misc/adult_concepts.bml",
                                           "ret=" + ret + "&adult_check=Yes%2C+I+am+at+least+14");
    QCOMPARE(confirmed.status, 302);
    QCOMPARE(confirmed.header("Location"), base + "~moth_light/502.html");
    QCOMPARE(confirmed.header("Set-Cookie"), QByteArray("adult_concepts=1; path=/"));
    // exchange() keeps no cookies between requests, so the test has to hand back by itself the one
    // that the confirmation set.
    QVERIFY(fetch(port, "/~moth_light/502.html", {"Cookie: adult_concepts=1"})
                .body.contains("harbour by night"));
    // Only back to the service: a ret elsewhere goes nowhere.
    QCOMPARE(postForm(port, "/misc/adult_concepts.bml",
                      "ret=http%3A%2F%2Fexample.org%2F&adult_check=Yes")
                 .status,
             200);
    // The blocked notice offers no form at all.
    QVERIFY(!fetch(port, "/~moth_light/503.html").body.contains("<form"));

    // Dreamwidth: the server keeps the confirmation, only with the page's
    // own form token.
    const QByteArray page = fetch(port, "/801.html").body;
    QVERIFY(page.contains("value=\"" + server.formAuth() + "\""));
    // Starts with & because it is appended to the token field, once after a forged token and once
    // after the real one.
    const QByteArray fields
        = "&ret=" + QUrl::toPercentEncoding(server.journalBaseUrl() + "801.html")
        + "&journalid=4411&entryid=801&adult_check=Yes";
    // The forged token goes first: the list of confirmations is still empty afterwards, so the
    // refused form has left nothing behind.
    QCOMPARE(postForm(port, "/journal/adult_concepts", "lj_form_auth=forged" + fields).status, 403);
    QCOMPARE(server.adultConfirmations(), QStringList());
    const RawResponse kept = postForm(
        port, "/journal/adult_concepts",
        "lj_form_auth=" + QUrl::toPercentEncoding(QString::fromLatin1(server.formAuth())) + fields);
    QCOMPARE(kept.status, 302);
    // The two numbers are the journalid and entryid of the form.
    QCOMPARE(server.adultConfirmations(), QStringList{"concepts 4411 801"});
    QVERIFY(server.lastRequestBody("/journal/adult_concepts").endsWith("adult_check=Yes"));
    // No cookie is sent this time, so the post opens by what the server has kept. The confirmation
    // is for entry 801 alone: 802 still shows its notice.
    QVERIFY(fetch(port, "/801.html").body.contains("garden wall"));
    QVERIFY(fetch(port, "/802.html").body.contains("Restricted to 18+"));
}

void TestFixture::sessionStepBeforeEveryRouteOfAPage_data()
{
    QTest::addColumn<QByteArray>("adultCookie");
    QTest::addColumn<QByteArray>("answered");
    QTest::newRow("the notice") << QByteArray() << QByteArray("the notice");
    QTest::newRow("the page behind it")
        << QByteArray("; adult_concepts=1") << QByteArray("the month");
}

// A flagged journal's page takes the per-journal step before its notice and
// before the page the confirmed notice opens alike: the confirmation does not
// stand in for the journal's own session cookie.
void TestFixture::sessionStepBeforeEveryRouteOfAPage()
{
    QFETCH(QByteArray, adultCookie);
    QFETCH(QByteArray, answered);
    fixture::JournalServer server;
    fixture::Route notice;
    notice.body = "the notice";
    notice.sessionStep = true;
    fixture::Route confirmed = notice;
    confirmed.body = "the month";
    confirmed.adultConfirmed = "cookie adult_concepts";
    server.addRoute("/~owl/2005/05/", notice);
    server.addRoute("/~owl/2005/05/", confirmed);
    QVERIFY(server.start());
    const quint16 port = server.port();
    const QByteArray session = server.issueSession();
    const QByteArray id = session.split(':').value(2); // "sN"
    const QByteArray cookies
        = "Cookie: ljsession=" + session + "; ljloggedin=u17:" + id + adultCookie;

    const RawResponse step = fetch(port, "/~owl/2005/05/", {cookies});
    QCOMPARE(step.status, 302);
    QVERIFY2(step.header("Location").contains("/misc/get_domain_session.bml?return="),
             step.header("Location").constData());
    // Round the step: the service hands the journal's cookie over...
    const QUrl service(QString::fromUtf8(step.header("Location")));
    const RawResponse handOver
        = fetch(port, service.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority), {cookies});
    QCOMPARE(handOver.status, 302);
    const QUrl setter(QString::fromUtf8(handOver.header("Location")));
    const RawResponse set
        = fetch(port, setter.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority), {cookies});
    const QByteArray domainCookie = set.header("Set-Cookie").split(';').value(0);
    QVERIFY2(domainCookie.startsWith("ljdomsess."), set.header("Set-Cookie").constData());
    // ...and the same page, with it, answers as its route says.
    const RawResponse page = fetch(port, "/~owl/2005/05/", {cookies + "; " + domainCookie});
    QCOMPARE(page.status, 200);
    QCOMPARE(page.body, answered);
}

void TestFixture::flaggedJournalsBehindTheStep_data()
{
    QTest::addColumn<bool>("dreamwidth");
    QTest::newRow("LiveJournal") << false;
    QTest::newRow("Dreamwidth") << true;
}

// The flagged journals of flagged/, as a signed-in reader meets them: the
// month page through the per-journal step, then its notice, then the page
// behind it once the notice is confirmed, and the step again for a reader
// who comes without the journal's cookie.
void TestFixture::flaggedJournalsBehindTheStep()
{
    QFETCH(bool, dreamwidth);
    fixture::JournalServer server;
    QString error;
    QVERIFY2(server.loadDirectory(fixture::fixtureDir() + "/flagged", &error), qPrintable(error));
    QVERIFY(server.start());
    const QByteArray session = server.issueSession();
    const QByteArray signedIn
        = "ljsession=" + session + "; ljloggedin=u17:" + session.split(':').value(2);
    const QUrl month(dreamwidth ? server.journalBaseUrl() + "2005/05/"
                                : server.baseUrl() + "~lj_flagged/2005/05/");

    fixture::FetchedPage page = fixture::fetchPage(month, signedIn);
    QCOMPARE(page.status, 302);
    QVERIFY2(page.location.contains("get_domain_session.bml"), page.location.constData());
    page = fixture::fetchPage(QUrl(QString::fromUtf8(page.location)), signedIn);
    const fixture::FetchedPage set
        = fixture::fetchPage(QUrl(QString::fromUtf8(page.location)), signedIn);
    QCOMPARE(set.location, month.toEncoded());
    const QByteArray domainCookie = set.setCookie.split(';').value(0);
    QVERIFY2(domainCookie.startsWith("ljdomsess."), set.setCookie.constData());
    const QByteArray stepped = signedIn + "; " + domainCookie;

    page = fixture::fetchPage(month, stepped);
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains(dreamwidth ? "Discretion Advised" : "Adult Content Notice"));
    const QByteArray ret = QUrl::toPercentEncoding(month.toString());
    const RawResponse confirmed = dreamwidth
        ? postForm(server.port(), "/journal/adult_concepts",
                   "lj_form_auth=" + QUrl::toPercentEncoding(QString::fromLatin1(server.formAuth()))
                       + "&ret=" + ret + "&journalid=5522&entryid=0&adult_check=Yes")
        : postForm(server.port(), "/misc/adult_concepts.bml", "ret=" + ret + "&adult_check=Yes");
    QCOMPARE(confirmed.status, 302);
    const QByteArray adult = dreamwidth ? QByteArray() : QByteArray("; adult_concepts=1");

    page = fixture::fetchPage(month, stepped + adult);
    QCOMPARE(page.status, 200);
    QVERIFY2(page.body.contains("Dusk on the heath"), page.body.constData());
    QCOMPARE(fixture::fetchPage(month, signedIn + adult).status, 302);
}

void TestFixture::caseFileKeys()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The changed lines carry spaces on purpose, one after the search text and a second one before
    // the 4, to pin down how values are trimmed.
    const QString path = writeFile(
        dir.path(), QStringLiteral("my-case.case"),
        caseWith("search: x\r\n", "search: a b \r\n").replace("to-month: 4", "to-month:  4"));
    fixture::RunCase c;
    QString error;
    QVERIFY2(fixture::loadRunCase(path, &c, &error), qPrintable(error));
    // The name comes from the file name without its .case ending, not from a key in the file.
    QCOMPARE(c.name, QStringLiteral("my-case"));
    QCOMPARE(c.title, QStringLiteral("plain, a case"));
    QCOMPARE(c.journal, QStringLiteral("runs"));
    QVERIFY(!c.pattern);
    QCOMPARE(c.nick, QStringLiteral("ink_reader"));
    QCOMPARE(c.year, QStringLiteral("2005"));
    QCOMPARE(c.fromMonth, QStringLiteral("1"));
    QCOMPARE(c.toMonth, QStringLiteral(" 4"));  // one space after the colon is taken off, no more
    QCOMPARE(c.search, QStringLiteral("a b ")); // the rest of the line as it stands
    QCOMPARE(c.end, QStringLiteral("completed"));
    QVERIFY(!c.stopped());
    QCOMPARE(c.exitStatus, 0);
    QCOMPARE(c.standardError, QString()); // none unless given
    QCOMPARE(c.message, QString());
    QVERIFY(c.requests.isEmpty());
    // The case file lies in a temporary directory that has no "expected" folder, and yet it loads.
    // These files are thus not looked for beside the case file.
    QCOMPARE(c.logFile, QStringLiteral("expected/cyrillic.log"));
    QCOMPARE(c.reportFile, QStringLiteral("expected/cyrillic.htm"));

    // The new block brings its own mode line, so the old one has to be removed: a key given twice
    // is an error. "search:" with nothing after it counts as given and empty, unlike a file
    // without that line.
    const QString stopped = writeFile(
        dir.path(), QStringLiteral("stop.case"),
        caseWith("search: x\r\nend: completed\r\nexit: 0\r\n",
                 "mode: pattern\nsearch:\nstop-while-loading: slow.html\nend: stopped\nexit: 130\n"
                 "stderr: tobrin-search: interrupted\n"
                 "stderr: tobrin-search: a second line\n"
                 "requests: /~ink_reader/slow.html 1\n"
                 "requests: /~ink_reader/x.html?a=b c 0\n")
            .replace("mode: plain\r\n", ""));
    // Loads into the same c as before, so the empty search below also shows that the earlier "a b
    // " does not linger.
    QVERIFY2(fixture::loadRunCase(stopped, &c, &error), qPrintable(error));
    QVERIFY(c.pattern);
    QCOMPARE(c.search, QString());
    QVERIFY(c.stopped());
    QCOMPARE(c.stopWhileLoading, QStringLiteral("slow.html"));
    QCOMPARE(c.exitStatus, 130);
    // The lines that add up, in their order.
    QCOMPARE(c.standardError,
             QStringLiteral("tobrin-search: interrupted\ntobrin-search: a second line\n"));
    QCOMPARE(c.requests.size(), 2);
    QCOMPARE(c.requests[0], qMakePair(QStringLiteral("/~ink_reader/slow.html"), 1));
    // The count is what follows the last space, so the path before it may contain spaces itself.
    // Zero is a valid count.
    QCOMPARE(c.requests[1], qMakePair(QStringLiteral("/~ink_reader/x.html?a=b c"), 0));

    // The suite's own cases all read.
    const QList<fixture::RunCase> cases = fixture::runCases(&error);
    QVERIFY2(!cases.isEmpty(), qPrintable(error));
}

void TestFixture::badCaseFiles_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown key") << QByteArray("search: x") << QByteArray("serch: x")
                                 << "unknown key \"serch\"";
    QTest::newRow("no search") << QByteArray("search: x\r\n") << QByteArray() << "no \"search\"";
    QTest::newRow("a key twice") << QByteArray("search: x") << QByteArray("search: x\nsearch: y")
                                 << "\"search\" given twice";
    QTest::newRow("not key: value")
        << QByteArray("search: x") << QByteArray("search x") << "not a \"key: value\" line";
    QTest::newRow("bad mode") << QByteArray("mode: plain") << QByteArray("mode: regex")
                              << "\"regex\" is no value for \"mode\"";
    QTest::newRow("bad end") << QByteArray("end: completed") << QByteArray("end: done")
                             << "\"done\" is no value for \"end\"";
    QTest::newRow("bad exit") << QByteArray("exit: 0") << QByteArray("exit: 256")
                              << "\"256\" is no value for \"exit\"";
    QTest::newRow("stopped without a post")
        << QByteArray("end: completed") << QByteArray("end: stopped")
        << "\"stop-while-loading\" goes with \"end: stopped\"";
    QTest::newRow("a post but completed")
        << QByteArray("search: x") << QByteArray("search: x\nstop-while-loading: slow.html")
        << "\"stop-while-loading\" goes with \"end: stopped\"";
    const QString messageRule = "\"message\" goes with \"end: service-refused\", \"end: "
                                "journal-gone\" or \"end: refused\"";
    QTest::newRow("refused without a message")
        << QByteArray("end: completed") << QByteArray("end: service-refused") << messageRule;
    QTest::newRow("a journal gone without a message")
        << QByteArray("end: completed") << QByteArray("end: journal-gone") << messageRule;
    QTest::newRow("a message but stopped")
        << QByteArray("end: completed") << QByteArray("end: stopped\nmessage: stopped")
        << messageRule;
    QTest::newRow("requests without a count")
        << QByteArray("search: x") << QByteArray("search: x\nrequests: /a.html")
        << "\"/a.html\" is no value for \"requests\"";
    QTest::newRow("requests of no path")
        << QByteArray("search: x") << QByteArray("search: x\nrequests: a.html 1")
        << "\"a.html 1\" is no value for \"requests\"";
    QTest::newRow("no log") << QByteArray("log: expected/cyrillic.log\r\n") << QByteArray()
                            << "no \"log\"";
    QTest::newRow("refused with a report")
        << QByteArray("end: completed\r\nexit: 0\r\nlog: expected/cyrillic.log\r\n")
        << QByteArray("end: refused\nmessage: no\nexit: 2\n") << "a refused run has no \"report\"";
    QTest::newRow("missing expected file")
        << QByteArray("expected/cyrillic.log") << QByteArray("expected/nowhere.log")
        << "\"expected/nowhere.log\" does not exist";
}

void TestFixture::badCaseFiles()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, replacement);
    QFETCH(QString, reason);
    // Guards the table: if kCase is edited and a row's line no longer occurs in it, caseWith()
    // would change nothing, and the test would blame the loader for accepting a good file.
    QVERIFY(kCase.contains(line));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path
        = writeFile(dir.path(), QStringLiteral("bad.case"), caseWith(line, replacement));
    fixture::RunCase c;
    QString error;
    QVERIFY(!fixture::loadRunCase(path, &c, &error));
    // The message must give the full path of the case file along with the reason.
    QVERIFY2(error.contains(reason) && error.contains(path), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestFixture)
#include "test_fixture.moc"
