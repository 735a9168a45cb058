#pragma once

// The pattern language is PCRE2's, the engine driven directly (the dialect
// QRegularExpression speaks too), always in Unicode mode with Unicode
// properties on. Users who know the older
// VBScript/JScript-style dialect of such tools will find everything they
// normally type working: character classes, \b \d \w \s (and their capitals),
// alternation, groups, greedy and non-greedy quantifiers, {n,m}, lookahead
// (?= ) (?! ), back references \1, anchors ^ $, "." not matching "\n".
// Differences a user could notice:
// - \w, \d, \s and \b are Unicode-aware: \w covers Cyrillic (and every other
//   script's) letters, so \bслово\b finds a Russian word; \d also matches
//   digits of other scripts; \s also matches the no-break space and the other
//   Unicode spaces. The older dialect's \w is ASCII-only.
// - Letter case is ignored by Unicode simple case folding: Cyrillic, Greek and
//   the like match across case, and so does a back reference.
// - Extras the older dialect lacks: lookbehind (?<= ) (?<! ), possessive
//   quantifiers a++, atomic groups (?> ), named groups, inline options (?i),
//   \A \z \Z, \p{...} properties, \Q...\E, \K, \R, \h, recursion. A pattern
//   that used one of these by accident as a literal now means something else.
// - \uXXXX is refused; write \x{XXXX} instead. \xhh works as before.
// - "$" (and \Z) also matches just before a newline that ends the text.
// - "." matches "\r" (only "\n" is a line end here).
// - After an empty match the search moves one character on (a surrogate pair
//   counts as one character) and never tries a longer match at the same spot:
//   x* on "axb" gives "", "x", "", "" at 0, 1, 2, 3.
// - A match that needs too much backtracking is abandoned and reported (see
//   the error of Test, Execute and forEachMatch) instead of running for ever;
//   so is one page's matching that runs past its deadline.

#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace tobrin {

struct PatternMatch {
    QString Value;        // the matched text
    qsizetype FirstIndex; // UTF-16 units of the text before the match
    qsizetype Length;     // UTF-16 units of the match
};

// What bounds one walk over a text (one Test, Execute or forEachMatch): a
// deadline (the walk gives up when it passes, as on too much backtracking) and
// a stop question, asked about once a millisecond while the engine works (true
// ends the walk at once). Both are looked at inside the engine's work, so they
// take effect within a few tens of milliseconds whatever the pattern.
struct MatchLimits {
    QDeadlineTimer deadline{QDeadlineTimer::Forever};
    // May be empty. Called on the thread that matches: it should only read
    // atomic flags.
    std::function<bool()> stopRequested;
};

// The words of a walk that gave up on a page (too much backtracking, or past
// its deadline), as the run logs them for that page.
QString gaveUpReason();

// Stands in for the regular-expression object: set Pattern, IgnoreCase and
// Global, then Test or Execute. Never throws; a bad pattern or a match that
// runs away is a failure with its reason in words in the call's *error (a
// null error: the caller does not want the reason).
class PatternMatcher {
public:
    PatternMatcher();
    ~PatternMatcher();
    PatternMatcher(const PatternMatcher &) = delete;
    PatternMatcher &operator=(const PatternMatcher &) = delete;

    void setPattern(const QString &pattern);
    QString Pattern() const;
    void setIgnoreCase(bool on);
    bool IgnoreCase() const;
    void setGlobal(bool on);
    bool Global() const;

    // False when the pattern cannot be compiled, with where and why in *error
    // ("the pattern is not valid at character 4: missing closing parenthesis").
    bool isValid(QString *error = nullptr) const;

    // True when the pattern matches anywhere in text. False when it does not,
    // and false with the reason in *error when the walk failed: a reason
    // given is what tells a failure from a plain "no".
    bool Test(const QString &text, QString *error = nullptr);
    // The matches in text order: every match when Global is on, else the first.
    // A pattern that matches the empty text yields one match per position and
    // moves on. On a failure the matches found so far, with the reason in
    // *error.
    QList<PatternMatch> Execute(const QString &text, QString *error = nullptr);

    // Calls onMatch(firstIndex, length) for every match in text order (the
    // first only when Global is off), without keeping any of them; onMatch
    // returns false to end the walk there. False, with the reason in *error,
    // when the walk ended early by a failure (invalid pattern, gave up,
    // stopped).
    bool forEachMatch(const QString &text,
                      const std::function<bool(qsizetype firstIndex, qsizetype length)> &onMatch,
                      QString *error = nullptr);

    // Bounds for the following Test/Execute/forEachMatch calls.
    void setLimits(MatchLimits limits);

    // Which failure ended the last Test/Execute/forEachMatch early, for the
    // caller that must tell them apart (a stop ends a run; giving up only
    // skips a page). Both false after a walk that ran to its end.
    // gaveUp: too much backtracking on that text, or past the deadline.
    bool gaveUp() const;
    // stopped: stopRequested said so.
    bool stopped() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tobrin
