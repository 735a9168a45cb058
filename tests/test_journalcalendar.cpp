// Where a journal's posts are, from its calendar and year pages: read from the
// fixture journals shaped after the services' year view (signed out, and
// signed in as a friend who sees a friends-only year), from pages it cannot
// read (a layout of the journal's own, an error page), and from links written
// here for the other journal addresses and for pages that are not what they
// seem.

#include "html/pagedocument.h"
#include "journal/journalserver.h"
#include "journal/pagefetch.h"
#include "search/journalcalendar.h"

#include <QTest>

using namespace tobrin;

namespace {

QList<PageLink> linksOf(const QStringList &hrefs)
{
    QList<PageLink> links;
    for (const QString &href : hrefs)
        links.append(PageLink{href});
    return links;
}

QString listed(const std::optional<QList<int>> &numbers)
{
    if (!numbers)
        return QStringLiteral("none");
    QStringList words;
    for (int n : *numbers)
        words.append(QString::number(n));
    return words.join(QLatin1Char(' '));
}

} // namespace

class TestJournalCalendar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixtureJournals_data();
    void fixtureJournals();
    void writtenLinks_data();
    void writtenLinks();
    void addresses_data();
    void addresses();
};

void TestJournalCalendar::fixtureJournals_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("page"); // under the server's base
    QTest::addColumn<int>("year");     // 0: the page is a calendar
    QTest::addColumn<QString>("expected");

    const QString scattered = QStringLiteral("years/scattered_years");
    QTest::newRow("calendar, signed out")
        << scattered << false << "~scattered_years/calendar" << 0 << "2003 2004 2009 2016";
    QTest::newRow("calendar, a friend")
        << scattered << true << "~scattered_years/calendar" << 0 << "2003 2004 2009 2011 2016";
    QTest::newRow("a year of two months")
        << scattered << false << "~scattered_years/2003/" << 2003 << "2 11";
    QTest::newRow("the last year") << scattered << false << "~scattered_years/2016/" << 2016 << "5";
    QTest::newRow("friends-only year, signed out: no month")
        << scattered << false << "~scattered_years/2011/" << 2011 << "";
    QTest::newRow("friends-only year, a friend")
        << scattered << true << "~scattered_years/2011/" << 2011 << "8";
    QTest::newRow("a year without posts, not served: an error page")
        << scattered << false << "~scattered_years/2005/" << 2005 << "none";
    QTest::newRow("a layout of the journal's own")
        << "years/odd_years" << false << "~odd_years/2004/" << 2004 << "none";
    QTest::newRow("the year page fails")
        << "years/odd_years" << false << "~odd_years/2005/" << 2005 << "none";
}

void TestJournalCalendar::fixtureJournals()
{
    QFETCH(QString, journal);
    QFETCH(bool, signedIn);
    QFETCH(QString, page);
    QFETCH(int, year);
    QFETCH(QString, expected);

    fixture::JournalServer server;
    QString error;
    QVERIFY2(server.loadDirectory(fixture::fixtureDir() + '/' + journal, &error),
             qPrintable(error));
    QVERIFY(server.start());
    const QUrl address(server.baseUrl() + page);
    const fixture::FetchedPage fetched = fixture::fetchPage(
        address, signedIn ? "ljsession=" + server.issueSession() : QByteArray());
    QVERIFY(fetched.status != 0);
    const PageDocument document
        = PageDocument::fromBytes(fetched.body, fetched.contentType, address);
    const std::optional<QList<int>> found = year == 0
        ? JournalCalendar::years(address, document.links)
        : JournalCalendar::months(address, year, document.links);
    QCOMPARE(listed(found), expected);
}

void TestJournalCalendar::writtenLinks_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("year"); // 0: the page is a calendar
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("expected");

    const QString own = QStringLiteral("https://ink.dreamwidth.org/");
    QTest::newRow("own host, the shown year only from its months")
        << own + "calendar" << 0
        << QStringList{own + "2007/03/", own + "2007/03/14/", own + "calendar", own} << "2007";
    QTest::newRow("shared host: another community's years are not these")
        << "https://community.livejournal.com/lantern_circle/calendar" << 0
        << QStringList{"https://community.livejournal.com/other_circle/2001/",
                       "https://community.livejournal.com/lantern_circle/2004/",
                       "https://community.livejournal.com/lantern_circle/2002/05/"}
        << "2002 2004";
    QTest::newRow("another host, a query, a year out of bounds are none")
        << own + "calendar" << 0
        << QStringList{"https://other.dreamwidth.org/2003/",
                       own + "2004/?style=mine",
                       own + "0001/",
                       own + "9999/",
                       own + "2010/13/",
                       own + "2011/02/32/"}
        << "none";
    QTest::newRow("a month from its day links alone")
        << own + "2007/" << 2007 << QStringList{own + "2007/03/14/", own + "2007/10/02/"} << "3 10";
    QTest::newRow("the year asked is a link: the page shows another")
        << own + "2007/" << 2007 << QStringList{own + "2007/", own + "2008/03/"} << "none";
    QTest::newRow("months of another year: not this year's page")
        << own + "2007/" << 2007 << QStringList{own + "2007/05/", own + "2008/03/"} << "none";
    QTest::newRow("no archive link at all")
        << own + "2007/" << 2007 << QStringList{own, own + "calendar"} << "none";
}

void TestJournalCalendar::writtenLinks()
{
    QFETCH(QString, page);
    QFETCH(int, year);
    QFETCH(QStringList, links);
    QFETCH(QString, expected);

    const std::optional<QList<int>> found = year == 0
        ? JournalCalendar::years(QUrl(page), linksOf(links))
        : JournalCalendar::months(QUrl(page), year, linksOf(links));
    QCOMPARE(listed(found), expected);
}

void TestJournalCalendar::addresses_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("name"); // the journal the address names
    QTest::newRow("calendar") << "https://ink.livejournal.com/calendar"
                              << "https://ink.livejournal.com/" << QString();
    QTest::newRow("service host") << "http://127.0.0.1:8080/~ink/calendar"
                                  << "http://127.0.0.1:8080/~ink/"
                                  << "ink";
    QTest::newRow("service host, users/, a dash and capitals")
        << "https://www.livejournal.com/users/Old-Name/2005/01/"
        << "https://www.livejournal.com/users/Old-Name/"
        << "old_name";
    QTest::newRow("a year") << "https://community.livejournal.com/circle/2004/"
                            << "https://community.livejournal.com/circle/" << QString();
    QTest::newRow("a month") << "https://ink.dreamwidth.org/2004/05/?style=light"
                             << "https://ink.dreamwidth.org/" << QString();
    QTest::newRow("a post") << "https://ink.dreamwidth.org/1234.html"
                            << "https://ink.dreamwidth.org/" << QString();
    QTest::newRow("digits in a name") << "https://ink.livejournal.com/x2004/"
                                      << "https://ink.livejournal.com/x2004/" << QString();
}

void TestJournalCalendar::addresses()
{
    QFETCH(QString, page);
    QFETCH(QString, base);
    QFETCH(QString, name);
    const QUrl journal = JournalCalendar::journalBaseOf(QUrl(page));
    QCOMPARE(journal.toString(), base);
    QCOMPARE(JournalCalendar::journalNameOf(QUrl(page)), name);
    QCOMPARE(JournalCalendar::calendarAddress(journal).toString(), base + "calendar");
    QCOMPARE(JournalCalendar::yearAddress(journal, 2009).toString(), base + "2009/");
}

QTEST_GUILESS_MAIN(TestJournalCalendar)
#include "test_journalcalendar.moc"
