#include "search/patternpagetest.h"

#include "search/matchcontext.h"

namespace tobrin {

PatternPageTest::PatternPageTest(const QString &pattern, bool keepExcerpts)
    : m_keepExcerpts(keepExcerpts)
{
    m_matcher.setPattern(pattern);
    m_matcher.setIgnoreCase(true);
    m_matcher.setGlobal(false);
}

PageVerdict PatternPageTest::test(const QString &pageText, const MatchLimits &limits)
{
    PageVerdict v;
    m_matcher.setLimits(limits);
    QString failure;
    const bool matched = m_matcher.Test(pageText, &failure);
    v.stopped = m_matcher.stopped();
    if (matched) {
        context::PageSnippet built
            = context::patternSnippet(pageText, m_matcher, limits, m_keepExcerpts);
        failure = built.failure;
        v.stopped = built.stopped;
        v.snippet = std::move(built.html);
        v.excerpts = std::move(built.excerpts);
        v.further = built.further;
    }
    v.gaveUp = failure;
    v.hit = matched && failure.isEmpty();
    return v;
}

} // namespace tobrin
