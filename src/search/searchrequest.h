#pragma once

#include <QString>

namespace tobrin {

// Plain text (Scan) or a regular-expression pattern (RegScan).
enum class SearchMode { Plain, Pattern };

// The five texts of one search, as typed, and its mode. Only the two months
// are ever converted (to walk the months); everything else is used as typed.
struct SearchRequest {
    QString nick;
    QString year;
    QString fromMonth;
    QString toMonth;
    QString searchString;
    SearchMode mode = SearchMode::Plain;
    // Visit only the posts of the searched journal, each once (see
    // links::PostLinks); off, the link rules are the calendar-page rules.
    bool postsOnly = false;
    // Answer adult-content notices as a reader's browser does: send the
    // notice's own form once and search the page behind it. Off, a notice is
    // said in the log and not searched.
    bool confirmAdult = false;
    // Ends the walk after this many hits, as if the range ended there (the
    // terminal's -m and -q); 0: no bound.
    qint64 maxHits = 0;
    // Each hit carries its excerpts as plain text (Hit::excerpts), also when
    // no report is written (the terminal's --json).
    bool plainExcerpts = false;
    // Take the post pages that the page cache keeps from it, with no request
    // (month pages always come from the service, where new posts appear).
    bool reuseLoaded = false;
};

} // namespace tobrin
