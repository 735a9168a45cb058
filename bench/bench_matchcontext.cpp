// The cost of testing a page and building its context snippet, plain and
// pattern, on page texts of 100 K, 1 M and 10 M UTF-16 units, with one
// occurrence in every 100 units, with one in every 12 (dense hits: a page
// where the search is a short common word) or with none. Ten times the text
// should cost at most eleven times the time.
//
//   build/bench/bench_matchcontext
//   build/bench/bench_matchcontext --benchmark_filter=Neighborhood
//
// BM_PlainCostlySearchEnds shows the plain search's bounds: a search that
// would take half a minute gives up at the page's 2 s, and ends within a few
// milliseconds of a stop (goal: under 100 ms).

#include "match/patternmatcher.h"
#include "match/plainfinder.h"
#include "search/matchcontext.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>

namespace {

const QString kSearch = QStringLiteral("Intel");
const QString kPattern = QStringLiteral("int[a-z]l");

// Words of both scripts the journals hold, single spaces between them; with
// hits, "Intel" (or "intel") once in every `every` units (0: none).
QString pageText(qsizetype size, qsizetype every)
{
    static QHash<QPair<qsizetype, qsizetype>, QString> cache;
    QString &cached = cache[{size, every}];
    const bool withHits = every > 0;
    if (!cached.isEmpty())
        return cached;

    const QStringList words = {
        QStringLiteral("we"),     QStringLiteral("met"),      QStringLiteral("at"),
        QStringLiteral("the"),    QStringLiteral("mill"),     QStringLiteral("and"),
        QStringLiteral("talked"), QStringLiteral("about"),    QStringLiteral("chips"),
        QString::fromUtf8("мы"),  QString::fromUtf8("долго"), QString::fromUtf8("говорили"),
        QString::fromUtf8("про"), QString::fromUtf8("новые"), QString::fromUtf8("платы"),
    };
    QString text;
    text.reserve(size + 16);
    qsizetype nextHit = withHits ? every / 2 : 0;
    int w = 0;
    bool lower = false;
    while (text.size() < size) {
        if (withHits && text.size() >= nextHit) {
            text += lower ? QStringLiteral("intel") : kSearch;
            lower = !lower;
            nextHit += every;
        } else {
            text += words.at(w);
            w = (w + 7) % words.size();
        }
        text += u' ';
    }
    text.truncate(size);
    cached = text;
    return cached;
}

void setUp(benchmark::State &state, QString &text)
{
    text = pageText(state.range(0), state.range(1));
    const qsizetype hits = text.count(kSearch, Qt::CaseInsensitive);
    state.SetLabel(hits ? QStringLiteral("one hit per %1 units")
                              .arg(double(text.size()) / double(hits), 0, 'f', 1)
                              .toStdString()
                        : std::string("no hits"));
}

void finish(benchmark::State &state, const QString &text)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}

// The limits the run puts on one page: its time, and a stop question that
// reads a flag.
tobrin::MatchLimits runLimits(const std::atomic<bool> &stop)
{
    return {QDeadlineTimer(2000), [&stop] { return stop.load(); }};
}

// What the plain-text run uses to tell a hit: the search in pieces.
void BM_PlainTest(benchmark::State &state)
{
    QString text;
    setUp(state, text);
    std::atomic<bool> stop{false};
    for (auto _ : state) {
        tobrin::PlainFinder finder(text, kSearch, runLimits(stop));
        qsizetype at = -1;
        benchmark::DoNotOptimize(finder.indexOf(0, &at));
        benchmark::DoNotOptimize(at);
    }
    finish(state, text);
}

// The library's search of the whole text in one call, which the run used
// before; BM_PlainTest should cost the same.
void BM_PlainTestInOneCall(benchmark::State &state)
{
    QString text;
    setUp(state, text);
    for (auto _ : state)
        benchmark::DoNotOptimize(text.indexOf(kSearch, 0, Qt::CaseInsensitive));
    finish(state, text);
}

// "b" and 999 "a" over 16 Mi "a": half a minute as one search. The search in
// pieces gives up at the page's 2 s (range 0), or ends within a few
// milliseconds of a stop asked for 50 ms after it began (range 1); the label
// says how long after.
void BM_PlainCostlySearchEnds(benchmark::State &state)
{
    const QString text(16 * 1024 * 1024, u'a');
    const QString search = u'b' + QString(999, u'a');
    const bool byStop = state.range(0) != 0;
    QString how = QStringLiteral("did NOT end early");
    for (auto _ : state) {
        const QDeadlineTimer stopAt(50);
        tobrin::MatchLimits limits{QDeadlineTimer(2000), {}};
        if (byStop)
            limits.stopRequested = [&stopAt] { return stopAt.hasExpired(); };
        QElapsedTimer clock;
        clock.start();
        tobrin::PlainFinder finder(text, search, limits);
        qsizetype at = -1;
        const bool whole = finder.indexOf(0, &at);
        const qint64 ms = clock.elapsed();
        if (!whole && finder.stopped())
            how = QStringLiteral("stopped %1 ms after the stop").arg(ms - 50);
        else if (!whole && finder.gaveUp())
            how = QStringLiteral("gave up after %1 ms").arg(ms);
    }
    state.SetLabel(how.toStdString());
}

// The plain-text run's whole snippet: build, escape, mark.
void BM_GetNeighborhood(benchmark::State &state)
{
    QString text;
    setUp(state, text);
    for (auto _ : state) {
        QString snippet = tobrin::context::getNeighborhood(text, kSearch);
        tobrin::context::htmlSafeDecore(snippet);
        tobrin::context::htmlMarkText(snippet, kSearch);
        benchmark::DoNotOptimize(snippet);
    }
    finish(state, text);
}

void BM_PatternSnippet(benchmark::State &state)
{
    QString text;
    setUp(state, text);
    for (auto _ : state)
        benchmark::DoNotOptimize(tobrin::context::getHtmlNghbrhdRgxSel(text, kPattern));
    finish(state, text);
}

void BM_MatcherTest(benchmark::State &state)
{
    QString text;
    setUp(state, text);
    tobrin::PatternMatcher m;
    m.setPattern(kPattern);
    m.setIgnoreCase(true);
    m.setGlobal(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(m.Test(text));
    finish(state, text);
}

void BM_MatcherExecute(benchmark::State &state)
{
    QString text;
    setUp(state, text);
    tobrin::PatternMatcher m;
    m.setPattern(kPattern);
    m.setIgnoreCase(true);
    m.setGlobal(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(m.Execute(text));
    finish(state, text);
}

// How long a runaway pattern takes to be abandoned: (a+)+$ against 30,000
// "a" and a "b".
void BM_MatcherGivesUp(benchmark::State &state)
{
    const QString text = QString(30000, u'a') + u'b';
    tobrin::PatternMatcher m;
    m.setPattern(QStringLiteral("(a+)+$"));
    m.setIgnoreCase(true);
    m.setGlobal(state.range(0) != 0);
    bool gaveUp = false;
    for (auto _ : state) {
        if (state.range(0))
            benchmark::DoNotOptimize(m.Execute(text));
        else
            benchmark::DoNotOptimize(m.Test(text));
        gaveUp = m.gaveUp();
    }
    state.SetLabel(gaveUp ? (state.range(0) ? "Execute gave up" : "Test gave up")
                          : "did NOT give up");
}

void sizes(benchmark::internal::Benchmark *b)
{
    for (int64_t every : {100, 12, 0})
        for (int64_t size : {100'000, 1'000'000, 10'000'000})
            b->Args({size, every});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_PlainTest)->Apply(sizes);
BENCHMARK(BM_PlainTestInOneCall)->Apply(sizes);
BENCHMARK(BM_PlainCostlySearchEnds)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetNeighborhood)->Apply(sizes);
BENCHMARK(BM_PatternSnippet)->Apply(sizes);
BENCHMARK(BM_MatcherTest)->Apply(sizes);
BENCHMARK(BM_MatcherExecute)->Apply(sizes);
BENCHMARK(BM_MatcherGivesUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
