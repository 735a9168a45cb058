#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tobrin {

// The years of a Year text typed as a range, FIRST-LAST ("2004-2007"): four
// digits each, nothing around them. Any other text is one year, used as
// typed, as the Year box has always been.
struct YearRange {
    int first = 0;
    int last = 0;

    // Nothing when text is no range.
    static std::optional<YearRange> parse(const QString &text);
    // The Year text "all": every year the journal's calendar lists, from
    // the first to the last, as a range of them.
    static bool isWholeJournal(const QString &text);
};

// One calendar page of a run: its year, as it goes into the address, and its
// month.
struct MonthPage {
    QString year;
    int month = 0;
    // False: the journal's archive pages show the month without posts, and
    // it is not asked for.
    bool walked = true;
};

// The month pages a run walks, in order. One year: fromMonth to toMonth of
// it (none when fromMonth comes after toMonth). A range: fromMonth to 12 of
// the first year, every month of the years between, 1 to toMonth of the last
// (fromMonth to toMonth when both are one year); none when the first year
// comes after the last, as a single year's months in the wrong order walk
// none.
QList<MonthPage> monthPages(const QString &yearText, int fromMonth, int toMonth);
// The same for the years first to last.
QList<MonthPage> monthPages(const YearRange &years, int fromMonth, int toMonth);

// The years whose calendar pages a link may lead into: those of the range,
// or the one year as typed.
QStringList calendarYears(const QString &yearText);
// The same for the years first to last.
QStringList calendarYears(const YearRange &years);

} // namespace tobrin
