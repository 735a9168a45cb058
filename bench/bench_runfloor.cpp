// A run against its pacing floor: a fixture journal of 400 posts (four month
// pages of 100), each post listed on its month page by two links, the post
// (visited) and its day (a calendar link, skipped), served on loopback. The
// browser starts requests to one host at least 200 ms apart, so a run cannot
// take less than requests x 200 ms; the goal is a wall time of at most 1.05
// times that, for the plain and the pattern run alike. Runs are interleaved
// (plain, pattern, plain, pattern...) so that a machine slowing for a while
// weighs on both. It takes about 80 s a run, so it is a plain program that
// prints its figures:
//   build/bench/bench_runfloor [repeats (default 3)] [posts per month (default 100)]

#include "quiethost.h"

#include "journal/isolatedhome.h"
#include "journal/journalserver.h"
#include "platform/settingsstore.h"
#include "search/progresslog.h"
#include "search/searchrun.h"
#include "search/systemrunhost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using tobrin::fixture::JournalServer;
using tobrin::fixture::Route;

namespace {

constexpr int kMonths = 4;
constexpr double kGapMs = 200.0;
constexpr double kGoal = 1.05;

QByteArray postBody(int n)
{
    QByteArray text = "<html><head><title>entry " + QByteArray::number(n)
        + "</title></head><body><div class=\"entry\"><p>Entry number " + QByteArray::number(n)
        + ": we met at the mill and talked for an hour, then read the notes at home.";
    if (n % 10 == 0)
        text += " The floor marker stands here.";
    text += " Снег в марте.</p></div></body></html>";
    return text;
}

struct Figures {
    double wallMs = 0;
    qsizetype requests = 0;
    double ratio() const { return wallMs / (requests * kGapMs); }
};

} // namespace

int main(int argc, char *argv[])
{
    const tobrin::fixture::IsolatedHome home;
    home.enter();
    QCoreApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    const int perMonth = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 100;
    QDir::setCurrent(home.workDir());

    JournalServer server;
    const QList<QPair<QByteArray, QByteArray>> html
        = {{"Content-Type", "text/html; charset=utf-8"}};
    int post = 0;
    for (int month = 1; month <= kMonths; ++month) {
        const QByteArray mm = QByteArray::number(month).rightJustified(2, '0');
        QByteArray page = "<html><body><h1>2005/" + mm + "</h1><dl>";
        for (int i = 0; i < perMonth; ++i) {
            ++post;
            const QByteArray day = QByteArray::number(i % 28 + 1).rightJustified(2, '0');
            page += "<dt><a href=\"/~floor/2005/" + mm + "/" + day + "/\">" + day
                + "</a></dt><dd><a href=\"/p/" + QByteArray::number(post)
                + ".html\">entry</a></dd>";
            Route r;
            r.headers = html;
            r.body = postBody(post);
            server.addRoute(QStringLiteral("/p/%1.html").arg(post), r);
        }
        page += "</dl></body></html>";
        Route r;
        r.headers = html;
        r.body = page;
        server.addRoute(QStringLiteral("/~floor/2005/%1/").arg(QString::fromLatin1(mm)), r);
    }
    if (!server.start()) {
        std::fprintf(stderr, "bench_runfloor: the fixture server did not start\n");
        return 1;
    }

    tobrin::RunSettings settings = tobrin::RunSettings::fromStore(tobrin::SettingsStore());
    settings.journalServiceAddress = server.baseUrl();
    tobrin::bench::QuietHost host;
    tobrin::ProgressLog log;
    log.setHost(&host);

    const auto runOnce = [&](tobrin::SearchMode mode, bool *ok) {
        server.clearRequestLog();
        tobrin::SearchRun run(host, log, settings);
        const QString search = mode == tobrin::SearchMode::Pattern
            ? QStringLiteral("floor\\s+marker")
            : QStringLiteral("floor marker");
        QElapsedTimer clock;
        clock.start();
        const tobrin::RunEnd end
            = run.search({QStringLiteral("floor"), QStringLiteral("2005"), QStringLiteral("1"),
                          QString::number(kMonths), search, mode});
        Figures f{double(clock.elapsed()), server.requestLog().size()};
        *ok = *ok && end == tobrin::RunEnd::Completed && run.counts().hits == post / 10
            && f.requests == kMonths + post;
        return f;
    };

    bool ok = true;
    QList<double> plain;
    QList<double> pattern;
    std::printf("runfloor: %d posts in %d month pages, two links each (one skipped), %d "
                "repeats interleaved\n",
                post, kMonths, repeats);
    for (int i = 0; i < repeats; ++i) {
        for (const tobrin::SearchMode mode :
             {tobrin::SearchMode::Plain, tobrin::SearchMode::Pattern}) {
            const Figures f = runOnce(mode, &ok);
            const bool isPlain = mode == tobrin::SearchMode::Plain;
            (isPlain ? plain : pattern).append(f.ratio());
            std::printf("  repeat %d, %-7s: %lld requests, wall %.1f s, floor %.1f s, "
                        "ratio %.3f\n",
                        i + 1, isPlain ? "plain" : "pattern", qint64(f.requests), f.wallMs / 1000,
                        f.requests * kGapMs / 1000, f.ratio());
            std::fflush(stdout);
        }
    }
    bool withinGoal = true;
    for (auto [name, ratios] : {std::pair{"plain", plain}, std::pair{"pattern", pattern}}) {
        std::sort(ratios.begin(), ratios.end());
        const double median = ratios[ratios.size() / 2];
        withinGoal = withinGoal && median <= kGoal;
        std::printf("  %-7s: wall / floor min %.3f, median %.3f (goal: at most %.2f) -> %s\n", name,
                    ratios.first(), median, kGoal, median <= kGoal ? "ok" : "TOO SLOW");
    }
    if (!ok)
        std::printf("  a run did not complete as it should (hits or requests differ)\n");
    return ok && withinGoal ? 0 : 1;
}
