// The pattern matcher against the bare engine: every match of ordinary
// patterns over a page text of 1 M UTF-16 units, once through PatternMatcher
// (which watches the engine's work for its deadline and its stop question) and
// once through QRegularExpression alone, with the same options and the same
// loop as the matcher had before it watched. The two should be level: the
// watch costs one call per start position the engine tries.
//
//   build/bench/bench_patternmatcher
//
// Then the pattern that would hold a run: (?:a|a){1,18}z over 256 KiB of "a"
// with the run's 2 s budget (the engine alone takes minutes), and the time
// from a stop question's first "yes" to the walk's end.

#include "match/patternmatcher.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

namespace {

const QStringList kPatterns = {
    QStringLiteral("int[a-z]l"),    QStringLiteral("\\bintel\\b"),
    QStringLiteral("\\w+"),         QString::fromUtf8("(?:мы|про) \\w+"),
    QStringLiteral("m[aeiou]+ll?"),
    QStringLiteral("zz+q"), // never found
};

// Words of both scripts, single spaces between them, "Intel" once in every
// 100 units.
const QString &pageText()
{
    static const QString text = [] {
        const QStringList words = {
            QStringLiteral("we"),     QStringLiteral("met"),      QStringLiteral("at"),
            QStringLiteral("the"),    QStringLiteral("mill"),     QStringLiteral("and"),
            QStringLiteral("talked"), QStringLiteral("about"),    QStringLiteral("chips"),
            QString::fromUtf8("мы"),  QString::fromUtf8("долго"), QString::fromUtf8("говорили"),
            QString::fromUtf8("про"), QString::fromUtf8("новые"), QString::fromUtf8("платы"),
        };
        QString t;
        qsizetype nextHit = 50;
        int w = 0;
        while (t.size() < 1'000'000) {
            if (t.size() >= nextHit) {
                t += QStringLiteral("Intel");
                nextHit += 100;
            } else {
                t += words.at(w);
                w = (w + 7) % words.size();
            }
            t += u' ';
        }
        t.truncate(1'000'000);
        return t;
    }();
    return text;
}

void label(benchmark::State &state, qint64 matches)
{
    state.SetLabel(kPatterns.at(state.range(0)).toStdString() + ", " + std::to_string(matches)
                   + " matches");
    state.SetBytesProcessed(int64_t(state.iterations()) * pageText().size() * 2);
}

void BM_Matcher(benchmark::State &state)
{
    tobrin::PatternMatcher m;
    m.setPattern(kPatterns.at(state.range(0)));
    m.setIgnoreCase(true);
    m.setGlobal(true);
    m.setLimits({QDeadlineTimer(60000), [] { return false; }});
    qint64 matches = 0;
    for (auto _ : state) {
        matches = 0;
        m.forEachMatch(pageText(), [&matches](qsizetype, qsizetype) {
            ++matches;
            return true;
        });
    }
    label(state, matches);
}

void BM_EngineAlone(benchmark::State &state)
{
    QRegularExpression re(kPatterns.at(state.range(0)),
                          QRegularExpression::UseUnicodePropertiesOption
                              | QRegularExpression::CaseInsensitiveOption);
    re.optimize();
    const QString &text = pageText();
    qint64 matches = 0;
    for (auto _ : state) {
        matches = 0;
        qsizetype offset = 0;
        while (offset <= text.size()) {
            const QRegularExpressionMatch m
                = re.match(text, offset, QRegularExpression::NormalMatch,
                           QRegularExpression::DontCheckSubjectStringMatchOption);
            if (!m.hasMatch())
                break;
            ++matches;
            offset = m.capturedEnd() + (m.capturedLength() == 0 ? 1 : 0);
        }
    }
    label(state, matches);
}

void patterns(benchmark::internal::Benchmark *b)
{
    for (int i = 0; i < kPatterns.size(); ++i)
        b->Arg(i);
    b->Unit(benchmark::kMillisecond);
}

// The page the pattern would hold: given up on when the run's budget ends.
void BM_BacktrackingGivesUpInTime(benchmark::State &state)
{
    const QString text(256 * 1024, u'a');
    tobrin::PatternMatcher m;
    m.setPattern(QStringLiteral("(?:a|a){1,18}z"));
    m.setIgnoreCase(true);
    bool gaveUp = false;
    for (auto _ : state) {
        m.setLimits({QDeadlineTimer(2000), {}});
        benchmark::DoNotOptimize(m.Test(text));
        gaveUp = m.gaveUp();
    }
    state.SetLabel(gaveUp ? "gave up" : "did NOT give up");
}

// From the moment the stop flag is raised (on another thread, as the window's
// Cancel Search or a second Ctrl+C raise it) to the walk's end.
void BM_StopTakesEffect(benchmark::State &state)
{
    const QString text(256 * 1024, u'a');
    tobrin::PatternMatcher m;
    m.setPattern(QStringLiteral("(?:a|a){1,18}z"));
    m.setIgnoreCase(true);
    qint64 worstUs = 0;
    for (auto _ : state) {
        std::atomic<bool> stop = false;
        std::atomic<qint64> raisedAtNs = 0;
        QElapsedTimer clock;
        clock.start();
        m.setLimits({QDeadlineTimer(QDeadlineTimer::Forever), [&stop] { return stop.load(); }});
        std::thread raiser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            raisedAtNs = clock.nsecsElapsed();
            stop = true;
        });
        benchmark::DoNotOptimize(m.Test(text));
        const qint64 endedAtNs = clock.nsecsElapsed();
        raiser.join();
        const qint64 us = (endedAtNs - raisedAtNs) / 1000;
        worstUs = std::max(worstUs, us);
        state.SetIterationTime(double(us) / 1e6);
    }
    state.SetLabel("worst " + std::to_string(worstUs) + " us from the stop to the walk's end"
                   + (m.stopped() ? "" : " (NOT stopped)"));
}

} // namespace

BENCHMARK(BM_Matcher)->Apply(patterns);
BENCHMARK(BM_EngineAlone)->Apply(patterns);
BENCHMARK(BM_BacktrackingGivesUpInTime)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopTakesEffect)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
