#include "search/matchcontext.h"

#include "match/patternmatcher.h"
#include "match/plainfinder.h"

#include <algorithm>

namespace tobrin::context {

namespace {

const QString kLead = QStringLiteral("... ");
const QString kJoin = QStringLiteral(" ... ");

// Positions below count from 1, 0 meaning none found.

// The next occurrence at or after from, 0 for none; false when the finder's
// limits ended the search.
bool findFrom(PlainFinder &finder, qint64 n, qint64 from, qint64 *found)
{
    *found = 0;
    if (from < 1)
        from = 1;
    if (from > n)
        return true;
    qsizetype at = -1;
    if (!finder.indexOf(from - 1, &at))
        return false;
    *found = at < 0 ? 0 : at + 1;
    return true;
}

// The first space in from..to, both included.
qint64 firstSpaceIn(const QString &text, qint64 from, qint64 to)
{
    const QChar *data = text.constData();
    for (qint64 i = from; i <= to; ++i)
        if (data[i - 1] == u' ')
            return i;
    return 0;
}

// The last space in downTo..from, both included.
qint64 lastSpaceIn(const QString &text, qint64 from, qint64 downTo)
{
    const QChar *data = text.constData();
    for (qint64 i = from; i >= downTo; --i)
        if (data[i - 1] == u' ')
            return i;
    return 0;
}

// Where an excerpt ends: the passes each take the first space at or after
// min(e + 1, n); then the end is capped at `cap` and at n.
// A pass that finds no space takes the text's end, so an excerpt never ends
// before its hit (taking 0 and starting over from the text's first character
// would give an excerpt of other text, or none at all).
// The passes only ever move e forward, so once a pass would have to look past
// the cap the capped end is known; not scanning further keeps every hit's work
// small even on text with few spaces.
qint64 excerptEnd(const QString &text, qint64 e, int passes, qint64 cap)
{
    const qint64 n = text.size();
    const qint64 limit = min(cap, n);
    for (int i = 0; i < passes; ++i) {
        const qint64 found = firstSpaceIn(text, min(e + 1, n), limit);
        if (found == 0)
            return limit;
        e = found;
    }
    return min(min(cap, e), n);
}

// Where an excerpt starts: the passes each take the last space at or before
// max(1, s - 1), or 0 when there is none (a later pass then looks at position
// 1 alone); then the start is raised to `floorPos` and to 1.
// Once a pass falls below max(floorPos, 1) every later one stays there or
// below, so the start is then known and the scan can stop at that point.
qint64 excerptStart(const QString &text, qint64 s, int passes, qint64 floorPos)
{
    const qint64 lowest = max(floorPos, 1);
    for (int i = 0; i < passes; ++i) {
        const qint64 found = lastSpaceIn(text, min(max(1, s - 1), text.size()), lowest);
        if (found == 0)
            return lowest;
        s = found;
    }
    return max(max(floorPos, s), 1);
}

} // namespace

namespace {

// How the plain builder's walk ended.
enum class PlainEnd { Whole, CountCut, GaveUp, Stopped };

// The excerpts of getNeighborhood, at most kMaxExcerpts of them; *further
// gets how many occurrences the text holds beyond those. The walk looks at
// limits every so many occurrences, and its search looks at them between
// pieces of work (see PlainFinder): past the deadline the count stops where
// it is (CountCut) once the excerpts are made, and the walk gives up
// (GaveUp) while they are still being looked for; a stop ends the walk
// (Stopped).
QString plainExcerpts(const QString &strText, const QString &strSubstr, qint64 *further,
                      const MatchLimits &limits, PlainEnd *end, QList<Excerpt> *excerpts = nullptr)
{
    QString snippet = kLead;
    *further = 0;
    *end = PlainEnd::Whole;
    const qint64 n = strText.size();
    const qint64 L = strSubstr.size();
    // An empty search string is "found" at every position; it has no
    // occurrence worth showing, and searching for it would never end.
    if (L == 0)
        return snippet;

    // Overlapping occurrences of a long search string in text that repeats
    // itself cost the string's length each: millions of them can take
    // minutes, so the walk is bounded like a pattern's.
    constexpr qint64 kLookEvery = 256;
    PlainFinder finder(strText, strSubstr, limits);
    qint64 found = 0;
    qint64 shown = 0;
    qint64 p = 1;
    for (;;) {
        // The first search begins at the second character: an occurrence at
        // position 1 gets no excerpt of its own.
        if (!findFrom(finder, n, min(p + 1, n), &p)) {
            if (finder.stopped())
                *end = PlainEnd::Stopped;
            else
                *end = shown >= kMaxExcerpts ? PlainEnd::CountCut : PlainEnd::GaveUp;
            break;
        }
        if (p == 0)
            break;
        if (shown < kMaxExcerpts) {
            const qint64 e = excerptEnd(strText, p + L, 3, p + L + 80);
            const qint64 s = excerptStart(strText, p, 3, p - 80);
            const QStringView excerpt = QStringView(strText).mid(s - 1, e - s + 1);
            snippet += excerpt;
            if (excerpts)
                excerpts->append({excerpt.toString(), markedParts(excerpt, strSubstr)});
            snippet += kJoin;
            ++shown;
        } else {
            ++*further;
        }
        // An occurrence at the last character would be found again from
        // min(p + 1, n) = n for ever; nothing can begin after it.
        if (p >= n)
            break;
        if (++found % kLookEvery == 0) {
            if (limits.stopRequested && limits.stopRequested()) {
                *end = PlainEnd::Stopped;
                break;
            }
            // The excerpts themselves are always made; only the count after
            // them is cut short.
            if (shown >= kMaxExcerpts && limits.deadline.hasExpired()) {
                *end = PlainEnd::CountCut;
                break;
            }
        }
    }
    return snippet;
}

// Room for `more` characters at the end of out: doubling for the many small
// excerpts, exactly what is needed for one huge one.
void makeRoom(QString &out, qsizetype more)
{
    if (out.capacity() - out.size() < more)
        out.reserve(std::max(out.size() + more, out.capacity() * 2));
}

// Appends htmlSafeDecore(excerpt) with every case-insensitive occurrence of
// mark set in bold as mark itself (the match's own text) without copying the
// excerpt or the mark first: a match may be the whole page.
void appendMarkedExcerpt(QString &out, QStringView excerpt, QStringView mark)
{
    QString escapedCopy;
    QStringView escaped = excerpt;
    if (excerpt.contains(u'<') || excerpt.contains(u'>')) {
        escapedCopy = excerpt.toString();
        htmlSafeDecore(escapedCopy);
        escaped = escapedCopy;
    }
    makeRoom(out, escaped.size() + 16);
    // Found as the plain search finds it (a no-break space is a space),
    // copied from the page's own characters.
    QString spacedText, spacedMark;
    const QStringView searched = PlainFinder::asSearched(escaped, &spacedText);
    const QStringView sought = PlainFinder::asSearched(mark, &spacedMark);
    qsizetype at = mark.isEmpty() ? -1 : searched.indexOf(sought, 0, Qt::CaseInsensitive);
    qsizetype from = 0;
    while (at >= 0) {
        out += escaped.mid(from, at - from);
        makeRoom(out, mark.size() + 7 + escaped.size() - at);
        out += QLatin1String("<b>");
        out += mark;
        out += QLatin1String("</b>");
        from = at + mark.size();
        at = searched.indexOf(sought, from, Qt::CaseInsensitive);
    }
    out += escaped.mid(from);
}

} // namespace

QList<Excerpt::Part> markedParts(QStringView text, QStringView mark)
{
    QList<Excerpt::Part> parts;
    if (mark.isEmpty())
        return parts;
    QString spacedText, spacedMark;
    const QStringView searched = PlainFinder::asSearched(text, &spacedText);
    const QStringView sought = PlainFinder::asSearched(mark, &spacedMark);
    for (qsizetype at = searched.indexOf(sought, 0, Qt::CaseInsensitive); at >= 0;
         at = searched.indexOf(sought, at + mark.size(), Qt::CaseInsensitive))
        parts.append({at, mark.size()});
    return parts;
}

QString closingExcerpt(qint64 further, bool atLeast)
{
    return QStringLiteral("<i>(and %1%2 further %3 on this page, not shown)</i>")
        .arg(atLeast ? QStringLiteral("at least ") : QString())
        .arg(further)
        .arg(further == 1 ? QStringLiteral("occurrence") : QStringLiteral("occurrences"));
}

QString getNeighborhood(const QString &strText, const QString &strSubstr)
{
    qint64 further = 0;
    PlainEnd end = PlainEnd::Whole;
    QString snippet = plainExcerpts(strText, strSubstr, &further, MatchLimits{}, &end);
    if (further > 0)
        snippet += closingExcerpt(further) + kJoin;
    return snippet;
}

PageSnippet plainSnippet(const QString &strText, const QString &strSubstr,
                         const MatchLimits &limits, bool keepExcerpts)
{
    PageSnippet result;
    PlainEnd end = PlainEnd::Whole;
    result.html = plainExcerpts(strText, strSubstr, &result.further, limits, &end,
                                keepExcerpts ? &result.excerpts : nullptr);
    if (end == PlainEnd::Stopped) {
        result.stopped = true;
        result.failure = QStringLiteral("the snippet was stopped");
        return result;
    }
    if (end == PlainEnd::GaveUp) {
        result.failure = gaveUpReason();
        return result;
    }
    result.countCut = end == PlainEnd::CountCut;
    // The run's own words are neither escaped nor marked: only the excerpts
    // and their joiners, as always.
    htmlSafeDecore(result.html);
    htmlMarkText(result.html, strSubstr);
    if (result.further > 0)
        result.html += closingExcerpt(result.further, result.countCut) + kJoin;
    return result;
}

PageSnippet patternSnippet(const QString &strText, const QString &strRegexp,
                           const MatchLimits &limits)
{
    PatternMatcher matcher;
    matcher.setPattern(strRegexp);
    matcher.setIgnoreCase(true);
    return patternSnippet(strText, matcher, limits);
}

PageSnippet patternSnippet(const QString &strText, PatternMatcher &matcher,
                           const MatchLimits &limits, bool keepExcerpts)
{
    PageSnippet result;
    QString &snippet = result.html;
    snippet = kLead;
    const qint64 n = strText.size();

    const bool global = matcher.Global();
    matcher.setGlobal(true);
    matcher.setLimits(limits);
    qint64 shown = 0;
    // Each match is turned into its excerpt as it is found; none is kept.
    const auto showMatch = [&](qsizetype F0, qsizetype L) {
        if (shown >= kMaxExcerpts) {
            ++result.further;
            return true;
        }
        ++shown;
        // An empty page text can only hold one (empty) match at 0; it gets an
        // empty excerpt, so the snippet is "... " + "" + " ... ", one excerpt
        // per match as everywhere else, and nothing is looked up outside the
        // text.
        if (n > 0) {
            const qint64 F = F0;
            // e is the match's last character and s the one before it: the
            // passes find a space right after the match and pass over a space
            // right before it.
            const qint64 e = excerptEnd(strText, F + L, 4, F + L + 80);
            const qint64 s = excerptStart(strText, F, 4, F - 80);
            const QStringView excerpt = QStringView(strText).mid(s - 1, e - s + 1);
            const QStringView value = QStringView(strText).mid(F0, L);
            appendMarkedExcerpt(snippet, excerpt, value);
            if (keepExcerpts)
                result.excerpts.append({excerpt.toString(), markedParts(excerpt, value)});
        } else if (keepExcerpts) {
            result.excerpts.append(Excerpt{});
        }
        snippet += kJoin;
        return true;
    };
    if (!matcher.forEachMatch(strText, showMatch, &result.failure)) {
        result.stopped = matcher.stopped();
    } else if (result.further > 0) {
        snippet += closingExcerpt(result.further) + kJoin;
    }
    matcher.setGlobal(global);
    return result;
}

QString getHtmlNghbrhdRgxSel(const QString &strText, const QString &strRegexp)
{
    return patternSnippet(strText, strRegexp, MatchLimits{}).html;
}

void htmlSafeDecore(QString &strText)
{
    // "&lt;" holds no ">" and "&gt;" no "<", so one pass does both steps.
    if (!strText.contains(u'<') && !strText.contains(u'>'))
        return;
    QString out;
    out.reserve(strText.size() + strText.size() / 8);
    for (const QChar c : std::as_const(strText)) {
        if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    strText = out;
}

void htmlMarkText(QString &strText, const QString &strMarkTo)
{
    if (strMarkTo.isEmpty())
        return;
    // Found as the plain search finds it: a no-break space is a space.
    QString spacedText, spacedMark;
    const QStringView searched = PlainFinder::asSearched(strText, &spacedText);
    const QStringView sought = PlainFinder::asSearched(strMarkTo, &spacedMark);
    qsizetype at = searched.indexOf(sought, 0, Qt::CaseInsensitive);
    if (at < 0)
        return;
    // Built in one pass: inserting into the middle of the text again and
    // again would cost the rest of the text for every occurrence. Each
    // occurrence keeps its own letters: the report quotes the post.
    QString out;
    out.reserve(strText.size() + 16);
    qsizetype from = 0;
    while (at >= 0) {
        out += QStringView(strText).mid(from, at - from);
        out += QLatin1String("<b>");
        out += QStringView(strText).mid(at, strMarkTo.size());
        out += QLatin1String("</b>");
        from = at + strMarkTo.size();
        at = searched.indexOf(sought, from, Qt::CaseInsensitive);
    }
    out += QStringView(strText).mid(from);
    strText = out;
}

qint64 max(qint64 val1, qint64 val2)
{
    return val1 > val2 ? val1 : val2;
}
qint64 min(qint64 val1, qint64 val2)
{
    return val1 < val2 ? val1 : val2;
}

} // namespace tobrin::context
