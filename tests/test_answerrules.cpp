// What the browser makes of an answer, without a server: status words, titles
// of error pages, Retry-After, which types are loaded, which redirects are
// followed, transfer failures in words; and the policy on refusals (one more
// try after a short wait, the service given up after a bot-policy answer or
// refusals in a row); what is done with an adult-content notice (its form
// sent or not, once a load); and the watch on the signed-in session's
// per-journal step.

#include "web/answerrules.h"
#include "web/noticepolicy.h"
#include "web/refusalpolicy.h"
#include "web/sessionstepwatch.h"

#include <QHash>
#include <QNetworkCookie>
#include <QTest>

using namespace tobrin;
using namespace tobrin::answers;

namespace {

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
    void refusals_data();
    void refusals();
    void notices_data();
    void notices();
    void sessionStep_data();
    void sessionStep();
};

void TestAnswerRules::statusWords_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("serverPhrase");
    QTest::addColumn<QString>("expected");

    QTest::newRow("standard phrase") << 404 << QByteArray("Not Found") << "404 Not Found";
    QTest::newRow("standard phrase wins over the server's")
        << 503 << QByteArray("Go away, robot") << "503 Service Unavailable";
    QTest::newRow("412 named") << 412 << QByteArray() << "412 Precondition Failed";
    QTest::newRow("unknown code, server's words")
        << 599 << QByteArray("Custom Thing!") << "599 Custom Thing";
    QTest::newRow("unknown code, escapes and line breaks dropped")
        << 599 << QByteArray("\x1b[31mRed\r\nSet-Cookie: x") << "599 31mRedSetCookie x";
    QTest::newRow("unknown code, spaces collapsed") << 299 << QByteArray("  a   b  ") << "299 a b";
    QTest::newRow("unknown code, at most 40 bytes read")
        << 599 << QByteArray(30, 'a') + QByteArray(30, 'b')
        << "599 " + QString(30, QLatin1Char('a')) + QString(10, QLatin1Char('b'));
    QTest::newRow("unknown code, no words") << 599 << QByteArray() << "599";
    QTest::newRow("unknown code, nothing plain") << 599 << QByteArray("\xd0\x9e!") << "599";
}

void TestAnswerRules::statusWords()
{
    QFETCH(int, status);
    QFETCH(QByteArray, serverPhrase);
    QFETCH(QString, expected);
    QCOMPARE(statusText(status, serverPhrase), expected);
}

void TestAnswerRules::titleOfErrorPage_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("detail");

    const QString longTitle = QString(120, QLatin1Char('t'));
    QTest::newRow("own words") << "Journal suspended" << true << "Journal suspended";
    QTest::newRow("repeats the status") << "404 Not Found" << false << QString();
    QTest::newRow("repeats the phrase") << "not found" << false << QString();
    QTest::newRow("empty") << QString() << false << QString();
    QTest::newRow("only white space and controls")
        << QStringLiteral(" \t\u0007\u200e ") << false << QString();
    QTest::newRow("controls become spaces")
        << QStringLiteral("Gone\u001b[2J\u0000away") << true << "Gone [2J away";
    QTest::newRow("direction overrides and line separators")
        << QStringLiteral("a\u202eb\u2028c\u2029d") << true << "a b c d";
    QTest::newRow("white space collapsed") << "  Too \n\n many  " << true << "Too many";
    QTest::newRow("exactly 100 kept")
        << QString(100, QLatin1Char('t')) << true << QString(100, QLatin1Char('t'));
    QTest::newRow("longer cut with an ellipsis")
        << longTitle << true << longTitle.left(99) + QChar(0x2026);
}

void TestAnswerRules::titleOfErrorPage()
{
    QFETCH(QString, title);
    QFETCH(bool, given);
    QFETCH(QString, detail);
    QString got = QStringLiteral("untouched");
    QCOMPARE(titleDetail(title, QStringLiteral("404 Not Found"), &got), given);
    QCOMPARE(got, given ? detail : QStringLiteral("untouched"));
    if (given)
        QCOMPARE(cleanTitle(title), detail);
}

void TestAnswerRules::answerReasonJoinsDetails()
{
    QCOMPARE(answerReason(QStringLiteral("404 Not Found"), {}),
             QStringLiteral("the server answered 404 Not Found"));
    QCOMPARE(answerReason(QStringLiteral("429 Too Many Requests"),
                          {QStringLiteral("Slow down"), QStringLiteral("asked to wait 600 s")}),
             QStringLiteral("the server answered 429 Too Many Requests (Slow down; asked to wait "
                            "600 s)"));
}

void TestAnswerRules::retryAfter_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("understood");
    QTest::addColumn<qint64>("seconds");

    QTest::newRow("seconds") << QByteArray("120") << true << qint64(120);
    QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
    QTest::newRow("white space around") << QByteArray(" 5\t") << true << qint64(5);
    QTest::newRow("huge number capped")
        << QByteArray("99999999999999999999") << true << qint64(1000000000);
    QTest::newRow("nine digits kept") << QByteArray("999999999") << true << qint64(999999999);
    QTest::newRow("empty") << QByteArray() << false << qint64(0);
    QTest::newRow("negative") << QByteArray("-5") << false << qint64(0);
    QTest::newRow("fraction") << QByteArray("1.5") << false << qint64(0);
    QTest::newRow("words") << QByteArray("soon") << false << qint64(0);
    QTest::newRow("HTTP date ahead")
        << QByteArray("Sun, 01 Mar 2026 12:01:30 GMT") << true << qint64(90);
    QTest::newRow("HTTP date gone by")
        << QByteArray("Sun, 01 Mar 2026 11:00:00 GMT") << true << qint64(0);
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

void TestAnswerRules::pageTypes_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("firstBytes");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("refusal"); // empty: allowed

    const QByteArray html = "<html><body>text</body></html>";
    const QByteArray binary = QByteArray("GIF89a\x01\x00", 8);
    QTest::newRow("html with parameters")
        << QByteArray("text/html; charset=utf-8") << html << true << QString();
    QTest::newRow("type in capitals")
        << QByteArray(" TEXT/HTML ;charset=koi8-r") << html << true << QString();
    QTest::newRow("xhtml") << QByteArray("application/xhtml+xml") << html << true << QString();
    QTest::newRow("plain text") << QByteArray("text/plain") << html << true << QString();
    QTest::newRow("html type, binary bytes")
        << QByteArray("text/html") << binary << true << QString();
    QTest::newRow("image") << QByteArray("image/png") << html << true
                           << "not a text page (image/png)";
    QTest::newRow("image, refused before the body")
        << QByteArray("image/png; q=1") << QByteArray() << false << "not a text page (image/png)";
    QTest::newRow("no type, text") << QByteArray() << html << true << QString();
    QTest::newRow("no type, binary, complete")
        << QByteArray() << binary << true << "not a text page (no type, binary content)";
    QTest::newRow("no type, binary, too little yet")
        << QByteArray() << binary << false << QString();
    QTest::newRow("no type, binary, enough to judge")
        << QByteArray() << binary + QByteArray(kSniffBytes, 'x') << false
        << "not a text page (no type, binary content)";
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

void TestAnswerRules::redirects_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<int>("visits");
    QTest::addColumn<int>("hops");
    QTest::addColumn<QString>("refusal"); // empty: followed

    const QString ok = QStringLiteral("http://nick.journal.example/2005/01/");
    QTest::newRow("first hop") << ok << QByteArray("/2005/01/") << 0 << 1 << QString();
    QTest::newRow("same address once more, after a cookie")
        << ok << QByteArray("/2005/01/") << 1 << 2 << QString();
    QTest::newRow("third visit is a loop")
        << ok << QByteArray("/2005/01/") << 2 << 3 << "redirect loop";
    QTest::newRow("twenty hops") << ok << QByteArray("/x") << 0 << 20 << QString();
    QTest::newRow("twenty-one hops")
        << ok << QByteArray("/x") << 0 << 21 << "more than 20 redirects";
    QTest::newRow("script") << "javascript:alert(1)" << QByteArray("javascript:alert(1)") << 0 << 1
                            << "redirect to javascript:alert(1), which is not loaded";
    QTest::newRow("file") << "file:///etc/passwd" << QByteArray("file:///etc/passwd") << 0 << 1
                          << "redirect to file:///etc/passwd, which is not loaded";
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
    QCOMPARE(why, refusal);
}

void TestAnswerRules::statusClasses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("redirect");
    QTest::addColumn<bool>("refusal");

    for (const int status : {301, 302, 303, 307, 308})
        QTest::addRow("%d", status) << status << true << false;
    for (const int status : {300, 304, 305, 306, 200, 404})
        QTest::addRow("%d", status) << status << false << false;
    for (const int status : {429, 503})
        QTest::addRow("%d", status) << status << false << true;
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

void TestAnswerRules::transferFailures_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("errorString");
    QTest::addColumn<bool>("statusCame");
    QTest::addColumn<QString>("reason");

    using E = QNetworkReply;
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
    QTest::newRow("compression bomb")
        << int(E::UnknownContentError) << "Decompression failed: too large" << true
        << "compressed data that could not be decoded or expands too far";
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

void TestAnswerRules::schemes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("webScheme");
    QTest::addColumn<bool>("web");
    QTest::addColumn<QString>("reason");

    QTest::newRow("http") << "http://a.example/" << true << true << QString();
    QTest::newRow("https in capitals") << "HTTPS://a.example/" << true << true << QString();
    QTest::newRow("no host") << "http:/x" << true << false << "not a web address: http:/x";
    QTest::newRow("relative") << "/2005/01/" << false << false << "not a web address: /2005/01/";
    QTest::newRow("no scheme") << "a.example/x" << false << false
                               << "not a web address: a.example/x";
    QTest::newRow("data") << "data:text/html,hi" << false << false
                          << "address scheme data: is not loaded";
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
    QCOMPARE(keptHeaderBytes("Not Found", {{"Content-Type", "text/html"}, {"X", ""}}),
             qint64(16 + 9 + 12 + 9 + 4 + 1 + 4));
}

// Each step is "address status [Retry-After]" for an error answer, "address
// status" with a status below 400 for a final answer of another kind, or
// "new" for the next page. Each outcome is "retry N" (asked once more after N
// seconds), "fail" with the details the failure adds, or "-" for steps that
// have none.
void TestAnswerRules::refusals_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<QString>("serviceRefusal");

    QTest::newRow("short wait: asked once more, then given up")
        << QStringList{"a 429 5", "a 429 5"}
        << QStringList{"retry 5", "fail again after the wait it asked for"} << QString();
    QTest::newRow("the longest wait allowed")
        << QStringList{"a 503 120"} << QStringList{"retry 120"} << QString();
    QTest::newRow("a wait too long is not waited")
        << QStringList{"a 503 121"} << QStringList{"fail asked to wait 121 s"} << QString();
    QTest::newRow("no Retry-After") << QStringList{"a 429"} << QStringList{"fail"} << QString();
    QTest::newRow("a Retry-After not understood")
        << QStringList{"a 429 later"} << QStringList{"fail"} << QString();
    QTest::newRow("three addresses refused in a row")
        << QStringList{"a 429", "b 429", "c 503"} << QStringList{"fail", "fail", "fail"}
        << "HTTP 503 Service Unavailable for 3 addresses in a row";
    QTest::newRow("the retried address counts once")
        << QStringList{"a 429 1", "a 429 1", "new", "b 429", "new", "c 429"}
        << QStringList{"retry 1", "fail again after the wait it asked for", "-", "fail", "-",
                       "fail"}
        << "HTTP 429 Too Many Requests for 3 addresses in a row";
    QTest::newRow("a page between breaks the row")
        << QStringList{"a 429", "b 429", "ok 200", "c 429", "d 429"}
        << QStringList{"fail", "fail", "-", "fail", "fail"} << QString();
    QTest::newRow("an error page between breaks the row too")
        << QStringList{"a 429", "b 429", "x 404", "c 429", "d 429"}
        << QStringList{"fail", "fail", "fail", "fail", "fail"} << QString();
    QTest::newRow("412: the service refuses at once")
        << QStringList{"a 412"} << QStringList{"fail"} << "HTTP 412 Precondition Failed";
    QTest::newRow("412 with a Retry-After is not waited")
        << QStringList{"a 412 1"} << QStringList{"fail"} << "HTTP 412 Precondition Failed";
    QTest::newRow("a new page may be asked once more again")
        << QStringList{"a 429 2", "a 429 2", "new", "a 429 2"}
        << QStringList{"retry 2", "fail again after the wait it asked for", "-", "retry 2"}
        << QString();
    QTest::newRow("another address of the same page is asked once more too")
        << QStringList{"a 429 1", "b 429 1"} << QStringList{"retry 1", "retry 1"} << QString();
}

void TestAnswerRules::refusals()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, serviceRefusal);
    QCOMPARE(steps.size(), outcomes.size());

    RefusalPolicy policy(120);
    // The address a load asked once more, as the browser keeps it a load.
    QUrl retried;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QStringList parts = steps.at(i).split(QLatin1Char(' '));
        QString outcome = QStringLiteral("-");
        if (parts.at(0) == QLatin1String("new")) {
            retried = QUrl();
        } else if (const int status = parts.at(1).toInt(); status < 400) {
            policy.answered(status);
        } else {
            const QUrl url(QStringLiteral("http://j.example/") + parts.at(0));
            qint64 wait = -1;
            QStringList details;
            if (policy.retryAfterError(status, statusText(status, {}), parts.value(2).toLatin1(),
                                       kNow, retried == url, &wait, &details)) {
                QVERIFY(details.isEmpty());
                retried = url;
                outcome = QStringLiteral("retry %1").arg(wait);
            } else {
                outcome = (QStringList{QStringLiteral("fail")} + details).join(QLatin1Char(' '));
            }
        }
        QVERIFY2(outcome == outcomes.at(i),
                 qPrintable(QStringLiteral("step %1 (%2): %3").arg(i).arg(steps.at(i), outcome)));
    }
    QCOMPARE(policy.serviceRefusal(), serviceRefusal);
}

// A load of http://alice.example.com/1.html step by step: "form ACTION" (the
// page is a notice whose form goes to ACTION), "blocked" (a notice without a
// form), "page" (the page itself), "fail" (the load failed), "new" (the next
// load). Each step's outcome: "send" when the form is to be sent, else the
// state the page is in; for "fail", "notice" when the notice is what the page
// is, else "failed"; "-" for "new".
void TestAnswerRules::notices_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QStringList>("formHosts");
    QTest::addColumn<bool>("pageHost");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<int>("state"); // AdultNoticeState at the end

    const QStringList service{"https://www.example.com/"};
    const QString form = "form https://www.example.com/misc/adult_concepts.bml";
    const auto none = int(AdultNoticeState::None);
    const auto notConfirmed = int(AdultNoticeState::NotConfirmed);
    const auto confirmed = int(AdultNoticeState::Confirmed);
    const auto blocked = int(AdultNoticeState::Blocked);

    QTest::newRow("a page without a notice")
        << true << service << false << false << QStringList{"page"} << QStringList{"None"} << none;
    QTest::newRow("a notice without a form blocks the page")
        << true << service << false << false << QStringList{"blocked"} << QStringList{"Blocked"}
        << blocked;
    QTest::newRow("not asked to confirm: the notice stays")
        << false << service << true << false << QStringList{form} << QStringList{"NotConfirmed"}
        << notConfirmed;
    QTest::newRow("offline: no form is sent")
        << true << service << true << true << QStringList{form} << QStringList{"NotConfirmed"}
        << notConfirmed;
    QTest::newRow("sent, then the page behind it")
        << true << service << false << false << QStringList{form, "page"}
        << QStringList{"send", "Confirmed"} << confirmed;
    QTest::newRow("sent, and the notice again: once a load")
        << true << service << false << false << QStringList{form, form}
        << QStringList{"send", "NotConfirmed"} << notConfirmed;
    QTest::newRow("sent, then a notice without a form")
        << true << service << false << false << QStringList{form, "blocked"}
        << QStringList{"send", "Blocked"} << blocked;
    QTest::newRow("sent, and the form led nowhere")
        << true << service << false << false << QStringList{form, "fail"}
        << QStringList{"send", "notice"} << notConfirmed;
    QTest::newRow("a failure once the notice came back is the load's")
        << true << service << false << false << QStringList{form, form, "fail"}
        << QStringList{"send", "NotConfirmed", "failed"} << notConfirmed;
    QTest::newRow("a failure without a notice is the load's")
        << true << service << false << false << QStringList{"fail"} << QStringList{"failed"}
        << none;
    QTest::newRow("a notice not confirmed, then a failure")
        << false << service << false << false << QStringList{form, "fail"}
        << QStringList{"NotConfirmed", "failed"} << notConfirmed;
    QTest::newRow("a new load may send the form again")
        << true << service << false << false << QStringList{form, form, "new", form}
        << QStringList{"send", "NotConfirmed", "-", "send"} << none;
    QTest::newRow("a new load forgets the last one's state")
        << true << service << false << false << QStringList{"blocked", "new", "page"}
        << QStringList{"Blocked", "-", "None"} << none;
    QTest::newRow("the service's host in another scheme and case")
        << true << service << false << false
        << QStringList{"form http://WWW.Example.com:80/misc/adult_explicit.bml"}
        << QStringList{"send"} << none;
    QTest::newRow("a form to another host is not sent")
        << true << service << true << false
        << QStringList{"form https://www.example.org/misc/adult_concepts.bml"}
        << QStringList{"NotConfirmed"} << notConfirmed;
    QTest::newRow("a form to the page's host, allowed")
        << true << QStringList{} << true << false
        << QStringList{"form http://alice.example.com/journal/adult_concepts"}
        << QStringList{"send"} << none;
    QTest::newRow("a form to the page's host, not allowed")
        << true << service << false << false
        << QStringList{"form http://alice.example.com/journal/adult_concepts"}
        << QStringList{"NotConfirmed"} << notConfirmed;
    QTest::newRow("a form to no web address is not sent")
        << true << service << true << false << QStringList{"form ftp://www.example.com/adult"}
        << QStringList{"NotConfirmed"} << notConfirmed;
}

void TestAnswerRules::notices()
{
    QFETCH(bool, confirm);
    QFETCH(QStringList, formHosts);
    QFETCH(bool, pageHost);
    QFETCH(bool, offline);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, outcomes);
    QFETCH(int, state);
    QCOMPARE(steps.size(), outcomes.size());

    const QUrl page(QStringLiteral("http://alice.example.com/1.html"));
    const auto stateName = [](AdultNoticeState s) {
        switch (s) {
        case AdultNoticeState::None:
            return QStringLiteral("None");
        case AdultNoticeState::NotConfirmed:
            return QStringLiteral("NotConfirmed");
        case AdultNoticeState::Blocked:
            return QStringLiteral("Blocked");
        case AdultNoticeState::Confirmed:
            return QStringLiteral("Confirmed");
        }
        return QString();
    };
    QList<QUrl> hosts;
    for (const QString &host : formHosts)
        hosts.append(QUrl(host));
    NoticePolicy policy(offline);
    policy.setNotices(confirm, hosts, pageHost);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QStringList parts = steps.at(i).split(QLatin1Char(' '));
        QString outcome = QStringLiteral("-");
        if (parts.at(0) == QLatin1String("new")) {
            policy.newPage();
        } else if (parts.at(0) == QLatin1String("fail")) {
            outcome = policy.formLedNowhere() ? QStringLiteral("notice") : QStringLiteral("failed");
        } else {
            AdultNotice notice;
            if (parts.at(0) == QLatin1String("form")) {
                notice.kind = AdultNotice::Kind::Form;
                notice.action = QUrl(parts.at(1));
            } else if (parts.at(0) == QLatin1String("blocked")) {
                notice.kind = AdultNotice::Kind::Blocked;
            }
            const bool send = policy.sendForm(notice, page);
            if (send)
                QVERIFY(policy.confirming());
            outcome = send ? QStringLiteral("send") : stateName(policy.state());
        }
        QVERIFY2(outcome == outcomes.at(i),
                 qPrintable(QStringLiteral("step %1 (%2): %3").arg(i).arg(steps.at(i), outcome)));
    }
    QCOMPARE(int(policy.state()), state);
}

// One load's chain with the session of https://www.example.com/ step by
// step: "to NAME" (a redirect to that address), "cookies NAME" (an answer set
// those cookies), "new" (the next load). Each step's outcome: "drop" when the
// session ended there and is to be dropped, else "-".
void TestAnswerRules::sessionStep_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<bool>("ended");

    const QString service = "https://www.example.com/";
    QTest::newRow("the step gives the journal's cookie")
        << service << false << QStringList{"to service", "to journal", "cookies domain", "to post"}
        << QStringList{"-", "-", "-", "-"} << false;
    QTest::newRow("Dreamwidth's step gives it too")
        << service << false << QStringList{"to dwservice", "cookies domain", "to post"}
        << QStringList{"-", "-", "-"} << false;
    QTest::newRow("back from the step without it")
        << service << false << QStringList{"to service", "to journal", "to post"}
        << QStringList{"-", "-", "drop"} << true;
    QTest::newRow("an empty cookie is none")
        << service << false << QStringList{"to service", "cookies emptydomain", "to post"}
        << QStringList{"-", "-", "drop"} << true;
    QTest::newRow("a cookie before the step does not count")
        << service << false << QStringList{"cookies domain", "to service", "to post"}
        << QStringList{"-", "-", "drop"} << true;
    QTest::newRow("each pass through the step needs its cookie")
        << service << false
        << QStringList{"to service", "cookies domain", "to post", "to service", "to post"}
        << QStringList{"-", "-", "-", "-", "drop"} << true;
    QTest::newRow("dropped once: the chain is out of the step")
        << service << false << QStringList{"to service", "to post", "to other"}
        << QStringList{"-", "drop", "-"} << true;
    QTest::newRow("a chain that never meets the step")
        << service << false << QStringList{"to post", "to other"} << QStringList{"-", "-"} << false;
    QTest::newRow("another service's step is none")
        << service << false << QStringList{"to foreign", "to post"} << QStringList{"-", "-"}
        << false;
    QTest::newRow("an answer deletes the session's cookies")
        << service << false << QStringList{"to post", "cookies deleted"} << QStringList{"-", "-"}
        << true;
    QTest::newRow("no session: the step is not watched")
        << QString() << false << QStringList{"to service", "to post"} << QStringList{"-", "-"}
        << false;
    QTest::newRow("offline: the step is not watched")
        << service << true << QStringList{"to service", "to post"} << QStringList{"-", "-"}
        << false;
    QTest::newRow("a new load starts afresh")
        << service << false << QStringList{"to service", "to post", "new", "to post"}
        << QStringList{"-", "drop", "-", "-"} << false;
    QTest::newRow("a new load leaves the step")
        << service << false << QStringList{"to service", "new", "to post"}
        << QStringList{"-", "-", "-"} << false;
}

void TestAnswerRules::sessionStep()
{
    QFETCH(QString, service);
    QFETCH(bool, offline);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, outcomes);
    QFETCH(bool, ended);
    QCOMPARE(steps.size(), outcomes.size());

    const QHash<QString, QUrl> addresses{
        {"service", QUrl("https://www.example.com/misc/get_domain_session.bml?return=x")},
        {"dwservice", QUrl("https://www.example.com/misc/get_domain_session?return=x")},
        {"journal", QUrl("http://alice.example.com/__setdomsess?dest=x")},
        {"post", QUrl("http://alice.example.com/2026/03/01/")},
        {"other", QUrl("http://alice.example.com/2026/03/02/")},
        {"foreign", QUrl("https://www.example.org/misc/get_domain_session.bml?return=x")},
    };
    const QHash<QString, QByteArray> cookies{
        {"domain", "ljdomsess.alice=v1:u17:s3:t1:gab//; path=/; HttpOnly"},
        {"emptydomain", "ljdomsess.alice=; path=/"},
        {"deleted", "ljsession=; expires=Thu, 01-Jan-1970 00:00:05 GMT; path=/"},
    };
    SessionStepWatch watch(offline);
    watch.setService(QUrl(service));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QStringList parts = steps.at(i).split(QLatin1Char(' '));
        QString outcome = QStringLiteral("-");
        if (parts.at(0) == QLatin1String("new")) {
            watch.newPage();
        } else if (parts.at(0) == QLatin1String("cookies")) {
            QVERIFY(cookies.contains(parts.at(1)));
            watch.cookiesCame(QNetworkCookie::parseCookies(cookies.value(parts.at(1))));
        } else {
            QVERIFY(addresses.contains(parts.at(1)));
            if (watch.goesTo(addresses.value(parts.at(1))))
                outcome = QStringLiteral("drop");
        }
        QVERIFY2(outcome == outcomes.at(i),
                 qPrintable(QStringLiteral("step %1 (%2): %3").arg(i).arg(steps.at(i), outcome)));
    }
    QCOMPARE(watch.sessionEnded(), ended);
}

QTEST_GUILESS_MAIN(TestAnswerRules)
#include "test_answerrules.moc"
