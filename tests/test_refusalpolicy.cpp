// The policy on refusals, without a server: one more try after a short wait,
// the service given up after a bot-policy answer or refusals in a row.

#include "web/answerrules.h"
#include "web/refusalpolicy.h"

#include <QTest>

using namespace tobrin;
using namespace tobrin::answers;

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);

} // namespace

class TestRefusalPolicy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusals_data();
    void refusals();
};

// Each step is "address status [Retry-After]" for an error answer, "address
// status" with a status below 400 for a final answer of another kind, or
// "new" for the next page. Each outcome is "retry N" (asked once more after N
// seconds), "fail" with the details the failure adds, or "-" for steps that
// have none.
void TestRefusalPolicy::refusals_data()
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

void TestRefusalPolicy::refusals()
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

QTEST_GUILESS_MAIN(TestRefusalPolicy)
#include "test_refusalpolicy.moc"
