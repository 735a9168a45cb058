#pragma once

#include "html/pagedocument.h"

#include <QList>
#include <QUrl>

#include <optional>

namespace tobrin {

// Where a journal's posts are, as its archive pages say, so that a run loads
// only the months that hold posts. Both services' year view
// (`LJ::S2::YearPage`) lists the years with posts as links to
// "BASE/YYYY/" (the year shown is not a link), then only the months with
// posts of that year (`print_month` returns early for an empty one), each
// as a "BASE/YYYY/MM/" link and a "BASE/YYYY/MM/DD/" link a day with posts;
// "BASE/calendar" is the year view of the last year with posts. All of it is
// filtered by what the reader may see (`LJ::get_daycounts($u, $remote)`).
// BASE is the journal's address: "https://USER.livejournal.com/",
// "SERVICE/~USER/", "https://community.livejournal.com/NAME/".
//
// A page these rules cannot read (a layout of the journal's own, an error
// page) gives nothing, never an empty list: the caller then walks every
// month, so no post is lost to a page that is not what it seems.
class JournalCalendar {
public:
    // The years a run takes from one calendar, at most: a bound against a
    // page that lists thousands. 1900 to 2099 hold every journal's posts.
    static constexpr int kFirstYear = 1900;
    static constexpr int kLastYear = 2099;

    // journalBase ends in "/" (one is added when it does not).
    static QUrl calendarAddress(const QUrl &journalBase);       // BASE/calendar
    static QUrl yearAddress(const QUrl &journalBase, int year); // BASE/YYYY/
    // The journal's address of a page of its archive as loaded (after
    // redirects): BASE/calendar, BASE/YYYY/, BASE/YYYY/MM/ give BASE; any
    // other page its folder.
    static QUrl journalBaseOf(const QUrl &page);
    // The journal a page's address names on a shared host, "SERVICE/~NAME/"
    // or "SERVICE/users/NAME/": NAME, lower case, "-" read as "_" (the
    // services take both); empty when the address names none (a journal's
    // own host).
    static QString journalNameOf(const QUrl &page);

    // The years the calendar page at calendarPage lists, ascending: its year
    // links and the year it shows. Nothing when it names no year.
    static std::optional<QList<int>> years(const QUrl &calendarPage, const QList<PageLink> &links);
    // The months (1 to 12) of year with posts, ascending, from the year page
    // at yearPage. Empty for a year page of that year without months (it
    // lists other years and not this one as a link). Nothing when the page
    // is not year's page of this journal: no month of year and no other
    // year is linked, or year itself is linked (the page shows another), or
    // months of another year are.
    static std::optional<QList<int>> months(const QUrl &yearPage, int year,
                                            const QList<PageLink> &links);
};

} // namespace tobrin
