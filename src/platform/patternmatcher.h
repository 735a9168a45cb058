#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace tobrin {

struct PatternMatch {
    QString Value;          // the matched text
    qsizetype FirstIndex;   // UTF-16 units of the text before the match
    qsizetype Length;       // UTF-16 units of the match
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

    // Empty when the pattern is valid and the last Test/Execute ran to its end.
    QString errorString() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tobrin
