#pragma once

#include "search/pagetest.h"

namespace tobrin {

// The plain-text run's page test: the search string anywhere in the page,
// letter case ignored.
class PlainPageTest : public PageTest {
public:
    // withSnippet false: no report is written, so a hit needs no snippet.
    PlainPageTest(QString searchString, bool withSnippet)
        : m_search(std::move(searchString)), m_withSnippet(withSnippet)
    {
    }

    PageVerdict test(const QString &pageText, const MatchLimits &limits) override;

private:
    const QString m_search;
    const bool m_withSnippet;
};

} // namespace tobrin
