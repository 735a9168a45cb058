#pragma once

#include "match/patternmatcher.h"

#include <QList>
#include <QString>

namespace tobrin {

namespace context {

// One excerpt as the page has it, neither escaped nor marked, and where in it
// the report sets text in bold: each part a start and a length in UTF-16
// units of text.
struct Excerpt {
    struct Part {
        qsizetype at = 0;
        qsizetype length = 0;
    };
    QString text;
    QList<Part> marked;
    // The address of the page the excerpt came from, when that is not the
    // post's own page (one of its further comment pages); empty otherwise.
    QString page = {};
};

} // namespace context

// What the test of one page found, and the context snippet of a hit.
struct PageVerdict {
    bool hit = false;
    QString gaveUp;                   // the reason when the search could not finish the page
    QString snippet;                  // the context block's content, escaped and marked
    QList<context::Excerpt> excerpts; // its excerpts as plain text, when they were asked for
    qint64 further = 0;               // occurrences beyond the excerpts
    bool stopped = false;             // the search ended because the user stopped the run
};

// The test of one page's text for a run's search string, plain or pattern,
// with the snippet of a hit: both under the same limits, so that the page's
// match budget bounds its test and its snippet together and a stop ends
// either. It lives here, below the browser, because the browser runs it in
// the job that builds the page (see LoadRequest::check); the run's two tests
// are in search/. Runs on worker threads, several pages at once; it reads
// nothing of the run but what it was made with.
class PageTest {
public:
    virtual ~PageTest() = default;
    virtual PageVerdict test(const QString &pageText, const MatchLimits &limits) = 0;
};

} // namespace tobrin
