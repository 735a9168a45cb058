// What the browser makes of an answer, without a server: status words, titles
// of error pages, Retry-After, which types are loaded, which redirects are
// followed, transfer failures in words. The policies built on them have
// files of their own: test_refusalpolicy, test_noticepolicy and
// test_sessionstepwatch.

#include "web/answerrules.h"

#include <QTest>

using namespace tobrin;
using namespace tobrin::answers;

namespace {

// The clock for everything here that reckons with time, so that results do not depend on when the
// tests run. It is in UTC to match the GMT dates of the Retry-After rows.
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);

} // namespace

class TestAnswerRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusWords_data();
    void statusWords();
    void titleOfErrorPage_data();
    void titleOfErrorPage();
    void answerReasonJoinsDetails();
    void retryAfter_data();
    void retryAfter();
    void pageTypes_data();
    void pageTypes();
    void redirects_data();
    void redirects();
    void statusClasses_data();
    void statusClasses();
    void transferFailures_data();
    void transferFailures();
    void schemes_data();
    void schemes();
    void sizesAndDurations();
    void headerBytes();
};

// For a code with a standard phrase the server's words are ignored. Only an unknown code shows
// them, and then reduced to plain words, since they come from outside and end up in messages.
void TestAnswerRules::statusWords_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("serverPhrase");
    QTest::addColumn<QString>("expected");

    QTest::newRow("standard phrase") << 404 << QByteArray("Not Found") << "404 Not Found";
    QTest::newRow("standard phrase wins over the server's")
        << 503 << QByteArray("Go away, robot") << "503 Service Unavailable";
    QTest::newRow("412 named") << 412 << QByteArray() << "412 Precondition Failed";
    // Punctuation is dropped, not replaced: the "!" leaves nothing behind.
    QTest::newRow("unknown code, server's words")
        << 599 << QByteArray("Custom Thing!") << "599 Custom Thing";
    // Escape, "[", the line break, "-" and ":" vanish without leaving a space, which is why "Red"
    // and "Set" run together; the space before "x" was in the input.
    QTest::newRow("unknown code, escapes and line breaks dropped")
        << 599 << QByteArray("\x1b[31mRed\r\nSet-Cookie: x") << "599 31mRedSetCookie x";
    QTest::newRow("unknown code, spaces collapsed") << 299 << QByteArray("  a   b  ") << "299 a b";
    // Of the 60 bytes given, the 30 "a" and the first 10 "b" make up the 40.
    QTest::newRow("unknown code, at most 40 bytes read")
        << 599 << QByteArray(30, 'a') + QByteArray(30, 'b')
        << "599 " + QString(30, QLatin1Char('a')) + QString(10, QLatin1Char('b'));
    QTest::newRow("unknown code, no words") << 599 << QByteArray() << "599";
    // Two bytes outside ASCII and a "!" leave no words, and then no space may trail the code.
    QTest::newRow("unknown code, nothing plain") << 599 << QByteArray("\xd0\x9e!") << "599";
}

void TestAnswerRules::statusWords()
{
    QFETCH(int, status);
    QFETCH(QByteArray, serverPhrase);
    QFETCH(QString, expected);
    QCOMPARE(statusText(status, serverPhrase), expected);
}

// "given" says whether the title adds anything to the status "404 Not Found", which the slot
// passes for every row; "detail" is the title after cleaning.
void TestAnswerRules::titleOfErrorPage_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("detail");

    const QString longTitle = QString(120, QLatin1Char('t'));
    QTest::newRow("own words") << "Journal suspended" << true << "Journal suspended";
    QTest::newRow("repeats the status") << "404 Not Found" << false << QString();
    // The phrase alone, without its number and in another case, still counts as a repetition.
    QTest::newRow("repeats the phrase") << "not found" << false << QString();
    QTest::newRow("empty") << QString() << false << QString();
    // U+200E is an invisible direction mark, so a title of this kind looks blank although it is
    // not an empty string.
    QTest::newRow("only white space and controls")
        << QStringLiteral(" \t\u0007\u200e ") << false << QString();
    // Escape and NUL each turn into a space, while "[2J" stays as harmless text. QStringLiteral
    // keeps the NUL inside the string; built from a plain char pointer the title would end there.
    QTest::newRow("controls become spaces")
        << QStringLiteral("Gone\u001b[2J\u0000away") << true << "Gone [2J away";
    // U+202E would reverse the text after it, and U+2028 and U+2029 would break the line of a
    // message.
    QTest::newRow("direction overrides and line separators")
        << QStringLiteral("a\u202eb\u2028c\u2029d") << true << "a b c d";
    QTest::newRow("white space collapsed") << "  Too \n\n many  " << true << "Too many";
    QTest::newRow("exactly 100 kept")
        << QString(100, QLatin1Char('t')) << true << QString(100, QLatin1Char('t'));
    // The ellipsis counts towards the limit: 120 characters become 99 and the ellipsis, 100
    // together.
    QTest::newRow("longer cut with an ellipsis")
        << longTitle << true << longTitle.left(99) + QChar(0x2026);
}

void TestAnswerRules::titleOfErrorPage()
{
    QFETCH(QString, title);
    QFETCH(bool, given);
    QFETCH(QString, detail);
    // A value no title yields, to show that the output is left as it was when there is nothing to
    // add.
    QString got = QStringLiteral("untouched");
    QCOMPARE(titleDetail(title, QStringLiteral("404 Not Found"), &got), given);
    QCOMPARE(got, given ? detail : QStringLiteral("untouched"));
    // cleanTitle on its own must give the same text. It is not compared for the other rows, where
    // a title such as "404 Not Found" is turned down for repeating the status, not for being
    // unclean.
    if (given)
        QCOMPARE(cleanTitle(title), detail);
}

// Without details there are no brackets; several details share one pair and are parted by
// semicolons.
void TestAnswerRules::answerReasonJoinsDetails()
{
    QCOMPARE(answerReason(QStringLiteral("404 Not Found"), {}),
             QStringLiteral("the server answered 404 Not Found"));
    QCOMPARE(answerReason(QStringLiteral("429 Too Many Requests"),
                          {QStringLiteral("Slow down"), QStringLiteral("asked to wait 600 s")}),
             QStringLiteral("the server answered 429 Too Many Requests (Slow down; asked to wait "
                            "600 s)"));
}

// In rows that are not understood the seconds are only a filler, which the slot does not compare.
void TestAnswerRules::retryAfter_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("understood");
    QTest::addColumn<qint64>("seconds");

    QTest::newRow("seconds") << QByteArray("120") << true << qint64(120);
    QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
    QTest::newRow("white space around") << QByteArray(" 5\t") << true << qint64(5);
    // Twenty digits do not fit in a qint64, so this also shows that an overflow is taken as a very
    // long wait and not as nonsense. The cap is 1000000000; the next row, one below it, comes back
    // exact.
    QTest::newRow("huge number capped")
        << QByteArray("99999999999999999999") << true << qint64(1000000000);
    QTest::newRow("nine digits kept") << QByteArray("999999999") << true << qint64(999999999);
    QTest::newRow("empty") << QByteArray() << false << qint64(0);
    QTest::newRow("negative") << QByteArray("-5") << false << qint64(0);
    QTest::newRow("fraction") << QByteArray("1.5") << false << qint64(0);
    QTest::newRow("words") << QByteArray("soon") << false << qint64(0);
    // 12:01:30 is 90 seconds after kNow.
    QTest::newRow("HTTP date ahead")
        << QByteArray("Sun, 01 Mar 2026 12:01:30 GMT") << true << qint64(90);
    // A date an hour before kNow is understood and means no wait, never a negative one.
    QTest::newRow("HTTP date gone by")
        << QByteArray("Sun, 01 Mar 2026 11:00:00 GMT") << true << qint64(0);
    // 14:00:10 at +0200 is 12:00:10 UTC, 10 seconds after kNow; read without its offset it would
    // give two hours more.
    QTest::newRow("date with an offset")
        << QByteArray("Sun, 01 Mar 2026 14:00:10 +0200") << true << qint64(10);
    QTest::newRow("not a date") << QByteArray("Sun, 99 Foo 2026 GMT") << false << qint64(0);
}

void TestAnswerRules::retryAfter()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, understood);
    QFETCH(qint64, seconds);
    const std::optional<qint64> wait = retryAfterSeconds(value, kNow);
    QCOMPARE(wait.has_value(), understood);
    if (understood)
        QCOMPARE(*wait, seconds);
}

// A declared type settles the matter by itself. The first bytes are looked at only when there is
// no type, and "complete" says whether more of them can still come.
void TestAnswerRules::pageTypes_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("firstBytes");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("refusal"); // empty: allowed

    const QByteArray html = "<html><body>text</body></html>";
    // The length is given because the last byte is a NUL, at which a plain string would end.
    const QByteArray binary = QByteArray("GIF89a\x01\x00", 8);
    QTest::newRow("html with parameters")
        << QByteArray("text/html; charset=utf-8") << html << true << QString();
    QTest::newRow("type in capitals")
        << QByteArray(" TEXT/HTML ;charset=koi8-r") << html << true << QString();
    QTest::newRow("xhtml") << QByteArray("application/xhtml+xml") << html << true << QString();
    QTest::newRow("plain text") << QByteArray("text/plain") << html << true << QString();
    // The same bytes that are refused without a type pass here: the declared type is believed.
    QTest::newRow("html type, binary bytes")
        << QByteArray("text/html") << binary << true << QString();
    QTest::newRow("image") << QByteArray("image/png") << html << true
                           << "not a text page (image/png)";
    // No byte of the body has come and the type alone decides, so such an answer can be refused
    // early. The parameter "q=1" is left out of the reason.
    QTest::newRow("image, refused before the body")
        << QByteArray("image/png; q=1") << QByteArray() << false << "not a text page (image/png)";
    QTest::newRow("no type, text") << QByteArray() << html << true << QString();
    QTest::newRow("no type, binary, complete")
        << QByteArray() << binary << true << "not a text page (no type, binary content)";
    // Eight bytes of an unfinished answer are too few to judge, so it is allowed for the time
    // being; the same call made with more bytes may still refuse it, as the next row shows.
    QTest::newRow("no type, binary, too little yet")
        << QByteArray() << binary << false << QString();
    QTest::newRow("no type, binary, enough to judge")
        << QByteArray() << binary + QByteArray(kSniffBytes, 'x') << false
        << "not a text page (no type, binary content)";
    // Form feed and escape pass as text too. The space after \x0c matters: without it the "d"
    // would be read as part of the hex escape.
    QTest::newRow("no type, tabs and line breaks are text")
        << QByteArray() << QByteArray("a\tb\r\nc\x0c d\x1b") << true << QString();
}

void TestAnswerRules::pageTypes()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, firstBytes);
    QFETCH(bool, complete);
    QFETCH(QString, refusal);
    QString why;
    QCOMPARE(typeAllowed(contentType, firstBytes, complete, &why), refusal.isEmpty());
    QCOMPARE(why, refusal);
}

// "visits" is how often the chain has been at the target already, and "hops" the number of this
// redirect in the chain, counted from 1.
void TestAnswerRules::redirects_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<int>("visits");
    QTest::addColumn<int>("hops");
    QTest::addColumn<QString>("refusal"); // empty: followed

    const QString ok = QStringLiteral("http://nick.journal.example/2005/01/");
    QTest::newRow("first hop") << ok << QByteArray("/2005/01/") << 0 << 1 << QString();
    // One return is allowed because a site may set a cookie and send the browser back to the
    // address it came from; only the next return is a loop.
    QTest::newRow("same address once more, after a cookie")
        << ok << QByteArray("/2005/01/") << 1 << 2 << QString();
    QTest::newRow("third visit is a loop")
        << ok << QByteArray("/2005/01/") << 2 << 3 << "redirect loop";
    // The slot passes 20 as the limit, so this row and the next stand on either side of it.
    QTest::newRow("twenty hops") << ok << QByteArray("/x") << 0 << 20 << QString();
    QTest::newRow("twenty-one hops")
        << ok << QByteArray("/x") << 0 << 21 << "more than 20 redirects";
    QTest::newRow("script") << "javascript:alert(1)" << QByteArray("javascript:alert(1)") << 0 << 1
                            << "redirect to javascript:alert(1), which is not loaded";
    QTest::newRow("file") << "file:///etc/passwd" << QByteArray("file:///etc/passwd") << 0 << 1
                          << "redirect to file:///etc/passwd, which is not loaded";
    // The scheme is a web one, but without a host there is nothing to connect to.
    QTest::newRow("no host") << "http:///x" << QByteArray("http:///x") << 0 << 1
                             << "redirect to http:///x, which is not loaded";
    QTest::newRow("long location cut at 200")
        << "ftp://h/" + QString(300, QLatin1Char('a')) << "ftp://h/" + QByteArray(300, 'a') << 0
        << 1 << "redirect to ftp://h/" + QString(192, QLatin1Char('a')) + ", which is not loaded";
}

void TestAnswerRules::redirects()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, location);
    QFETCH(int, visits);
    QFETCH(int, hops);
    QFETCH(QString, refusal);
    QString why;
    QCOMPARE(redirectAllowed(QUrl(target), location, visits, hops, 20, &why), refusal.isEmpty());
    // An allowed redirect must leave the reason empty, so a caller never finds a reason beside a
    // yes.
    QCOMPARE(why, refusal);
}

// The two classes do not overlap in any row: a status is a redirect, a refusal or neither.
void TestAnswerRules::statusClasses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("redirect");
    QTest::addColumn<bool>("refusal");

    for (const int status : {301, 302, 303, 307, 308})
        QTest::addRow("%d", status) << status << true << false;
    // Being in the 300s is not enough to be followed: 300, 304, 305 and 306 are not redirects
    // here.
    for (const int status : {300, 304, 305, 306, 200, 404})
        QTest::addRow("%d", status) << status << false << false;
    for (const int status : {429, 503})
        QTest::addRow("%d", status) << status << false << true;
    // 412 is no refusal in this sense, though RefusalPolicy gives the service up over it at once;
    // see the 412 rows of refusals_data.
    for (const int status : {412, 500, 502})
        QTest::addRow("%d", status) << status << false << false;
}

void TestAnswerRules::statusClasses()
{
    QFETCH(int, status);
    QFETCH(bool, redirect);
    QFETCH(bool, refusal);
    QCOMPARE(isRedirectStatus(status), redirect);
    QCOMPARE(isRefusalStatus(status), refusal);
}

// "statusCame" is the expected isStatusError: true for the errors Qt raises for an answer that did
// arrive with a status, false for those of the connection.
void TestAnswerRules::transferFailures_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("errorString");
    QTest::addColumn<bool>("statusCame");
    QTest::addColumn<QString>("reason");

    using E = QNetworkReply;
    // The common failures are put in words of their own that name the host. Qt's text is kept only
    // where it tells the cause, as for the handshake and the missing network.
    QTest::newRow("refused") << int(E::ConnectionRefusedError) << "Connection refused" << false
                             << "connection refused by h.example";
    QTest::newRow("no host") << int(E::HostNotFoundError) << "Host not found" << false
                             << "host h.example not found";
    QTest::newRow("closed early") << int(E::RemoteHostClosedError) << "closed" << false
                                  << "connection closed by h.example before the page was complete";
    QTest::newRow("timed out") << int(E::TimeoutError) << "timeout" << false
                               << "connection to h.example timed out";
    QTest::newRow("handshake") << int(E::SslHandshakeFailedError) << "bad certificate" << false
                               << "secure connection to h.example failed: bad certificate";
    QTest::newRow("no network") << int(E::TemporaryNetworkFailureError) << "offline" << false
                                << "no network: offline";
    // Grouped with the status errors, yet worded as a matter of compressed data, without the host
    // and without Qt's text.
    QTest::newRow("compression bomb")
        << int(E::UnknownContentError) << "Decompression failed: too large" << true
        << "compressed data that could not be decoded or expands too far";
    // What has no wording of its own falls back to Qt's text with the host in brackets.
    QTest::newRow("other") << int(E::ProtocolFailure) << "Protocol error" << false
                           << "Protocol error (h.example)";
    QTest::newRow("404 as Qt raises it")
        << int(E::ContentNotFoundError) << "Not Found" << true << "Not Found (h.example)";
    QTest::newRow("403") << int(E::ContentAccessDenied) << "Forbidden" << true
                         << "Forbidden (h.example)";
    QTest::newRow("500") << int(E::InternalServerError) << "Server error" << true
                         << "Server error (h.example)";
    QTest::newRow("wrong method") << int(E::ProtocolInvalidOperationError) << "Bad request" << true
                                  << "Bad request (h.example)";
}

void TestAnswerRules::transferFailures()
{
    QFETCH(int, error);
    QFETCH(QString, errorString);
    QFETCH(bool, statusCame);
    QFETCH(QString, reason);
    const auto code = QNetworkReply::NetworkError(error);
    QCOMPARE(isStatusError(code), statusCame);
    QCOMPARE(networkReason(code, errorString, QStringLiteral("h.example")), reason);
}

// "webScheme" looks at the scheme alone, while "web" also asks for a host; a reason exists only
// for what is not a web address.
void TestAnswerRules::schemes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("webScheme");
    QTest::addColumn<bool>("web");
    QTest::addColumn<QString>("reason");

    QTest::newRow("http") << "http://a.example/" << true << true << QString();
    QTest::newRow("https in capitals") << "HTTPS://a.example/" << true << true << QString();
    // The one row where the two answers differ: with a single slash QUrl finds a scheme and a path
    // but no host.
    QTest::newRow("no host") << "http:/x" << true << false << "not a web address: http:/x";
    // Without a scheme there is none to name, so the reason quotes the whole address.
    QTest::newRow("relative") << "/2005/01/" << false << false << "not a web address: /2005/01/";
    QTest::newRow("no scheme") << "a.example/x" << false << false
                               << "not a web address: a.example/x";
    QTest::newRow("data") << "data:text/html,hi" << false << false
                          << "address scheme data: is not loaded";
    // QUrl lowers the case of a scheme, so the reason says "file:" whatever the address wrote.
    QTest::newRow("file in capitals")
        << "FILE:///etc/passwd" << false << false << "address scheme file: is not loaded";
}

void TestAnswerRules::schemes()
{
    QFETCH(QString, address);
    QFETCH(bool, webScheme);
    QFETCH(bool, web);
    QFETCH(QString, reason);
    const QUrl url(address);
    QCOMPARE(isWebScheme(url), webScheme);
    QCOMPARE(isWebAddress(url), web);
    if (!web)
        QCOMPARE(schemeReason(url, address), reason);
}

// A larger unit is used only when it divides the number evenly, so that a limit is never rounded:
// one byte over 1 MiB is given in bytes, and 1500 ms does not become seconds.
void TestAnswerRules::sizesAndDurations()
{
    QCOMPARE(sizeText(16LL * 1024 * 1024), QStringLiteral("16 MiB"));
    QCOMPARE(sizeText(1000), QStringLiteral("1000 bytes"));
    QCOMPARE(sizeText(1024 * 1024 + 1), QStringLiteral("1048577 bytes"));
    QCOMPARE(pageTooLarge(16LL * 1024 * 1024), QStringLiteral("larger than 16 MiB"));
    QCOMPARE(durationText(60000), QStringLiteral("60 s"));
    QCOMPARE(durationText(1500), QStringLiteral("1500 ms"));
    QCOMPARE(headersTooLarge(64 * 1024),
             QStringLiteral("the answer's headers are larger than 64 KiB"));
}

void TestAnswerRules::headerBytes()
{
    // 16 for the status line's fixed part, each header with ": " and CRLF.
    QCOMPARE(keptHeaderBytes("OK", {}), qint64(18));
    // 25 for the status line, 25 for the first header and 5 for the second make 55; a header with
    // an empty value still costs its name and 4.
    QCOMPARE(keptHeaderBytes("Not Found", {{"Content-Type", "text/html"}, {"X", ""}}),
             qint64(16 + 9 + 12 + 9 + 4 + 1 + 4));
}

// Runs with a QCoreApplication, so no display is needed. The moc include after it is there because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAnswerRules)
#include "test_answerrules.moc"
