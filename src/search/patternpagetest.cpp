/*
 * Tests pages against one pattern, using compiled matchers that are lent to one test at a time. A
 * test takes a matcher from the idle list or compiles a new one, searches the page, builds a hit's
 * snippet with the same matcher and puts it back. The lock guards only the list, so searches on
 * different threads run side by side.
 */
#include "search/patternpagetest.h"

#include "search/matchcontext.h"

namespace tobrin {

PatternPageTest::PatternPageTest(const QString &pattern, bool keepExcerpts)
    : m_pattern(pattern), m_keepExcerpts(keepExcerpts)
{
    // The matcher that tells whether the pattern is valid goes into the idle list, so the first
    // test reuses it.
    std::unique_ptr<PatternMatcher> first = newMatcher();
    m_valid = first->isValid(&m_invalidBecause);
    m_idle.push_back(std::move(first));
}

std::unique_ptr<PatternMatcher> PatternPageTest::newMatcher() const
{
    auto matcher = std::make_unique<PatternMatcher>();
    matcher->setPattern(m_pattern);
    matcher->setIgnoreCase(true);
    matcher->setGlobal(false);
    return matcher;
}

PageVerdict PatternPageTest::test(const QString &pageText, const MatchLimits &limits)
{
    std::unique_ptr<PatternMatcher> matcher;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (!m_idle.empty()) {
            matcher = std::move(m_idle.back());
            m_idle.pop_back();
        }
    }
    // Compiled outside the lock: the other tests need not wait for it.
    if (!matcher)
        matcher = newMatcher();

    PageVerdict v;
    matcher->setLimits(limits);
    QString failure;
    const bool matched = matcher->Test(pageText, &failure);
    v.stopped = matcher->stopped();
    if (matched) {
        context::PageSnippet built
            = context::patternSnippet(pageText, *matcher, limits, m_keepExcerpts);
        failure = built.failure;
        v.stopped = built.stopped;
        v.snippet = std::move(built.html);
        v.excerpts = std::move(built.excerpts);
        v.further = built.further;
    }
    v.gaveUp = failure;
    // A page that matched but has a failure from its snippet is no hit, even though the snippet
    // fields are already filled.
    v.hit = matched && failure.isEmpty();

    // The limits name the caller's stop question; the matcher does not keep
    // it past this page.
    matcher->setLimits({});
    const std::lock_guard<std::mutex> lock(m_lock);
    m_idle.push_back(std::move(matcher));
    return v;
}

} // namespace tobrin
