// The watch on the signed-in session, without a server: an answer that
// deletes the session's cookies, and the service's per-journal step.

#include "web/sessionstepwatch.h"

#include <QHash>
#include <QNetworkCookie>
#include <QTest>

using namespace tobrin;

class TestSessionStepWatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sessionStep_data();
    void sessionStep();
};

// One load's chain with the session of https://www.example.com/ step by
// step: "to NAME" (a redirect to that address), "cookies NAME [FROM]" (the
// answer from the address FROM, the post's when not given, set those
// cookies), "new" (the next load). Each step's outcome: "drop" when the
// session ended there and is to be dropped, else "-".
void TestSessionStepWatch::sessionStep_data()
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
    QTest::newRow("the service's main host deletes them")
        << service << false << QStringList{"to service", "cookies deleted service"}
        << QStringList{"-", "-"} << true;
    QTest::newRow("another site deletes cookies of the session's names for itself")
        << service << false << QStringList{"to foreign", "cookies deletedall foreign"}
        << QStringList{"-", "-"} << false;
    QTest::newRow("a site whose name only ends like the service's")
        << service << false << QStringList{"cookies deletedall lookalike"} << QStringList{"-"}
        << false;
    QTest::newRow("no session: nothing is the service's to delete")
        << QString() << false << QStringList{"cookies deleted"} << QStringList{"-"} << false;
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

void TestSessionStepWatch::sessionStep()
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
        {"lookalike", QUrl("http://notexample.com/2026/03/01/")},
    };
    const QHash<QString, QByteArray> cookies{
        {"domain", "ljdomsess.alice=v1:u17:s3:t1:gab//; path=/; HttpOnly"},
        {"emptydomain", "ljdomsess.alice=; path=/"},
        {"deleted", "ljsession=; expires=Thu, 01-Jan-1970 00:00:05 GMT; path=/"},
        {"deletedall",
         "ljloggedin=; expires=Thu, 01-Jan-1970 00:00:05 GMT; path=/\n"
         "ljmastersession=; expires=Thu, 01-Jan-1970 00:00:05 GMT; path=/\n"
         "ljsession=; expires=Thu, 01-Jan-1970 00:00:05 GMT; path=/"},
    };
    SessionStepWatch watch(offline);
    watch.setService(QUrl(service));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QStringList parts = steps.at(i).split(QLatin1Char(' '));
        QString outcome = QStringLiteral("-");
        if (parts.at(0) == QLatin1String("new")) {
            // The next load: the browser makes its watch anew.
            watch = SessionStepWatch(offline);
            watch.setService(QUrl(service));
        } else if (parts.at(0) == QLatin1String("cookies")) {
            QVERIFY(cookies.contains(parts.at(1)));
            const QString from = parts.value(2, QStringLiteral("post"));
            QVERIFY(addresses.contains(from));
            watch.cookiesCame(addresses.value(from),
                              QNetworkCookie::parseCookies(cookies.value(parts.at(1))));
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

QTEST_GUILESS_MAIN(TestSessionStepWatch)
#include "test_sessionstepwatch.moc"
