#include "search/patternpagetest.h"

#include "search/matchcontext.h"

namespace tobrin {

PatternPageTest::PatternPageTest(const QString &pattern)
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
        context::PageSnippet built = context::patternSnippet(pageText, m_matcher, limits);
        failure = built.failure;
        v.stopped = built.stopped;
        v.snippet = std::move(built.html);
    }
    v.gaveUp = failure;
    v.hit = matched && failure.isEmpty();
    return v;
}

} // namespace tobrin
