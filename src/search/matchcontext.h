#pragma once

#include <QString>

// The context snippet of a match: "... " then, for every occurrence, a few
// words around it and " ... ". Positions count UTF-16 units from 1, 0 for
// none found, in signed 64-bit arithmetic.
namespace tobrin::context {

// Plain-text builder: occurrences of strSubstr, case-insensitive, overlapping
// ones included, the first search from the second character. Plain text out;
// the run escapes and marks it. One excerpt per occurrence, also for one at
// the text's last character; an empty strSubstr gives "... " alone. Where too
// few spaces follow a hit, its excerpt runs to the text's end.
QString getNeighborhood(const QString &strText, const QString &strSubstr);
// Pattern builder: every match of strRegexp (case-insensitive, global), each
// excerpt escaped and marked with its own match text. An empty strText with a
// pattern that matches the empty text gives one empty excerpt: "...  ... ".
// An invalid pattern gives "... "; a pattern that gives up part way keeps the
// excerpts of the matches found before.
QString getHtmlNghbrhdRgxSel(const QString &strText, const QString &strRegexp);
// "<" -> "&lt;", then ">" -> "&gt;"; nothing else.
void htmlSafeDecore(QString &strText);
// Every case-insensitive occurrence of strMarkTo, left to right without
// overlap, becomes "<b>" + strMarkTo + "</b>". Empty strMarkTo: unchanged.
void htmlMarkText(QString &strText, const QString &strMarkTo);
qint64 max(qint64 val1, qint64 val2);
qint64 min(qint64 val1, qint64 val2);

} // namespace tobrin::context
