#pragma once

#include "search/searchrequest.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tobrin {

// The years a search covers: one year, or a range FIRST-LAST.
struct YearSpan {
    int first = 0;
    int last = 0;
};

// What the terminal tool takes as the year argument: four digits from 1999
// (the year the journal services began) to thisYear, or a range FIRST-LAST
// of two such years, the first not after the last. Nothing for anything
// else (the whole journal, "all", is taken apart from this:
// YearRange::isWholeJournal).
std::optional<YearSpan> yearSpan(const QString &text, int thisYear);

// The five arguments NICK YEAR FROM_MONTH TO_MONTH SEARCH, looked at before
// anything is loaded: false, with one line naming the argument and what it
// must be in *error, for a user name the services cannot have, a year they
// cannot hold, a month outside 1 to 12 or, within one year, a first month
// after the last (across a range's years, 11 to 2 runs over a year's end; and
// over the whole journal, "all"). The window looks at its boxes with
// checkWindowBoxes.
bool checkSearchArguments(const QStringList &arguments, int thisYear, QString *error);

// The window's boxes, looked at when Search is clicked, before anything
// loads: false, with one line naming the box in *error, for a user name the
// services cannot have, a year that is not four digits from 1999 to
// thisYear, "all" or a range of such years, and a month box whose number is
// outside 1 to 12. What the window always took stays as it was: a first
// month after the last, or a range's first year after its last, searches no
// month, and a month text that is no number is the run's to refuse, in its
// own words.
bool checkWindowBoxes(const SearchRequest &request, int thisYear, QString *error);

} // namespace tobrin
