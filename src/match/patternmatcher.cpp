#include "match/patternmatcher.h"

#include <QStringView>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

namespace tobrin {

namespace {

// Page text may hold lone surrogates (a broken character reference, say).
// PCRE2 in Unicode mode refuses such a subject outright, and telling it not to
// check would make its behaviour undefined; a same-length copy with U+FFFD in
// their place keeps every position and length of the original.
// True when text holds any surrogate unit at all: a quick pass in blocks
// the compiler can vectorise, since nearly every page holds none.
bool holdsSurrogates(const QString &text)
{
    const char16_t *data = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    constexpr qsizetype block = 512; // a fixed count, so the inner loop vectorises
    qsizetype at = 0;
    for (; at + block <= n; at += block) {
        char16_t found = 0;
        for (qsizetype i = 0; i < block; ++i)
            found |= char16_t((data[at + i] & 0xF800u) == 0xD800u);
        if (found)
            return true;
    }
    for (; at < n; ++at)
        if ((data[at] & 0xF800u) == 0xD800u)
            return true;
    return false;
}

QString matchableText(const QString &text)
{
    if (!holdsSurrogates(text) || QStringView(text).isValidUtf16())
        return text;
    QString copy = text;
    const qsizetype n = copy.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = copy.at(i);
        if (c.isHighSurrogate() && i + 1 < n && copy.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            copy[i] = QChar::ReplacementCharacter;
    }
    return copy;
}

// The character number users see: code points before the offset, plus one.
qsizetype characterNumber(const QString &pattern, qsizetype offset)
{
    qsizetype number = 1;
    for (qsizetype i = 0; i < offset && i < pattern.size(); ++i) {
        if (pattern.at(i).isLowSurrogate() && i > 0 && pattern.at(i - 1).isHighSurrogate())
            continue;
        ++number;
    }
    return number;
}

// How a run of the engine is kept within a deadline and a stop. PCRE2 can be
// neither interrupted nor told to give up after some time; what it does offer
// is a callout, a call into our code from inside a match. The pattern is
// compiled with one callout placed before it, so the engine calls us each time
// it begins a match attempt at a new start position; the work at one position
// is bounded by the engine's match limit (a few tens of milliseconds at most),
// so the clock and the stop question are looked at often enough whatever the
// pattern does. Ordinary patterns pay one cheap call per start position tried.
constexpr int kWatchCallout = 255;

// A cheap clock (a few nanoseconds, millisecond steps), looked at on every
// callout.
qint64 coarseNowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QString pcreMessage(int code)
{
    PCRE2_UCHAR16 buffer[256];
    const int n = pcre2_get_error_message_16(code, buffer, sizeof buffer / sizeof buffer[0]);
    if (n < 0)
        return QStringLiteral("internal error");
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), n);
}

// One walk over a text: what ends it early.
struct Watch {
    enum class Verdict { Running, OutOfTime, Stopped };

    const MatchLimits *limits = nullptr;
    qint64 deadlineMs = std::numeric_limits<qint64>::max();
    qint64 lastLookMs = -1;
    Verdict verdict = Verdict::Running;

    void start(const MatchLimits &l)
    {
        limits = &l;
        verdict = Verdict::Running;
        lastLookMs = -1;
        deadlineMs = l.deadline.isForever()
            ? std::numeric_limits<qint64>::max()
            : coarseNowMs() + std::max<qint64>(0, l.deadline.remainingTime());
    }

    // True when the walk must end now. The stop question is asked at most once
    // per clock step, so a costly one does not slow the engine down.
    bool mustEnd()
    {
        const qint64 now = coarseNowMs();
        if (now == lastLookMs)
            return false;
        lastLookMs = now;
        if (limits->stopRequested && limits->stopRequested())
            verdict = Verdict::Stopped;
        else if (now >= deadlineMs)
            verdict = Verdict::OutOfTime;
        return verdict != Verdict::Running;
    }
};

int onCallout(pcre2_callout_block_16 *block, void *data)
{
    if (block->callout_number != kWatchCallout)
        return 0; // the user's own callouts do nothing here
    return static_cast<Watch *>(data)->mustEnd() ? PCRE2_ERROR_CALLOUT : 0;
}

// Where the watching callout can stand: after the options that only the very
// start of a pattern may hold, such as (*UTF) or (*LIMIT_MATCH=1000).
qsizetype afterLeadingOptions(const QString &pattern)
{
    qsizetype at = 0;
    while (pattern.mid(at, 2) == QLatin1String("(*")) {
        qsizetype i = at + 2;
        while (i < pattern.size() && (pattern.at(i).isUpper() || pattern.at(i) == u'_'))
            ++i;
        if (i == at + 2)
            break;
        if (i < pattern.size() && pattern.at(i) == u'=') {
            ++i;
            while (i < pattern.size() && pattern.at(i).isDigit())
                ++i;
        }
        if (i >= pattern.size() || pattern.at(i) != u')')
            break;
        at = i + 1;
    }
    return at;
}

pcre2_code_16 *compilePattern(const QString &pattern, uint32_t options, int *error,
                              PCRE2_SIZE *errorOffset)
{
    return pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern.utf16()),
                            PCRE2_SIZE(pattern.size()), options, error, errorOffset, nullptr);
}

// What the engine knows of a compiled pattern and uses to skip start
// positions. The watched pattern is used only when all of it is the same as
// the user's pattern's, so the callout changes neither what is found nor how
// fast the engine gets there.
bool sameShape(const pcre2_code_16 *a, const pcre2_code_16 *b)
{
    const uint32_t what[]
        = {PCRE2_INFO_CAPTURECOUNT,  PCRE2_INFO_NAMECOUNT,     PCRE2_INFO_BACKREFMAX,
           PCRE2_INFO_FIRSTCODETYPE, PCRE2_INFO_FIRSTCODEUNIT, PCRE2_INFO_LASTCODETYPE,
           PCRE2_INFO_LASTCODEUNIT,  PCRE2_INFO_MINLENGTH,     PCRE2_INFO_ALLOPTIONS,
           PCRE2_INFO_MATCHEMPTY};
    for (const uint32_t w : what) {
        uint32_t x = 0, y = 0;
        if (pcre2_pattern_info_16(a, w, &x) != 0 || pcre2_pattern_info_16(b, w, &y) != 0 || x != y)
            return false;
    }
    const void *mapA = nullptr;
    const void *mapB = nullptr;
    pcre2_pattern_info_16(a, PCRE2_INFO_FIRSTBITMAP, &mapA);
    pcre2_pattern_info_16(b, PCRE2_INFO_FIRSTBITMAP, &mapB);
    if ((mapA == nullptr) != (mapB == nullptr))
        return false;
    return mapA == nullptr || std::memcmp(mapA, mapB, 32) == 0;
}

} // namespace

QString gaveUpReason()
{
    return QStringLiteral("the pattern gave up on this page: too much backtracking");
}

struct PatternMatcher::Impl {
    QString pattern;
    bool ignoreCase = false;
    bool global = false;
    MatchLimits limits;

    pcre2_code_16 *code = nullptr;
    pcre2_match_data_16 *data = nullptr;
    pcre2_match_context_16 *context = nullptr;
    pcre2_jit_stack_16 *jitStack = nullptr;
    int compileError = 0;
    qsizetype compileErrorOffset = -1;
    bool watched = false; // the compiled pattern holds the watching callout
    bool stale = true;

    Watch watch;
    QString runError;
    bool gaveUp = false;
    bool stopped = false;

    Impl()
    {
        context = pcre2_match_context_create_16(nullptr);
        // The machine stack of compiled patterns grows from 32 KiB up to
        // 512 KiB before a match is abandoned, as QRegularExpression has it.
        jitStack = pcre2_jit_stack_create_16(32 * 1024, 512 * 1024, nullptr);
        if (context && jitStack)
            pcre2_jit_stack_assign_16(context, nullptr, jitStack);
        if (context)
            pcre2_set_callout_16(context, onCallout, &watch);
    }

    ~Impl()
    {
        clear();
        pcre2_match_context_free_16(context);
        pcre2_jit_stack_free_16(jitStack);
    }

    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;

    void clear()
    {
        pcre2_match_data_free_16(data);
        pcre2_code_free_16(code);
        data = nullptr;
        code = nullptr;
        compileError = 0;
        compileErrorOffset = -1;
        watched = false;
    }

    bool compiled()
    {
        if (!stale)
            return code != nullptr;
        stale = false;
        clear();
        // Unicode properties make \w, \d, \s and \b cover every script, so
        // \bслово\b finds a Russian word as users expect.
        uint32_t options = PCRE2_UTF | PCRE2_UCP;
        if (ignoreCase)
            options |= PCRE2_CASELESS;
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        // The user's pattern as typed decides validity and the error's place.
        code = compilePattern(pattern, options, &error, &errorOffset);
        if (!code) {
            compileError = error;
            compileErrorOffset = qsizetype(errorOffset);
            return false;
        }
        const qsizetype at = afterLeadingOptions(pattern);
        const QString withCallout
            = pattern.left(at) + QStringLiteral("(?C%1)").arg(kWatchCallout) + pattern.mid(at);
        if (pcre2_code_16 *w = compilePattern(withCallout, options, &error, &errorOffset)) {
            if (sameShape(code, w)) {
                pcre2_code_free_16(code);
                code = w;
                watched = true;
            } else {
                // Matched unwatched: the deadline and the stop are then looked
                // at between matches only.
                pcre2_code_free_16(w);
            }
        }
        pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE);
        data = pcre2_match_data_create_from_pattern_16(code, nullptr);
        return data != nullptr;
    }

    // Where and why the pattern does not compile, in words.
    QString compileFailure() const
    {
        const qsizetype offset = compileErrorOffset;
        const QString where = offset >= pattern.size()
            ? QStringLiteral("at its end")
            : QStringLiteral("at character %1").arg(characterNumber(pattern, offset));
        return QStringLiteral("the pattern is not valid %1: %2")
            .arg(where, pcreMessage(compileError));
    }

    void startRun()
    {
        runError.clear();
        gaveUp = false;
        stopped = false;
        watch.start(limits);
    }

    enum class Found { Match, None, Failed };

    // The first match that starts at or after from.
    Found find(const QString &subject, qsizetype from, qsizetype *start, qsizetype *end)
    {
        if (watch.mustEnd())
            return ended();
        // The subject was checked (and mended) once before the walk; checking
        // it again on every call would cost the rest of the text each time.
        const int rc = pcre2_match_16(code, reinterpret_cast<PCRE2_SPTR16>(subject.utf16()),
                                      PCRE2_SIZE(subject.size()), PCRE2_SIZE(from),
                                      PCRE2_NO_UTF_CHECK, data, context);
        if (rc >= 0) {
            const PCRE2_SIZE *ov = pcre2_get_ovector_pointer_16(data);
            *start = qsizetype(ov[0]);
            *end = qsizetype(ov[1]);
            return Found::Match;
        }
        if (rc == PCRE2_ERROR_NOMATCH)
            return Found::None;
        if (rc == PCRE2_ERROR_CALLOUT && watch.verdict != Watch::Verdict::Running)
            return ended();
        // The match limit at one position, the JIT stack or the heap limit:
        // the engine gave up on this text.
        gaveUp = true;
        runError = gaveUpReason();
        return Found::Failed;
    }

    Found ended()
    {
        if (watch.verdict == Watch::Verdict::Stopped) {
            stopped = true;
            runError = QStringLiteral("the match was stopped");
        } else {
            gaveUp = true;
            // Out of time is told as the engine's own giving up always was.
            runError = gaveUpReason();
        }
        return Found::Failed;
    }
};

PatternMatcher::PatternMatcher() : d(std::make_unique<Impl>())
{
}
PatternMatcher::~PatternMatcher() = default;

void PatternMatcher::setPattern(const QString &p)
{
    d->pattern = p;
    d->stale = true;
}

QString PatternMatcher::Pattern() const
{
    return d->pattern;
}

void PatternMatcher::setIgnoreCase(bool on)
{
    if (d->ignoreCase != on)
        d->stale = true;
    d->ignoreCase = on;
}

bool PatternMatcher::IgnoreCase() const
{
    return d->ignoreCase;
}
void PatternMatcher::setGlobal(bool on)
{
    d->global = on;
}
bool PatternMatcher::Global() const
{
    return d->global;
}

void PatternMatcher::setLimits(MatchLimits limits)
{
    d->limits = std::move(limits);
}

bool PatternMatcher::isValid(QString *error) const
{
    if (d->compiled())
        return true;
    if (error)
        *error = d->compileFailure();
    return false;
}

bool PatternMatcher::forEachMatch(
    const QString &text, const std::function<bool(qsizetype firstIndex, qsizetype length)> &onMatch,
    QString *error)
{
    d->startRun();
    if (!isValid(error))
        return false;
    const QString subject = matchableText(text);
    const qsizetype n = subject.size();
    // Our own loop: the engine's global search would try a longer match at
    // the place of an empty one, which this matcher never does.
    qsizetype offset = 0;
    while (offset <= n) {
        qsizetype start = 0;
        qsizetype end = 0;
        const Impl::Found found = d->find(subject, offset, &start, &end);
        if (found == Impl::Found::Failed) {
            if (error)
                *error = d->runError;
            return false;
        }
        if (found == Impl::Found::None)
            break;
        if (!onMatch(start, end - start) || !d->global)
            break;
        offset = end;
        if (end == start) {
            // An empty match: move one character on, never into the middle
            // of a surrogate pair, so the loop always advances.
            if (offset >= n)
                break;
            ++offset;
            if (offset < n && subject.at(offset).isLowSurrogate()
                && subject.at(offset - 1).isHighSurrogate())
                ++offset;
        }
    }
    return true;
}

bool PatternMatcher::Test(const QString &text, QString *error)
{
    bool matched = false;
    const bool global = d->global;
    d->global = false;
    // The walk ends at the first match, so a walk that found one ran to its end.
    const bool whole = forEachMatch(
        text,
        [&matched](qsizetype, qsizetype) {
            matched = true;
            return false;
        },
        error);
    d->global = global;
    return whole && matched;
}

QList<PatternMatch> PatternMatcher::Execute(const QString &text, QString *error)
{
    QList<PatternMatch> matches;
    forEachMatch(
        text,
        [&matches, &text](qsizetype start, qsizetype length) {
            matches.append(PatternMatch{text.mid(start, length), start, length});
            return true;
        },
        error);
    return matches;
}

bool PatternMatcher::gaveUp() const
{
    return d->gaveUp;
}

bool PatternMatcher::stopped() const
{
    return d->stopped;
}

} // namespace tobrin
