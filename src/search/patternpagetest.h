#pragma once

#include "search/pagetest.h"

namespace tobrin {

// The pattern run's page test: the run's one matcher, compiled once, tests
// every page and builds the snippet of every hit.
class PatternPageTest : public PageTest {
public:
    // Letter case ignored. The snippet is built for every hit, whether the
    // report is written or not, as the pattern run has always done: a page
    // whose snippet the matcher gives up on is no hit.
    // keepExcerpts: a hit's excerpts as plain text too.
    explicit PatternPageTest(const QString &pattern, bool keepExcerpts = false);

    // False when the pattern cannot be compiled, with where and why in *error.
    bool isValid(QString *error) const { return m_matcher.isValid(error); }

    PageVerdict test(const QString &pageText, const MatchLimits &limits) override;

private:
    PatternMatcher m_matcher;
    const bool m_keepExcerpts;
};

} // namespace tobrin
