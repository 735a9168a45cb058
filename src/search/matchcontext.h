#pragma once

#include "match/pagetest.h"
#include "match/patternmatcher.h"

#include <QString>

// The context snippet of a match: "... " then, for every occurrence, a few
// words around it and " ... ". Positions count UTF-16 units from 1, 0 for
// none found, in signed 64-bit arithmetic.
namespace tobrin::context {

// A page's snippet holds at most this many excerpts; then one closing excerpt
// in the program's own words says how many further occurrences the page
// holds (closingExcerpt), so a page of one letter repeated cannot make a
// report of gigabytes.
constexpr qint64 kMaxExcerpts = 1000;

// The closing excerpt after kMaxExcerpts excerpts: markup, neither escaped nor
// marked. atLeast: the count stopped part way (see plainSnippet).
QString closingExcerpt(qint64 further, bool atLeast = false);

// Every case-insensitive occurrence of mark in text, left to right without
// overlap: the parts htmlMarkText sets in bold. None for an empty mark.
QList<Excerpt::Part> markedParts(QStringView text, QStringView mark);

// One page's snippet as the report takes it.
struct PageSnippet {
    QString html;       // escaped and marked, the closing excerpt included
    qint64 further = 0; // occurrences beyond kMaxExcerpts, told by the closing excerpt
    // Why the walk ended early (it gave up or was stopped); html then holds
    // the excerpts found before and is not to be used.
    QString failure;
    bool stopped = false;  // the walk ended because the limits' stop question said so
    bool countCut = false; // further counts only the occurrences found before the deadline
    // The excerpts of html as plain text, when they were asked for.
    QList<Excerpt> excerpts;
};

// The plain-text run's snippet: getNeighborhood escaped with htmlSafeDecore
// and marked with htmlMarkText (joiners included), then the closing excerpt.
// The walk over the text looks at limits: past the deadline the occurrences
// beyond the excerpts are no longer counted, and the closing excerpt says
// "at least" (countCut); past it while the excerpts are still being looked
// for (a search that costs too much) the walk gives up, with the reason in
// failure; a stop ends it with stopped set.
// keepExcerpts: excerpts gets them too.
PageSnippet plainSnippet(const QString &strText, const QString &strSubstr,
                         const MatchLimits &limits = {}, bool keepExcerpts = false);
// The pattern run's snippet: getHtmlNghbrhdRgxSel's, its walk bounded by
// limits.
PageSnippet patternSnippet(const QString &strText, const QString &strRegexp,
                           const MatchLimits &limits);
// The same with a matcher already compiled (the run's own, letter case
// ignored), so a page with a hit costs no compiling. Its walk takes every
// match under limits; the matcher's Global is left as it was found.
PageSnippet patternSnippet(const QString &strText, PatternMatcher &matcher,
                           const MatchLimits &limits, bool keepExcerpts = false);

// Plain-text builder: occurrences of strSubstr, case-insensitive, overlapping
// ones included, the first search from the second character. Plain text out
// (but for the closing excerpt); the run escapes and marks it. One excerpt per
// occurrence up to kMaxExcerpts, also for one at the text's last character; an
// empty strSubstr gives "... " alone. Where too few spaces follow a hit, its
// excerpt runs to the text's end.
QString getNeighborhood(const QString &strText, const QString &strSubstr);
// Pattern builder: every match of strRegexp (case-insensitive, global), each
// excerpt escaped and marked with its own match text, up to kMaxExcerpts and
// then the closing excerpt. An empty strText with a pattern that matches the
// empty text gives one empty excerpt: "...  ... ".
// An invalid pattern gives "... "; a pattern that gives up part way keeps the
// excerpts of the matches found before.
QString getHtmlNghbrhdRgxSel(const QString &strText, const QString &strRegexp);
// "<" -> "&lt;", then ">" -> "&gt;"; nothing else.
void htmlSafeDecore(QString &strText);
// Every case-insensitive occurrence of strMarkTo, left to right without
// overlap, is set in bold with the letters it has in strText: "<b>" + the
// occurrence + "</b>". Empty strMarkTo: unchanged.
void htmlMarkText(QString &strText, const QString &strMarkTo);
qint64 max(qint64 val1, qint64 val2);
qint64 min(qint64 val1, qint64 val2);

} // namespace tobrin::context
