// Window stall: how long the thread that runs the window goes without
// answering while a search run loads and searches big pages. A timer on that
// thread asks to fire every 5 ms; each firing's lateness (time since the last
// firing, less 5 ms) is a stall the user would feel as a window that does not
// repaint or take keys. The run is a real one (the embedded browser, the page
// cache, the run's text test and snippet) over a fixture journal served on
// loopback: one month page with posts of 0.5, 4 and 16 MiB, each ending in the
// word searched for. Plain run and pattern run; goal: no stall above 20 ms.
//   build/bench/bench_windowstall

#include "journal/isolatedhome.h"
#include "journal/journalserver.h"
#include "platform/settingsstore.h"
#include "search/progresslog.h"
#include "search/searchrun.h"
#include "search/systemrunhost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>

using tobrin::fixture::JournalServer;
using tobrin::fixture::Route;

namespace {

constexpr int kTickMs = 5;
constexpr double kGoalMs = 20.0;

const struct {
    const char *name;
    qsizetype bytes;
} kPosts[] = {{"half.html", 512 * 1024},
              {"four.html", 4 * 1024 * 1024},
              {"sixteen.html", 16 * 1024 * 1024 - 4096}};

// A journal post of about size bytes: paragraphs of Cyrillic and Latin words,
// links, a table now and then, and the searched words at its end.
QByteArray postOf(qsizetype size)
{
    QByteArray page = "<html><head><meta charset=\"utf-8\"><title>post</title>"
                      "<style>p{margin:0}</style><script>var a=1;</script></head><body>";
    const QByteArray para
        = QString::fromUtf8("<p>Сегодня вечером мы ходили в парк и говорили о книгах, "
                            "<a href=\"/tag/books\">books</a> and the mill; снова хорошая "
                            "погода.<br>\nЖурнал, записи, друзья и комментарии.</p>\n")
              .toUtf8();
    const QByteArray table = "<table><tr><td>one</td><td>two</td></tr><tr><td>three</td>"
                             "<td>four</td></tr></table>\n";
    const QByteArray tail = "<p>the very last words: stall marker</p></body></html>";
    page.reserve(size);
    int n = 0;
    while (page.size() + para.size() + table.size() + tail.size() < size) {
        page += para;
        if (++n % 20 == 0)
            page += table;
    }
    page += tail;
    return page;
}

// The terminal's host without the terminal; it says which post is loading.
class StallHost : public tobrin::SystemRunHost {
public:
    void logReplaced(const QString &) override { }
    void logAppended(const QString &piece) override
    {
        for (const auto &post : kPosts) {
            if (piece.contains(QLatin1String(post.name)))
                current = QString::fromLatin1(post.name);
        }
        if (piece.startsWith(QLatin1String("\r\n--------------------")))
            current = QStringLiteral("summary");
    }
    bool cancelRequested() const override { return false; }
    void showMessage(const QString &text) override
    {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    }
    bool openReport(const QString &, QString *) override { return true; }

    QString current = QStringLiteral("month page");
};

} // namespace

int main(int argc, char *argv[])
{
    const tobrin::fixture::IsolatedHome home;
    home.enter();
    QCoreApplication app(argc, argv);
    QDir::setCurrent(home.workDir());

    JournalServer server;
    const QList<QPair<QByteArray, QByteArray>> html
        = {{"Content-Type", "text/html; charset=utf-8"}};
    QByteArray month = "<html><body><h1>2005/01</h1><dl>";
    for (const auto &post : kPosts) {
        month += "<dd><a href=\"/p/" + QByteArray(post.name) + "\">post</a></dd>";
        Route r;
        r.headers = html;
        r.body = postOf(post.bytes);
        server.addRoute(QStringLiteral("/p/") + QLatin1String(post.name), r);
    }
    month += "</dl></body></html>";
    Route r;
    r.headers = html;
    r.body = month;
    server.addRoute(QStringLiteral("/~stall/2005/01/"), r);
    if (!server.start()) {
        std::fprintf(stderr, "bench_windowstall: the fixture server did not start\n");
        return 1;
    }

    tobrin::RunSettings settings = tobrin::RunSettings::fromStore(tobrin::SettingsStore());
    settings.journalServiceAddress = server.baseUrl();

    bool allOk = true;
    for (const tobrin::SearchMode mode : {tobrin::SearchMode::Plain, tobrin::SearchMode::Pattern}) {
        StallHost host;
        tobrin::ProgressLog log;
        log.setHost(&host);
        std::map<QString, double> worst; // by what the run was doing
        QElapsedTimer clock;
        qint64 last = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(kTickMs);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const double late = (now - last) / 1e6 - kTickMs;
            last = now;
            double &w = worst[host.current];
            w = std::max(w, late);
        });
        clock.start();
        tick.start();
        tobrin::SearchRun run(host, log, settings);
        const tobrin::RunEnd end
            = run.search({QStringLiteral("stall"), QStringLiteral("2005"), QStringLiteral("1"),
                          QStringLiteral("1"),
                          mode == tobrin::SearchMode::Plain ? QStringLiteral("stall marker")
                                                            : QStringLiteral("stall\\s+marker"),
                          mode});
        tick.stop();
        const double seconds = clock.elapsed() / 1000.0;
        double overall = 0;
        for (const auto &[what, ms] : worst)
            overall = std::max(overall, ms);
        const bool ok
            = end == tobrin::RunEnd::Completed && run.counts().hits == 3 && overall <= kGoalMs;
        allOk = allOk && ok;
        std::printf("%s run over posts of 0.5, 4 and 16 MiB: %s, %lld hits, %.1f s\n",
                    mode == tobrin::SearchMode::Plain ? "plain" : "pattern",
                    end == tobrin::RunEnd::Completed ? "completed" : "NOT completed",
                    static_cast<long long>(run.counts().hits), seconds);
        for (const auto &[what, ms] : worst)
            std::printf("  longest stall while at %-12s %7.1f ms\n", qPrintable(what), ms);
        std::printf("  longest stall of the run: %.1f ms (goal: at most %.0f ms) -> %s\n", overall,
                    kGoalMs, overall <= kGoalMs ? "ok" : "TOO LONG");
    }
    return allOk ? 0 : 1;
}
