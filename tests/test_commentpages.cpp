// Which further comment pages of a post are read: walked over the fixture
// journals shaped after both services' entry pages (LiveJournal's
// expand=all, Dreamwidth's threaded pages and flat view), and over links
// written here for what the fixtures do not show (the expand-all
// capability, a turn to the flat view half-way, a page that claims more
// pages than a walk reads, other posts' links).

#include "html/pagedocument.h"
#include "journal/journalserver.h"
#include "journal/pagefetch.h"
#include "search/commentpages.h"

#include <QTest>

using namespace tobrin;

namespace {

PageDocument load(const QUrl &url)
{
    const fixture::FetchedPage page = fixture::fetchPage(url);
    if (page.status != 200)
        return PageDocument::failed(QStringLiteral("status %1").arg(page.status));
    return PageDocument::fromBytes(page.body, page.contentType, url);
}

QList<PageLink> linksOf(const QStringList &hrefs)
{
    QList<PageLink> links;
    for (const QString &href : hrefs)
        links.append(PageLink{href});
    return links;
}

} // namespace

class TestCommentPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixturePosts_data();
    void fixturePosts();
    void writtenLinks_data();
    void writtenLinks();
    void boundAgainstAHostilePage();
    void commentPageAddresses_data();
    void commentPageAddresses();
};

void TestCommentPages::fixturePosts_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("ownHost"); // the post on the journal's own host
    QTest::addColumn<QString>("post");
    QTest::addColumn<QStringList>("queries"); // of the pages read, in order
    QTest::addColumn<int>("flatPages");       // the flat view's page count
    QTest::addColumn<bool>("wordRead");       // "kestrel" on the post page or a page read

    const QString lj = QStringLiteral("comments/long_talk");
    const QString dw = QStringLiteral("comments/dw_talk");
    QTest::newRow("LiveJournal: 150 comments, replies collapsed on every page")
        << lj << false << "~long_talk/2001.html"
        << QStringList{"page=1&expand=all", "page=2&expand=all", "page=3&expand=all"} << 6 << true;
    QTest::newRow("LiveJournal: one page, a reply collapsed")
        << lj << false << "~long_talk/2002.html" << QStringList{"page=1&expand=all"} << 1 << true;
    QTest::newRow("LiveJournal: three pages of top-level comments, page 1 whole")
        << lj << false << "~long_talk/2003.html"
        << QStringList{"page=2&expand=all", "page=3&expand=all"} << 3 << true;
    QTest::newRow("LiveJournal: screened and deleted, all on the post page")
        << lj << false << "~long_talk/2004.html" << QStringList{} << 1 << false;
    QTest::newRow("Dreamwidth: 150 comments, the flat view from its first page")
        << dw << true << "3001.html"
        << QStringList{"view=flat&page=1", "view=flat&page=2", "view=flat&page=3",
                       "view=flat&page=4", "view=flat&page=5", "view=flat&page=6"}
        << 6 << true;
    QTest::newRow("Dreamwidth: one page, a reply collapsed")
        << dw << true << "3002.html" << QStringList{"view=flat&page=1"} << 1 << true;
    QTest::newRow("Dreamwidth: three threaded pages hiding nothing")
        << dw << true << "3003.html" << QStringList{"page=2", "page=3"} << 3 << true;
    QTest::newRow("Dreamwidth: screened and deleted, all on the post page")
        << dw << true << "3004.html" << QStringList{} << 1 << false;
}

// The word of each post is only where the service shows it to a reader who
// reads these pages: past the first page, in a collapsed reply, or never
// (the hidden text of screened and deleted comments is not served at all).
void TestCommentPages::fixturePosts()
{
    QFETCH(QString, journal);
    QFETCH(bool, ownHost);
    QFETCH(QString, post);
    QFETCH(QStringList, queries);
    QFETCH(int, flatPages);
    QFETCH(bool, wordRead);

    fixture::JournalServer server;
    QString error;
    QVERIFY2(server.loadDirectory(fixture::fixtureDir() + '/' + journal, &error),
             qPrintable(error));
    QVERIFY(server.start());
    const QUrl postUrl((ownHost ? server.journalBaseUrl() : server.baseUrl()) + post);
    const PageDocument first = load(postUrl);
    QVERIFY2(first.loaded(), qPrintable(first.failure));

    CommentPages pages(postUrl, first.links);
    QStringList read;
    bool found = first.body.innerText.contains(QLatin1String("kestrel"));
    while (const std::optional<QUrl> next = pages.next()) {
        QCOMPARE(next->adjusted(QUrl::RemoveQuery), postUrl);
        read.append(next->query());
        const PageDocument page = load(*next);
        QVERIFY2(page.loaded(), qPrintable(next->toString() + ": " + page.failure));
        found = found || page.body.innerText.contains(QLatin1String("kestrel"));
        pages.loaded(page.links);
    }
    QCOMPARE(read, queries);
    QVERIFY(pages.requested() <= 2 * flatPages);
    QVERIFY(!pages.capped());
    QCOMPARE(found, wordRead);
    // Each answer was a page of its own, not the post page a route without
    // the exact query falls back to.
    for (const QString &query : queries)
        QCOMPARE(server.requestCount(postUrl.path() + '?' + query), 1);
}

void TestCommentPages::writtenLinks_data()
{
    QTest::addColumn<QString>("post");
    QTest::addColumn<QList<QStringList>>("pageLinks"); // the post page's, then each read
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<int>("view");

    const QString post = QStringLiteral("https://ink.dreamwidth.org/77.html");
    QStringList many;
    for (int i = 1; i <= 26; ++i)
        many.append(post + QStringLiteral("?thread=%1#cmt%1").arg(i * 256));
    QStringList few = many.mid(0, 25);
    const QString nav = post + "?view=top-only#comments";

    QTest::newRow("Dreamwidth: expand-all offered, each page expanded")
        << post
        << QList<QStringList>{QStringList{nav, post + "?expand_all=1#comments",
                                          post + "?page=2#comments"},
                              {},
                              {}}
        << QStringList{post + "?expand_all=1", post + "?expand_all=1&page=2"}
        << int(CommentPages::View::ExpandAll);
    QTest::newRow("Dreamwidth: page 2 may hide replies, the flat view from page 1")
        << post
        << QList<QStringList>{few + QStringList{nav, post + "?page=2", post + "?page=3"},
                              many + QStringList{nav, post + "?page=3"},
                              QStringList{post + "?view=flat&page=2"},
                              {}}
        << QStringList{post + "?page=2", post + "?view=flat&page=1", post + "?view=flat&page=2"}
        << int(CommentPages::View::Flat);
    QTest::newRow("LiveJournal: another post's and another host's pages are not this one's")
        << QStringLiteral("https://ink.livejournal.com/55.html")
        << QList<QStringList>{QStringList{"https://ink.livejournal.com/56.html?page=9",
                                          "https://other.livejournal.com/55.html?page=9",
                                          "https://ink.livejournal.com/55.html?page=2#comments"},
                              {}}
        << QStringList{"https://ink.livejournal.com/55.html?page=2&expand=all"}
        << int(CommentPages::View::Expanded);
    QTest::newRow("LiveJournal: a later page links one more")
        << QStringLiteral("https://ink.livejournal.com/55.html")
        << QList<QStringList>{QStringList{"https://ink.livejournal.com/55.html?page=2"},
                              QStringList{"https://ink.livejournal.com/55.html?page=3"},
                              {}}
        << QStringList{"https://ink.livejournal.com/55.html?page=2&expand=all",
                       "https://ink.livejournal.com/55.html?page=3&expand=all"}
        << int(CommentPages::View::Expanded);
    QTest::newRow("a page of 25 comments and no other page: nothing more")
        << QStringLiteral("https://ink.livejournal.com/55.html")
        << QList<QStringList>{QStringList(many.mid(0, 25))} << QStringList{}
        << int(CommentPages::View::None);
}

void TestCommentPages::writtenLinks()
{
    QFETCH(QString, post);
    QFETCH(QList<QStringList>, pageLinks);
    QFETCH(QStringList, addresses);
    QFETCH(int, view);

    CommentPages pages(QUrl(post), linksOf(pageLinks.value(0)));
    QStringList read;
    int loaded = 1;
    while (const std::optional<QUrl> next = pages.next()) {
        read.append(next->toString());
        pages.loaded(linksOf(pageLinks.value(loaded++)));
        QVERIFY(read.size() <= 10);
    }
    QCOMPARE(read, addresses);
    QCOMPARE(int(pages.view()), view);
}

void TestCommentPages::boundAgainstAHostilePage()
{
    const QString post = QStringLiteral("https://ink.livejournal.com/55.html");
    CommentPages pages(QUrl(post),
                       linksOf({post + "?page=2147483647", post + "?page=99999999999"}));
    int read = 0;
    while (pages.next()) {
        ++read;
        pages.loaded(linksOf({post + "?page=2147483647"}));
    }
    QCOMPARE(read, CommentPages::kMaxPages);
    QVERIFY(pages.capped());
}

void TestCommentPages::commentPageAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("commentPage");
    QTest::newRow("threaded page") << "https://ink.livejournal.com/55.html?page=2" << true;
    QTest::newRow("expanded") << "https://ink.livejournal.com/55.html?page=1&expand=all" << true;
    QTest::newRow("expand-all") << "https://ink.dreamwidth.org/77.html?expand_all=1" << true;
    QTest::newRow("flat view") << "https://ink.dreamwidth.org/77.html?view=flat&page=3" << true;
    QTest::newRow("the post") << "https://ink.livejournal.com/55.html" << false;
    QTest::newRow("a thread") << "https://ink.livejournal.com/55.html?thread=256#t256" << false;
    QTest::newRow("reply form") << "https://ink.livejournal.com/55.html?mode=reply" << false;
    QTest::newRow("comment count") << "https://ink.livejournal.com/55.html?nc=3" << false;
    QTest::newRow("a page of no post") << "https://ink.livejournal.com/tag/?page=2" << false;
    QTest::newRow("page zero") << "https://ink.livejournal.com/55.html?page=0" << false;
}

void TestCommentPages::commentPageAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, commentPage);
    QCOMPARE(CommentPages::isCommentPage(QUrl(address)), commentPage);
}

QTEST_GUILESS_MAIN(TestCommentPages)
#include "test_commentpages.moc"
