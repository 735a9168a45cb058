// What the browser does with an adult-content notice, without a server: its
// form sent or not, once a load, and only to a host allowed for it.

#include "web/noticepolicy.h"

#include <QTest>

using namespace tobrin;

class TestNoticePolicy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void notices_data();
    void notices();
};

// A load of http://alice.example.com/1.html step by step: "form ACTION [PAGE]"
// (the page, or the page at PAGE, is a notice whose form goes to ACTION), "blocked" (a notice
// without a form), "page" (the page itself), "fail" (the load failed), "new" (the next load). Each
// step's outcome: "send" when the form is to be sent, else the state the page is in; for "fail",
// "notice" when the notice is what the page is, else "failed"; "-" for "new".
void TestNoticePolicy::notices_data()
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
    QTest::newRow("the service's host in another case, on its usual port")
        << true << service << false << false
        << QStringList{"form https://WWW.Example.com:443/misc/adult_explicit.bml"}
        << QStringList{"send"} << none;
    QTest::newRow("an http service's form sent over https")
        << true << QStringList{"http://www.example.com/"} << false << false
        << QStringList{"form https://www.example.com/misc/adult_explicit.bml"}
        << QStringList{"send"} << none;
    QTest::newRow("an https service's form never goes out over http")
        << true << service << false << false
        << QStringList{"form http://www.example.com:80/misc/adult_explicit.bml"}
        << QStringList{"NotConfirmed"} << notConfirmed;
    QTest::newRow("an https page's form never goes out over http")
        << true << QStringList{"http://www.example.com/"} << true << false
        << QStringList{"form http://alice.example.com/journal/adult_concepts "
                       "https://alice.example.com/1.html"}
        << QStringList{"NotConfirmed"} << notConfirmed;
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

void TestNoticePolicy::notices()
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
            // The next load: the browser makes its policy anew.
            policy = NoticePolicy(offline);
            policy.setNotices(confirm, hosts, pageHost);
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
            const bool send = policy.sendForm(notice, parts.size() > 2 ? QUrl(parts.at(2)) : page);
            if (send)
                QVERIFY(policy.confirming());
            outcome = send ? QStringLiteral("send") : stateName(policy.state());
        }
        QVERIFY2(outcome == outcomes.at(i),
                 qPrintable(QStringLiteral("step %1 (%2): %3").arg(i).arg(steps.at(i), outcome)));
    }
    QCOMPARE(int(policy.state()), state);
}

QTEST_GUILESS_MAIN(TestNoticePolicy)
#include "test_noticepolicy.moc"
