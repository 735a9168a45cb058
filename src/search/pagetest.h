#pragma once

#include "match/patternmatcher.h"
#include "search/matchcontext.h"

#include <QString>

namespace tobrin {

// What the test of one page found, and the context snippet of a hit.
struct PageVerdict {
    bool hit = false;
    QString gaveUp;                   // the reason when the search could not finish the page
    QString snippet;                  // the context block's content, escaped and marked
    QList<context::Excerpt> excerpts; // its excerpts as plain text, when they were asked for
    qint64 further = 0;               // occurrences beyond the excerpts
    bool stopped = false;             // the search ended because the user stopped the run
};

// The test of one page's text for the run's search string, plain or pattern,
// with the snippet of a hit: both under the same limits, so that the page's
// match budget bounds its test and its snippet together and a stop ends
// either. Runs on a worker thread, one page at a time; it reads nothing of
// the run but what it was made with.
class PageTest {
public:
    virtual ~PageTest() = default;
    virtual PageVerdict test(const QString &pageText, const MatchLimits &limits) = 0;
};

} // namespace tobrin
