// Repeat searches over posts the cache keeps: a year of 400 posts in twelve
// month pages, on the loopback fixture server, the cache filled first as a
// loading search leaves it. Each repeat runs, interleaved:
//   A  a plain search online, reusing the loaded posts (12 month requests)
//   B  the same as a pattern search
//   C  an offline pattern search (every page from the cache)
//   D  the page work alone: the 412 pages read from the cache and built
//      into their documents, and each post's text tested, one after another
//      on one thread; once before C and once after; and, for a figure
//      without a goal, the same on four workers at once
// and prints per repeat A and B against the 12 requests' pacing floor
// (12 x 200 ms; goal: at most 1.2), C's wall time (goal: at most 1 s) and
// C's CPU time against D's mean (goal: at most 1.2), with C's voluntary
// context switches a post (the threads' hand-overs, which cost CPU in the
// kernel); at the end the minimum and the median of each over the repeats.
// CPU time is a rough measure on a virtual machine: there, a fixed loop took
// from 0.13 s to 0.25 s of it, by the core it ran on and the moment. A plain
// program that prints its figures, as the soak is:
//   [BENCH_THREADS=N] build/bench/bench_reuse [repeats, 9 by default]
// Instructions do not swing with the machine as CPU time does; with --only=C,
// --only=D or --only=none it makes its set-up, then runs that one pass alone
// (none: no pass), for callgrind to count: C's count less none's against D's
// less none's is the offline run's cost beyond its page work, in instructions
// (what the kernel and the cores' sharing add is not in it):
//   valgrind --tool=callgrind build/bench/bench_reuse --only=C

#include "quiethost.h"

#include "journal/isolatedhome.h"
#include "journal/journalserver.h"
#include "platform/settingsstore.h"
#include "search/patternpagetest.h"
#include "search/progresslog.h"
#include "search/searchrun.h"
#include "search/systemrunhost.h"
#include "web/networkpacer.h"
#include "web/pagecache.h"
#include "web/pagework.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

using tobrin::fixture::JournalServer;
using tobrin::fixture::Route;

namespace {

constexpr int kPosts = 400;
constexpr int kMonths = 12;
const QString kPattern = QStringLiteral("mill\\s+marker|Снег\\s+в\\s+апреле");
const QString kPlain = QStringLiteral("mill marker");

long voluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A post page of the size the services send: the chrome, the entry and its
// comments, about 90 KB.
QByteArray postBody(int n)
{
    QByteArray page = "<html><head><title>entry " + QByteArray::number(n)
        + "</title><style>.x{color:red}</style></head><body><div class=\"chrome\">";
    for (int i = 0; i < 150; ++i)
        page += "<a href=\"/tools/x" + QByteArray::number(i) + ".bml\">tool "
            + QByteArray::number(i) + "</a> ";
    page += "</div><div class=\"entry\"><p>Entry number " + QByteArray::number(n)
        + ": we met at the mill and talked for an hour.";
    if (n % 10 == 0)
        page += " The mill marker stands here.";
    page += "</p>";
    for (int c = 0; c < 250; ++c)
        page += "<div class=\"comment\"><a href=\"/~soak/" + QByteArray::number(n)
            + ".html?thread=" + QByteArray::number(c)
            + "\">link</a><p>A comment on the entry, with some words about the weather, the "
              "river, the road to town, and Снег в марте again.</p></div>";
    return page + "</body></html>";
}

QByteArray monthBody(int month, int first, int count)
{
    const QByteArray mm = QByteArray::number(month).rightJustified(2, '0');
    QByteArray page = "<html><body><h1>2005/" + mm + "</h1>";
    for (int day = 1; day <= 28; day += 7)
        page += "<a href=\"/~soak/2005/" + mm + "/" + QByteArray::number(day) + "/\">d</a> ";
    page += "<a href=\"/~soak/profile.bml\">profile</a>";
    for (int i = 0; i < count; ++i)
        page += "<p><a href=\"/~soak/" + QByteArray::number(first + i) + ".html\">entry</a></p>";
    return page + "</body></html>";
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
    std::vector<double> plainRatio, patternRatio, offlineWall, offlineCpuRatio, offlineSwitches,
        offlineParallelRatio;
};

bool setOffline(bool on)
{
    tobrin::SettingsStore store;
    return store.RegWrite(tobrin::SettingsStore::kOfflineValue, on ? 1 : 0,
                          QStringLiteral("REG_DWORD"));
}

} // namespace

int main(int argc, char *argv[])
{
    const tobrin::fixture::IsolatedHome home;
    home.enter();
    QCoreApplication app(argc, argv);
    // BENCH_THREADS=N holds the worker pool to N threads: with 1, C's CPU
    // against D's is the cost of the run's own steps, without what sharing
    // the cores with each other adds to every page's work.
    if (qEnvironmentVariableIsSet("BENCH_THREADS"))
        QThreadPool::globalInstance()->setMaxThreadCount(
            std::max(qEnvironmentVariableIntValue("BENCH_THREADS"), 1));
    const QByteArray arg = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const QByteArray only = arg.startsWith("--only=") ? arg.mid(7) : QByteArray();
    if (!only.isEmpty() && only != "C" && only != "D" && only != "none") {
        std::fprintf(stderr, "bench_reuse: --only takes C, D or none\n");
        return 2;
    }
    const int repeats = std::max(only.isEmpty() && argc > 1 ? arg.toInt() : 9, 1);
    QDir::setCurrent(home.workDir());

    JournalServer server;
    const QList<QPair<QByteArray, QByteArray>> html
        = {{"Content-Type", "text/html; charset=utf-8"}};
    struct Page {
        QString path;
        QByteArray body;
    };
    std::vector<Page> pages;
    int post = 1;
    for (int month = 1; month <= kMonths; ++month) {
        const int count = kPosts / kMonths + (month <= kPosts % kMonths ? 1 : 0);
        pages.push_back({QStringLiteral("/~soak/2005/%1/").arg(month, 2, 10, QLatin1Char('0')),
                         monthBody(month, post, count)});
        for (int i = 0; i < count; ++i, ++post)
            pages.push_back({QStringLiteral("/~soak/%1.html").arg(post), postBody(post)});
    }
    for (const Page &p : pages) {
        Route r;
        r.headers = html;
        r.body = p.body;
        server.addRoute(p.path, r);
    }
    if (!server.start()) {
        std::fprintf(stderr, "bench_reuse: the fixture server did not start\n");
        return 1;
    }
    // The cache as a loading search leaves it: every page kept under its
    // address.
    {
        tobrin::PageCache cache;
        for (const Page &p : pages)
            cache.store(QUrl(server.baseUrl() + p.path.mid(1)),
                        {200, "text/html; charset=utf-8", {}, p.body});
    }

    tobrin::RunSettings settings = tobrin::RunSettings::fromStore(tobrin::SettingsStore());
    settings.journalServiceAddress = server.baseUrl();
    tobrin::bench::QuietHost host;
    tobrin::ProgressLog log;
    log.setHost(&host);
    long switches = 0; // of the last search
    const auto search = [&](tobrin::SearchMode mode, bool reuse, double *wall, double *cpu) {
        tobrin::SearchRun run(host, log, settings);
        run.setReportOutput({{}, false});
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = cpuSeconds();
        const long switchesStart = voluntarySwitches();
        tobrin::SearchRequest request{QStringLiteral("soak"),
                                      QStringLiteral("2005"),
                                      QStringLiteral("1"),
                                      QStringLiteral("12"),
                                      mode == tobrin::SearchMode::Pattern ? kPattern : kPlain,
                                      mode};
        request.reuseLoaded = reuse;
        const tobrin::RunEnd end = run.search(request);
        *cpu = cpuSeconds() - cpuStart;
        switches = voluntarySwitches() - switchesStart;
        *wall = clock.elapsed() / 1000.0;
        const tobrin::RunCounts &c = run.counts();
        if (end != tobrin::RunEnd::Completed || c.scanned != kPosts || c.hits != kPosts / 10)
            std::fprintf(stderr,
                         "bench_reuse: a run went wrong (end %d, %lld scanned, %lld hits)\n",
                         int(end), c.scanned, c.hits);
        return c.postsFromCache;
    };
    const double floor = kMonths * tobrin::NetworkPacer::kDefaultGapMs / 1000.0;

    Figures f;
    const tobrin::PageCheck postCheck{std::make_shared<tobrin::PatternPageTest>(kPattern), 2000};
    // What the run does with one page: a month page's links, a post's text
    // and its test.
    const auto onePage = [&](tobrin::PageWork &work, const Page &p) {
        const std::atomic<bool> wanted{false};
        const bool post = p.path.endsWith(QLatin1String(".html"));
        work.reusable(QUrl(server.baseUrl() + p.path.mid(1)), 16 << 20, 20, {},
                      post ? tobrin::PageDocument::Parts::Text : tobrin::PageDocument::Parts::Links,
                      post ? postCheck : tobrin::PageCheck{}, wanted);
    };
    // D's CPU seconds.
    const auto pageWork = [&] {
        const double workStart = cpuSeconds();
        tobrin::PageWork work({});
        for (const Page &p : pages)
            onePage(work, p);
        return cpuSeconds() - workStart;
    };
    // The same work on four workers at once, as many as the run reads
    // ahead here, and with nothing of the run around it: C against this
    // shows the run's own cost without what sharing the cores adds to the
    // work (a figure without a goal).
    const auto parallelWork = [&] {
        const double workStart = cpuSeconds();
        tobrin::PageWork work({});
        std::atomic<std::size_t> next{0};
        for (int worker = 0; worker < 4; ++worker)
            QThreadPool::globalInstance()->start([&] {
                for (std::size_t i = next++; i < pages.size(); i = next++)
                    onePage(work, pages[i]);
            });
        QThreadPool::globalInstance()->waitForDone();
        return cpuSeconds() - workStart;
    };
    if (!only.isEmpty()) {
        double wall = 0, cpu = 0;
        if (only == "D") {
            pageWork();
        } else if (only == "C") {
            if (!setOffline(true))
                return 1;
            search(tobrin::SearchMode::Pattern, false, &wall, &cpu);
            setOffline(false);
        }
        return 0;
    }
    std::printf("reuse: %d posts in %d month pages, pacing floor of the month requests %.2f s\n",
                kPosts, kMonths, floor);
    std::printf("repeat  plain/floor  pattern/floor  offline wall  offline cpu/page work\n");
    for (int i = 0; i < repeats; ++i) {
        double wall = 0, cpu = 0;
        const qint64 reusedPlain = search(tobrin::SearchMode::Plain, true, &wall, &cpu);
        f.plainRatio.push_back(wall / floor);
        const qint64 reusedPattern = search(tobrin::SearchMode::Pattern, true, &wall, &cpu);
        f.patternRatio.push_back(wall / floor);
        // D both before and after C, C against their mean: the machine's
        // speed swings by a third within seconds, and D alone after C gave
        // ratios from 1.08 to 1.52 that followed D's own time.
        const double workBefore = pageWork();
        const double parallelBefore = parallelWork();
        if (!setOffline(true))
            return 1;
        search(tobrin::SearchMode::Pattern, false, &wall, &cpu);
        setOffline(false);
        f.offlineWall.push_back(wall);
        const double offlineCpu = cpu;
        const long offlineSwitches = switches;
        const double parallel = (parallelBefore + parallelWork()) / 2;
        const double work = (workBefore + pageWork()) / 2;
        f.offlineCpuRatio.push_back(offlineCpu / work);
        f.offlineParallelRatio.push_back(offlineCpu / parallel);
        f.offlineSwitches.push_back(double(offlineSwitches) / kPosts);
        std::printf("%6d  %11.2f  %13.2f  %10.2f s  %21.2f   (%lld, %lld from the cache; page "
                    "work %.2f s; %.1f switches a post)\n",
                    i + 1, f.plainRatio.back(), f.patternRatio.back(), f.offlineWall.back(),
                    f.offlineCpuRatio.back(), reusedPlain, reusedPattern, work,
                    f.offlineSwitches.back());
        std::fflush(stdout);
    }
    const auto line = [](const char *what, const std::vector<double> &v, double goal) {
        const double m = median(v);
        std::printf("%-24s min %.2f  median %.2f  (goal: at most %.2f) -> %s\n", what,
                    *std::min_element(v.begin(), v.end()), m, goal, m <= goal ? "ok" : "MISSED");
        return m <= goal;
    };
    bool ok = line("plain reuse / floor", f.plainRatio, 1.2);
    ok = line("pattern reuse / floor", f.patternRatio, 1.2) && ok;
    ok = line("offline wall, s", f.offlineWall, 1.0) && ok;
    ok = line("offline cpu / page work", f.offlineCpuRatio, 1.2) && ok;
    // No goal: figures that explain the one above. The switches were 3.8 a
    // post when the run handed each post's test to a worker and back, 75
    // when the workers queued for each other's memory.
    std::printf("%-24s min %.2f  median %.2f\n", "offline cpu / 4 workers",
                *std::min_element(f.offlineParallelRatio.begin(), f.offlineParallelRatio.end()),
                median(f.offlineParallelRatio));
    std::printf("%-24s min %.1f  median %.1f\n", "offline switches a post",
                *std::min_element(f.offlineSwitches.begin(), f.offlineSwitches.end()),
                median(f.offlineSwitches));
    return ok ? 0 : 1;
}
