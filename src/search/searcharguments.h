#pragma once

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
// else.
std::optional<YearSpan> yearSpan(const QString &text, int thisYear);

// The five arguments NICK YEAR FROM_MONTH TO_MONTH SEARCH, looked at before
// anything is loaded: false, with one line naming the argument and what it
// must be in *error, for a user name the services cannot have, a year they
// cannot hold, a month outside 1 to 12 or, within one year, a first month
// after the last (across a range's years, 11 to 2 runs over a year's end). The
// window takes its five boxes as typed; only the terminal tool refuses here.
bool checkSearchArguments(const QStringList &arguments, int thisYear, QString *error);

} // namespace tobrin
