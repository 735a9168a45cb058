#include "platform/patternmatcher.h"

#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QStringView>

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

} // namespace

struct PatternMatcher::Impl {
    QString pattern;
    bool ignoreCase = false;
    bool global = false;

    QRegularExpression re;
    bool reStale = true;
    QString runError;
    bool gaveUp = false;

    const QRegularExpression &compiled()
    {
        if (reStale) {
            // Unicode properties make \w, \d, \s and \b cover every script,
            // so \bслово\b finds a Russian word as users expect.
            QRegularExpression::PatternOptions options
                = QRegularExpression::UseUnicodePropertiesOption;
            if (ignoreCase)
                options |= QRegularExpression::CaseInsensitiveOption;
            re = QRegularExpression(pattern, options);
            re.optimize();
            reStale = false;
        }
        return re;
    }

    void startRun()
    {
        runError.clear();
        gaveUp = false;
    }

    // Qt reports a match that PCRE2 abandoned (its match limit, the JIT stack
    // or the heap limit ran out) as an invalid match of a valid pattern; that
    // is the only way to tell "gave up" from "no match".
    bool abandoned(const QRegularExpressionMatch &m)
    {
        if (m.isValid())
            return false;
        gaveUp = true;
        runError = QStringLiteral("the pattern gave up on this page: too much backtracking");
        return true;
    }
};

PatternMatcher::PatternMatcher() : d(std::make_unique<Impl>())
{
}
PatternMatcher::~PatternMatcher() = default;

void PatternMatcher::setPattern(const QString &p)
{
    d->pattern = p;
    d->reStale = true;
}

QString PatternMatcher::Pattern() const
{
    return d->pattern;
}

void PatternMatcher::setIgnoreCase(bool on)
{
    if (d->ignoreCase != on)
        d->reStale = true;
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

bool PatternMatcher::isValid() const
{
    return d->compiled().isValid();
}

bool PatternMatcher::Test(const QString &text)
{
    d->startRun();
    const QRegularExpression &re = d->compiled();
    if (!re.isValid())
        return false;
    const QString subject = matchableText(text);
    const QRegularExpressionMatch m
        = re.match(subject, 0, QRegularExpression::NormalMatch,
                   QRegularExpression::DontCheckSubjectStringMatchOption);
    if (d->abandoned(m))
        return false;
    return m.hasMatch();
}

QList<PatternMatch> PatternMatcher::Execute(const QString &text)
{
    d->startRun();
    QList<PatternMatch> matches;
    const QRegularExpression &re = d->compiled();
    if (!re.isValid())
        return matches;

    const QString subject = matchableText(text);
    const qsizetype n = subject.size();
    // Our own loop rather than globalMatch(): Qt's iterator cannot say whether
    // it stopped at the end of the matches or because PCRE2 gave up.
    qsizetype offset = 0;
    while (offset <= n) {
        // The subject was checked (and mended) once above; checking it again
        // on every call would cost the rest of the text each time.
        const QRegularExpressionMatch m
            = re.match(subject, offset, QRegularExpression::NormalMatch,
                       QRegularExpression::DontCheckSubjectStringMatchOption);
        if (d->abandoned(m) || !m.hasMatch())
            break;
        const qsizetype start = m.capturedStart();
        const qsizetype length = m.capturedLength();
        matches.append(PatternMatch{text.mid(start, length), start, length});
        if (!d->global)
            break;
        offset = start + length;
        if (length == 0) {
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
    return matches;
}

QString PatternMatcher::errorString() const
{
    const QRegularExpression &re = d->compiled();
    if (!re.isValid()) {
        const qsizetype offset = re.patternErrorOffset();
        const QString where = offset >= d->pattern.size()
            ? QStringLiteral("at its end")
            : QStringLiteral("at character %1").arg(characterNumber(d->pattern, offset));
        return QStringLiteral("the pattern is not valid %1: %2").arg(where, re.errorString());
    }
    return d->runError;
}

bool PatternMatcher::gaveUp() const
{
    return d->gaveUp;
}

} // namespace tobrin
