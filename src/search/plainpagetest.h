#pragma once

#include "match/pagetest.h"

namespace tobrin {

// The plain-text run's page test: the search string anywhere in the page,
// letter case ignored.
class PlainPageTest : public PageTest {
public:
    // withSnippet false: no report is written, so a hit needs no snippet.
    // keepExcerpts: a hit's excerpts as plain text too (and so its snippet).
    PlainPageTest(QString searchString, bool withSnippet, bool keepExcerpts = false)
        : m_search(std::move(searchString)), m_withSnippet(withSnippet || keepExcerpts),
          m_keepExcerpts(keepExcerpts)
    {
    }

    PageVerdict test(const QString &pageText, const MatchLimits &limits) override;

private:
    const QString m_search;
    const bool m_withSnippet;
    const bool m_keepExcerpts;
};

} // namespace tobrin
