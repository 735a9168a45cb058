#pragma once

// The pattern language is PCRE2's (through QRegularExpression), always in
// Unicode mode with Unicode properties on. Users who know the older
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
//   errorString) instead of running for ever; so is one page's matching that
//   runs past its deadline.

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

// Stands in for the regular-expression object: set Pattern, IgnoreCase and
// Global, then Test or Execute. Never throws; a bad pattern or a match that
// runs away is reported through errorString().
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

    // False when the pattern cannot be compiled; errorString() then says where
    // and why, in words ("at character 4: missing closing parenthesis").
    bool isValid() const;

    // True when the pattern matches anywhere in text. False on no match and on
    // a failure; after a failure errorString() is not empty.
    bool Test(const QString &text);
    // The matches in text order: every match when Global is on, else the first.
    // A pattern that matches the empty text yields one match per position and
    // moves on. On a failure the matches found so far are returned and
    // errorString() is not empty.
    QList<PatternMatch> Execute(const QString &text);

    // Calls onMatch(firstIndex, length) for every match in text order (the
    // first only when Global is off), without keeping any of them; onMatch
    // returns false to end the walk there. False when the walk ended early
    // by a failure (gave up, stopped); errorString() then says why.
    bool forEachMatch(const QString &text,
                      const std::function<bool(qsizetype firstIndex, qsizetype length)> &onMatch);

    // Bounds for the following Test/Execute/forEachMatch calls.
    void setLimits(MatchLimits limits);

    // Empty when the pattern is valid and the last Test/Execute ran to its end.
    QString errorString() const;

    // True when the last Test/Execute stopped because the pattern backtracked
    // too much on that text or ran past the deadline (errorString() then says
    // so).
    bool gaveUp() const;
    // True when the last Test/Execute ended because stopRequested said so.
    bool stopped() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tobrin
