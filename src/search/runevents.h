#pragma once

#include "search/matchcontext.h"
#include "search/runsettings.h"
#include "search/searchrequest.h"
#include "web/browser.h"

#include <QDateTime>
#include <QString>

// What a run reports as it goes, apart from how anyone words it: the run says
// what happened, its listeners (the progress log's writer, the report, a
// front end's own modes) decide what they make of it. Each event is a plain
// struct, so a field added later leaves every listener that does not read it
// as it was; a listener overrides only the events it cares for.
namespace tobrin {

// What the last run found and what it could not load: the terminal tool's
// exit status and its closing summary come from these. Zero for a run that
// was refused before it started.
struct RunCounts {
    qint64 hits = 0;
    qint64 scanned = 0;
    int monthPagesFailed = 0; // calendar pages not loaded: their posts went unsearched
    int postPagesFailed = 0;  // linked pages not loaded (each logged; the run went on)
    // Pages that were an adult-content notice and not searched: not
    // confirmed (the switch off, or the form led nowhere), or one that the
    // account may not pass (no form), and month pages behind one of either.
    int postNotices = 0;
    int postNoticesBlocked = 0;
    int monthNotices = 0;
    qint64 postsFromCache = 0; // followed pages taken from the cache with no request
    // When the one of those kept longest ago was kept; invalid when none
    // was, or the cache does not say.
    QDateTime oldestFromCache = {};
};

// The run begins with what it was asked and the settings it read; nothing is
// loaded yet.
struct RunStarted {
    SearchRequest request;
    RunSettings settings;
    QString yearAddress; // the journal's address for the year, ending in "/"
};

// No browser could be made; the run ends.
struct BrowserNotStarted {
    QString reason;
};

// The plain-text run found the browser offline and ends (a message says why).
struct OfflineRefused { };

// The browser is up and the walk over the months begins: the report opens.
struct WalkStarted {
    int monthCount = 0;
};

// One of the journal's archive pages is asked for: its calendar (the whole
// journal) or a year's page, for the months that hold posts.
struct ArchivePageLoading {
    QString address;
};

// The browser is done with an archive page: loaded, or failed with a reason.
struct ArchivePageLoaded {
    QString address; // as asked for
    bool loaded = true;
    QString failure;
    QString partial;
};

// The calendar named no year the run can read: nothing is walked.
struct CalendarEmpty {
    QString address; // as asked for
};

// A year's page could not be read for its months (an error answer, a
// layout the rules do not know): every month of the year is walked.
struct YearNotRead {
    int year = 0;
};

// Months of the span that the archive pages show without posts: not asked
// for. One event for each run of them, first to last, in the walk's order.
struct MonthsSkipped {
    QString firstYear;
    int firstMonth = 0;
    QString lastYear;
    int lastMonth = 0;
};

// The journal's first answer was the service's page for a journal that is
// gone; the run ends and asks nothing more.
struct JournalGone {
    QString nick;
    QString state;    // the service's word: "deleted", "suspended", "purged"
    QString answered; // "404 Not Found"
};

// The journal's first page came from another journal's address (a renamed
// journal's redirect): followed, and said once.
struct JournalMoved {
    QString nick;
    QString address; // the other journal's address, ending in "/"
};

// A month's calendar page is asked for.
struct MonthLoading {
    QString address;
    QString monthText; // "03"
};

// One poll found the browser still busy with the page asked for.
struct BrowserBusy { };

enum class PageKind { Month, Post };

// The browser is done with a page: loaded, or failed with a reason; a page
// cut short says so in partial.
struct PageLoaded {
    PageKind kind = PageKind::Post;
    QString address; // as asked for
    bool loaded = true;
    QString failure;
    QString partial;
    bool fromCache = false; // taken from the cache with no request (reusing loaded posts)
    // The answer is the service's page for a journal that is gone, which the
    // run says next in its own words (JournalGone) and ends.
    bool journalGone = false;
};

// With post pages only, a post's answer redirected off the service's and the
// journal's hosts: the redirect was not followed and the post is skipped.
struct RedirectNotFollowed {
    QString address; // as asked for
    QString target;  // where the redirect would have led
};

// A page was an adult-content notice: not confirmed or blocked (the page is
// not searched, and a month page's posts are not walked), or confirmed (the
// page behind it follows as usual).
struct AdultNoticeMet {
    PageKind kind = PageKind::Post;
    QString address;
    AdultNoticeState state = AdultNoticeState::NotConfirmed;
};

// The service no longer takes the signed-in session of user: the rest of the
// run goes on signed out. Said once a run.
struct SessionEnded {
    QString user;
};

// With post pages only, one of a post's further comment pages was read
// (after the post page, before the post's hit, if any, is told).
struct CommentPageLoaded {
    QString post;    // the post's address, as its link was visited
    QString address; // the comment page's
    bool loaded = true;
    QString failure = {};
};

// The journal service refuses this program as a whole; the run ends and asks
// it nothing more.
struct ServiceRefused {
    QString refusal;
};

// A link of a calendar page that the rules leave alone. number counts every
// link of the run, skipped ones too, from 1.
struct LinkSkipped {
    qint64 number = 0;
    QString href;
};

// A link that is followed: target is what is loaded for it (the href itself,
// or the post it names).
struct LinkVisited {
    qint64 number = 0;
    QString href;
    QString target;
};

// The search could not finish a page; the page counts as a miss and the run
// goes on. reason is a whole sentence.
struct PageGaveUp {
    QString address;
    QString reason;
};

// A followed page was tested, hit or miss.
struct PageScanned {
    QString address;
};

// A page that holds what was searched for. hitNumber counts the hits of the
// run, this one included; snippet is the match context, escaped and marked
// for the report (a run that writes no report may leave it empty).
struct Hit {
    QString address;
    qint64 hitNumber = 0;
    QString snippet;
    QString title = {}; // the page's own title; empty when it has none
    // The snippet's excerpts as plain text, when the request asked for them
    // (SearchRequest::plainExcerpts), and how many further occurrences the
    // page holds beyond them.
    QList<context::Excerpt> excerpts = {};
    qint64 further = 0;
};

// Every month was walked, or the request's bound on hits was reached
// (SearchRequest::maxHits): the walk ends as if the range ended there.
struct RunFinished {
    RunCounts counts;
    bool hitLimitReached = false;
};

// The service asked to wait (429 or 503 with Retry-After) and the browser
// waits that long before it asks for address once more; the page stays
// loading meanwhile.
struct ServiceAsksToWait {
    QString address;
    qint64 seconds = 0;
};

// A block of the report could not be written; the run ends.
struct ReportNotWritten {
    QString reason;
};

// The user stopped the run.
struct RunStopped { };

// Every event of a run, once: each line names the listener's member and the
// event's struct. RunEvents, its fan-out and the tests' recorder are made
// from this list, so an event added here reaches every listener that
// overrides it, and no forward can be left out.
#define TOBRIN_RUN_EVENTS(EVENT)                                                                   \
    EVENT(runStarted, RunStarted)                                                                  \
    EVENT(browserNotStarted, BrowserNotStarted)                                                    \
    EVENT(offlineRefused, OfflineRefused)                                                          \
    EVENT(walkStarted, WalkStarted)                                                                \
    EVENT(archivePageLoading, ArchivePageLoading)                                                  \
    EVENT(archivePageLoaded, ArchivePageLoaded)                                                    \
    EVENT(calendarEmpty, CalendarEmpty)                                                            \
    EVENT(yearNotRead, YearNotRead)                                                                \
    EVENT(monthsSkipped, MonthsSkipped)                                                            \
    EVENT(journalGone, JournalGone)                                                                \
    EVENT(journalMoved, JournalMoved)                                                              \
    EVENT(monthLoading, MonthLoading)                                                              \
    EVENT(browserBusy, BrowserBusy)                                                                \
    EVENT(pageLoaded, PageLoaded)                                                                  \
    EVENT(commentPageLoaded, CommentPageLoaded)                                                    \
    EVENT(redirectNotFollowed, RedirectNotFollowed)                                                \
    EVENT(adultNoticeMet, AdultNoticeMet)                                                          \
    EVENT(sessionEnded, SessionEnded)                                                              \
    EVENT(serviceRefused, ServiceRefused)                                                          \
    EVENT(linkSkipped, LinkSkipped)                                                                \
    EVENT(linkVisited, LinkVisited)                                                                \
    EVENT(pageGaveUp, PageGaveUp)                                                                  \
    EVENT(pageScanned, PageScanned)                                                                \
    EVENT(hit, Hit)                                                                                \
    EVENT(runFinished, RunFinished)                                                                \
    EVENT(serviceAsksToWait, ServiceAsksToWait)                                                    \
    EVENT(reportNotWritten, ReportNotWritten)                                                      \
    EVENT(runStopped, RunStopped)

// One virtual per event, each doing nothing unless overridden. The run calls
// them on its own thread, in the order things happen.
class RunEvents {
public:
    virtual ~RunEvents() = default;

#define TOBRIN_RUN_EVENT_MEMBER(name, Event)                                                       \
    virtual void name(const Event &)                                                               \
    {                                                                                              \
    }
    TOBRIN_RUN_EVENTS(TOBRIN_RUN_EVENT_MEMBER)
#undef TOBRIN_RUN_EVENT_MEMBER
};

} // namespace tobrin
