// Soak: one pattern run over a fixture journal of 2,004 posts (twelve month
// pages of 167 posts each), as a user would start it from the window. It
// measures resident memory after the first 100 posts and at the end (goal:
// at most 10 MB above), and the open file descriptors before and after the
// run (goal: none left open). The browser's pacing of 200 ms per request
// makes it take 400 s or more, so it is a plain program that prints its
// figures rather than a timed benchmark loop:
//   build/bench/bench_soak [posts per month]

#include "journal/isolatedhome.h"
#include "journal/journalserver.h"
#include "platform/eventwait.h"
#include "platform/settingsstore.h"
#include "search/progresslog.h"
#include "search/searchrun.h"
#include "search/systemrunhost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <functional>
#include <unistd.h>

using tobrin::fixture::JournalServer;
using tobrin::fixture::Route;

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

int openDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

QString descriptorList()
{
    QStringList out;
    const QDir fd(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &info :
         fd.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        out << info.fileName() + QStringLiteral("->") + info.symLinkTarget();
    return out.join(QLatin1Char(' '));
}

// The terminal's host, without the terminal: log pieces are counted, not
// printed, and the resident size is taken when the 100th post has loaded.
class SoakHost : public tobrin::SystemRunHost {
public:
    void logReplaced(const QString &) override { }
    void logAppended(const QString &piece) override
    {
        if (piece != QLatin1String("Ok \r\n"))
            return;
        ++m_posts;
        if (m_afterPost)
            m_afterPost();
        if (m_posts == 100)
            m_rssAt100 = residentKiB();
        if (m_posts % 250 == 0)
            std::fprintf(stderr, "  %lld posts, %.1f s, RSS %lld KiB\n", m_posts,
                         m_clock.elapsed() / 1000.0, residentKiB());
    }
    bool cancelRequested() const override { return false; }
    void showMessage(const QString &text) override
    {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    }
    bool openReport(const QString &, QString *) override { return true; }

    void setAfterPost(std::function<void()> f) { m_afterPost = std::move(f); }
    void restart()
    {
        m_posts = 0;
        m_rssAt100 = -1;
        m_clock.start();
    }
    qint64 posts() const { return m_posts; }
    qint64 rssAt100() const { return m_rssAt100; }

private:
    qint64 m_posts = 0;
    qint64 m_rssAt100 = -1;
    QElapsedTimer m_clock;
    std::function<void()> m_afterPost;
};

QByteArray postBody(int n)
{
    QByteArray text = "<html><head><title>entry " + QByteArray::number(n)
        + "</title></head><body>"
          "<div class=\"nav\"><a href=\"/p/"
        + QByteArray::number(n - 1)
        + ".html\">previous</a></div>"
          "<div class=\"entry\"><p>Entry number "
        + QByteArray::number(n)
        + ": we met at the mill and talked for an hour, then read the notes at home.";
    if (n % 10 == 0)
        text += " The soak marker stands here.";
    text += " Снег в марте.</p></div></body></html>";
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    const tobrin::fixture::IsolatedHome home;
    home.enter();
    QCoreApplication app(argc, argv);
    const int perMonth = argc > 1 ? QByteArray(argv[1]).toInt() : 167;
    QDir::setCurrent(home.workDir());

    JournalServer server;
    int post = 0;
    const QList<QPair<QByteArray, QByteArray>> html
        = {{"Content-Type", "text/html; charset=utf-8"}};
    for (int month = 1; month <= 12; ++month) {
        const QByteArray mm = QByteArray::number(month).rightJustified(2, '0');
        QByteArray page = "<html><body><h1>2005/" + mm + "</h1>";
        // Day links and a profile link: skipped, as on a real calendar page.
        for (int day = 1; day <= 28; day += 7)
            page += "<a href=\"/~soak/2005/" + mm + "/" + QByteArray::number(day) + "/\">"
                + QByteArray::number(day) + "</a> ";
        page += "<a href=\"/~soak/profile.bml\">profile</a><dl>";
        for (int i = 0; i < perMonth; ++i) {
            ++post;
            page += "<dd><a href=\"/p/" + QByteArray::number(post) + ".html\">entry</a></dd>";
            Route r;
            r.headers = html;
            r.body = postBody(post);
            server.addRoute(QStringLiteral("/p/%1.html").arg(post), r);
        }
        page += "</dl></body></html>";
        Route r;
        r.headers = html;
        r.body = page;
        server.addRoute(QStringLiteral("/~soak/2005/%1/").arg(QString::fromLatin1(mm)), r);
    }
    // A tiny journal of its own for the warm-up run.
    {
        Route r;
        r.headers = html;
        r.body = "<html><body><a href=\"/p/1.html\">one</a> <a "
                 "href=\"/p/2.html\">two</a></body></html>";
        server.addRoute(QStringLiteral("/~warm/2005/01/"), r);
    }
    if (!server.start()) {
        std::fprintf(stderr, "bench_soak: the fixture server did not start\n");
        return 1;
    }

    tobrin::RunSettings settings = tobrin::RunSettings::fromStore(tobrin::SettingsStore());
    settings.journalServiceAddress = server.baseUrl();
    SoakHost host;
    // The fixture server runs in this process and keeps every request with
    // its headers (about 2 KB each); forgetting them as the run goes keeps
    // its memory out of the figures, which are the program's.
    host.setAfterPost([&server] { server.clearRequestLog(); });
    tobrin::ProgressLog log;
    log.setHost(&host);

    // A short run first, so that what Qt sets up once per process (its
    // network threads, the disk cache's folder) is in place before counting.
    const int fdsAtStart = openDescriptors();
    const qint64 rssAtStart = residentKiB();
    {
        tobrin::SearchRun warmUp(host, log, settings);
        host.restart();
        warmUp.search({QStringLiteral("warm"), QStringLiteral("2005"), QStringLiteral("1"),
                       QStringLiteral("1"), QStringLiteral("nothing to find"),
                       tobrin::SearchMode::Pattern});
    }
    const int fdsBefore = openDescriptors();
    const QString fdListBefore = descriptorList();

    QElapsedTimer clock;
    clock.start();
    host.restart();
    tobrin::RunEnd end;
    {
        tobrin::SearchRun run(host, log, settings);
        end = run.search({QStringLiteral("soak"), QStringLiteral("2005"), QStringLiteral("1"),
                          QStringLiteral("12"),
                          QStringLiteral("soak\\s+marker|Снег\\s+в\\s+апреле"),
                          tobrin::SearchMode::Pattern});
    }
    const double seconds = clock.elapsed() / 1000.0;
    // Let the aborted and finished replies of the quit browser be deleted.
    tobrin::waitWithEvents(200);
    const qint64 rssEnd = residentKiB();
    const int fdsAfter = openDescriptors();

    const qint64 growthKiB = rssEnd - host.rssAt100();
    std::printf("soak: pattern run over %d posts in 12 month pages\n", post);
    std::printf("  run ended: %s, posts loaded %lld, wall time %.1f s (%.0f ms per post)\n",
                end == tobrin::RunEnd::Completed ? "completed" : "NOT completed", host.posts(),
                seconds, host.posts() ? seconds * 1000 / host.posts() : 0.0);
    std::printf(
        "  resident memory: %lld KiB at start, %lld KiB after 100 posts, %lld KiB at the end: "
        "%+lld KiB (goal: at most +10240 KiB) -> %s\n",
        rssAtStart, host.rssAt100(), rssEnd, growthKiB, growthKiB <= 10240 ? "ok" : "TOO MUCH");
    std::printf("  open file descriptors: %d at start, %d before the run, %d after it -> %s\n",
                fdsAtStart, fdsBefore, fdsAfter,
                fdsAfter <= fdsBefore ? "none left open" : "LEFT OPEN");
    if (fdsAfter > fdsBefore) {
        std::printf("  before: %s\n  after:  %s\n", qPrintable(fdListBefore),
                    qPrintable(descriptorList()));
    }
    const bool ok = end == tobrin::RunEnd::Completed && growthKiB <= 10240 && fdsAfter <= fdsBefore
        && host.posts() == post;
    return ok ? 0 : 1;
}
