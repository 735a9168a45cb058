// Whether an answer is the service's page for a deleted, suspended or purged
// journal: the fixture journals' pages of both services, and the answers that
// look alike and are not (a month that is not there, a deleted post, the
// words under another status).

#include "html/pagedocument.h"
#include "journal/journalserver.h"
#include "journal/pagefetch.h"
#include "web/journalstate.h"

#include <QTest>

using namespace tobrin;

class TestJournalState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void servedPages_data();
    void servedPages();
    void writtenPages_data();
    void writtenPages();
};

void TestJournalState::servedPages_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("word"); // empty: not gone

    for (const char *service : {"lj", "dw"}) {
        const QString s = QString::fromLatin1(service);
        for (const char *page : {"2005/01/", "calendar"}) {
            const QString p = QString::fromLatin1(page);
            QTest::addRow("%s deleted, %s", service, page)
                << "gone/" + s + "_deleted"
                << "~" + s + "_deleted/" + p << 404 << "deleted";
            QTest::addRow("%s suspended, %s", service, page)
                << "gone/" + s + "_suspended"
                << "~" + s + "_suspended/" + p << 403 << "suspended";
            QTest::addRow("%s purged, %s", service, page)
                << "gone/" + s + "_purged"
                << "~" + s + "_purged/" + p << 410 << "purged";
        }
    }
    QTest::newRow("a month that is not there") << "gone/lj_deleted"
                                               << "~lj_deleted/2005/02/" << 404 << "";
    QTest::newRow("a deleted post") << "service/shy_writer"
                                    << "~shy_writer/103.html" << 410 << "";
    QTest::newRow("a journal renamed") << "gone/old_name"
                                       << "~old_name/2005/01/" << 301 << "";
}

void TestJournalState::servedPages()
{
    QFETCH(QString, journal);
    QFETCH(QString, page);
    QFETCH(int, status);
    QFETCH(QString, word);

    fixture::JournalServer server;
    QString error;
    QVERIFY2(server.loadDirectory(fixture::fixtureDir() + '/' + journal, &error),
             qPrintable(error));
    QVERIFY(server.start());
    const QUrl address(server.baseUrl() + page);
    const fixture::FetchedPage fetched = fixture::fetchPage(address);
    QCOMPARE(fetched.status, status);
    const PageDocument document
        = PageDocument::fromBytes(fetched.body, fetched.contentType, address);
    const JournalState state
        = journalStateOf(fetched.status, document.title, document.body.innerText);
    QCOMPARE(journalStateWord(state), word);
    QCOMPARE(state == JournalState::Present, word.isEmpty());
}

void TestJournalState::writtenPages_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");

    const QString purged = QStringLiteral("This journal has been deleted and purged.");
    QTest::newRow("purged words under 404: deleted")
        << 404 << "Error" << purged << int(JournalState::Deleted);
    QTest::newRow("purged words under 403: not gone")
        << 403 << "Error" << purged << int(JournalState::Present);
    QTest::newRow("the words at 200: a post about them")
        << 200 << "ink: news"
        << "This journal has been deleted" << int(JournalState::Present);
    QTest::newRow("a sentence over lines, in another case")
        << 403 << "Error"
        << "THIS JOURNAL HAS BEEN\n either temporarily  or permanently suspended by us"
        << int(JournalState::Suspended);
    QTest::newRow("the title alone") << 410 << "  Purged   Account "
                                     << "" << int(JournalState::Purged);
    QTest::newRow("a friends-only page")
        << 403 << "Forbidden"
        << "You must be a friend to view this entry." << int(JournalState::Present);
    QTest::newRow("a deleted community, Dreamwidth")
        << 404 << "Deleted Community"
        << "This community has been deleted by ink." << int(JournalState::Deleted);
}

void TestJournalState::writtenPages()
{
    QFETCH(int, status);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, state);
    QCOMPARE(int(journalStateOf(status, title, text)), state);
}

QTEST_GUILESS_MAIN(TestJournalState)
#include "test_journalstate.moc"
