#pragma once

#include "search/runevents.h"

namespace tobrin {

class ProgressLog;

// The progress log's wording of a run: every line the log shows, written from
// the run's events into the log (CRLF line ends, as the log box and the
// report keep them). The first event of a run replaces the log's text.
class ProgressLogWriter : public RunEvents {
public:
    explicit ProgressLogWriter(ProgressLog &log) : m_log(log) { }

    // The summary's line for a run that reused loaded posts, which the log
    // leaves out (it reads as the loading run's): how many were read from
    // the cache, and that they are as they were kept, since when.
    // "6 posts read from the cache, with no request: as they were kept, the
    // oldest on 2027-01-04 at 22:10 UTC".
    static QString readFromCache(const RunCounts &counts);

    void runStarted(const RunStarted &e) override;
    void browserNotStarted(const BrowserNotStarted &e) override;
    void offlineRefused(const OfflineRefused &e) override;
    void archivePageLoading(const ArchivePageLoading &e) override;
    void archivePageLoaded(const ArchivePageLoaded &e) override;
    void calendarEmpty(const CalendarEmpty &e) override;
    void yearNotRead(const YearNotRead &e) override;
    void monthsSkipped(const MonthsSkipped &e) override;
    void journalGone(const JournalGone &e) override;
    void journalMoved(const JournalMoved &e) override;
    void monthLoading(const MonthLoading &e) override;
    void browserBusy(const BrowserBusy &e) override;
    void pageLoaded(const PageLoaded &e) override;
    void commentPageLoaded(const CommentPageLoaded &e) override;
    void redirectNotFollowed(const RedirectNotFollowed &e) override;
    void adultNoticeMet(const AdultNoticeMet &e) override;
    void serviceRefused(const ServiceRefused &e) override;
    void linkSkipped(const LinkSkipped &e) override;
    void linkVisited(const LinkVisited &e) override;
    void pageGaveUp(const PageGaveUp &e) override;
    void pageScanned(const PageScanned &e) override;
    void hit(const Hit &e) override;
    void runFinished(const RunFinished &e) override;
    void reportNotWritten(const ReportNotWritten &e) override;
    void runStopped(const RunStopped &e) override;

private:
    // A calendar page's end, a month's or an archive page's: loaded, or why
    // not, and what is missing of it.
    void calendarPageLoaded(bool loaded, const QString &failure, const QString &partial);

    ProgressLog &m_log;
    // From the run's start: a hit's second line names them.
    QString m_searchString;
    SearchMode m_mode = SearchMode::Plain;
};

} // namespace tobrin
