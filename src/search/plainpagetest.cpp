#include "search/plainpagetest.h"

#include "match/plainfinder.h"
#include "search/matchcontext.h"

namespace tobrin {

PageVerdict PlainPageTest::test(const QString &pageText, const MatchLimits &limits)
{
    PageVerdict v;
    // As a search from the first character: nothing is found in an empty
    // text, and an empty search string is found in every other. A search
    // that runs past the budget gives up on the page, as a pattern does.
    if (pageText.isEmpty())
        return v;
    PlainFinder finder(pageText, m_search, limits);
    qsizetype at = -1;
    if (!finder.indexOf(0, &at, &v.gaveUp)) {
        v.stopped = finder.stopped();
        return v;
    }
    v.hit = at >= 0;
    if (v.hit && m_withSnippet) {
        // Past the budget the count of the occurrences beyond the excerpts is
        // cut short and the hit stands; a page whose excerpts cannot be found
        // in time is given up on.
        context::PageSnippet built
            = context::plainSnippet(pageText, m_search, limits, m_keepExcerpts);
        v.stopped = built.stopped;
        if (!built.failure.isEmpty()) {
            v.gaveUp = built.failure;
            v.hit = false;
        }
        v.snippet = std::move(built.html);
        v.excerpts = std::move(built.excerpts);
        v.further = built.further;
    }
    return v;
}

} // namespace tobrin
