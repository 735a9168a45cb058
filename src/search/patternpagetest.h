#pragma once

#include "match/pagetest.h"

#include <memory>
#include <mutex>
#include <vector>

namespace tobrin {

// The pattern run's page test: the run's pattern, compiled once for each
// page tested at the same time (a matcher holds the state of one walk), tests
// every page and builds the snippet of every hit.
class PatternPageTest : public PageTest {
public:
    // Letter case ignored. The snippet is built for every hit, whether the
    // report is written or not, as the pattern run has always done: a page
    // whose snippet the matcher gives up on is no hit.
    // keepExcerpts: a hit's excerpts as plain text too.
    explicit PatternPageTest(const QString &pattern, bool keepExcerpts = false);

    // False when the pattern cannot be compiled, with where and why in *error.
    bool isValid(QString *error) const
    {
        if (!m_valid && error)
            *error = m_invalidBecause;
        return m_valid;
    }

    PageVerdict test(const QString &pageText, const MatchLimits &limits) override;

private:
    std::unique_ptr<PatternMatcher> newMatcher() const;

    const QString m_pattern;
    const bool m_keepExcerpts;
    // What compiling the pattern said, once, in the constructor.
    bool m_valid = false;
    QString m_invalidBecause;
    // Compiled matchers no test is using now: as many as pages were tested
    // at once, at most (the constructor's first).
    std::mutex m_lock;
    std::vector<std::unique_ptr<PatternMatcher>> m_idle;
};

} // namespace tobrin
