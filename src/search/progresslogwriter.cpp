#include "search/progresslogwriter.h"

#include "search/linkrules.h"
#include "search/progresslog.h"

namespace tobrin {

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QString Q = QStringLiteral("\"");

// Keeps a line from ending at its colon when the event brings no reason.
QString orUnknown(const QString &reason)
{
    return reason.isEmpty() ? QStringLiteral("no reason given") : reason;
}

// Leaves the quote open for the caller to close after the address: 3 gives "link(3): '", and
// linkSkipped then adds the address and "' -- skipped".
QString linkNumber(qint64 number)
{
    return QStringLiteral("link(") + QString::number(number) + QStringLiteral("): '");
}

} // namespace

void ProgressLogWriter::runStarted(const RunStarted &e)
{
    const SearchRequest &r = e.request;
    m_searchString = r.searchString;
    m_mode = r.mode;
    // The true here clears what the log held before; the lines after it are appended.
    m_log.Echo(QStringLiteral("nick: ") + Q + r.nick + Q + QStringLiteral(";") + CRLF, true);
    m_log.Echo2(QStringLiteral("year: ") + Q + r.year + Q + QStringLiteral(";") + CRLF);
    m_log.Echo2(QStringLiteral("search-string: ") + Q + r.searchString + Q + QStringLiteral(";")
                + CRLF);
    m_log.Echo2(QStringLiteral("link: ") + Q + e.yearAddress + Q + QStringLiteral(";") + CRLF);
    m_log.Echo2(QStringLiteral("from month: ") + r.fromMonth + QStringLiteral(";") + CRLF);
    m_log.Echo2(QStringLiteral("to month: ") + r.toMonth + QStringLiteral(";") + CRLF);
    // A settings file that could not be used, or a setting refused, is said
    // before anything is loaded with the defaults that stand in for them.
    for (const QString &warning : e.settings.warnings)
        m_log.Echo2(QStringLiteral("settings warning: ") + warning + CRLF);
}

void ProgressLogWriter::browserNotStarted(const BrowserNotStarted &e)
{
    // The leading line end closes a line of dots that browserBusy may have left open; after a
    // finished line it gives a blank line instead.
    m_log.Echo2(CRLF + QStringLiteral("browser not started: ") + orUnknown(e.reason) + CRLF);
}

void ProgressLogWriter::offlineRefused(const OfflineRefused &)
{
    m_log.Echo2(CRLF + QStringLiteral("Detected IE is offline; search stopped.") + CRLF);
}

void ProgressLogWriter::archivePageLoading(const ArchivePageLoading &e)
{
    m_log.Echo2(QStringLiteral("Loading page ... ") + Q + e.address + Q + QStringLiteral(";")
                + CRLF);
}

void ProgressLogWriter::archivePageLoaded(const ArchivePageLoaded &e)
{
    calendarPageLoaded(e.loaded, e.failure, e.partial);
}

void ProgressLogWriter::calendarEmpty(const CalendarEmpty &)
{
    m_log.Echo2(QStringLiteral("    the calendar lists no year: no month searched") + CRLF);
}

void ProgressLogWriter::yearNotRead(const YearNotRead &e)
{
    m_log.Echo2(QStringLiteral("    no months read from the page of ") + QString::number(e.year)
                + QStringLiteral(": every month of it walked") + CRLF);
}

void ProgressLogWriter::monthsSkipped(const MonthsSkipped &e)
{
    const QString first = links::monthText(e.firstMonth);
    const QString last = links::monthText(e.lastMonth);
    QString which;
    if (e.firstYear != e.lastYear)
        which = QStringLiteral("months ") + e.firstYear + QLatin1Char('/') + first
            + QStringLiteral(" to ") + e.lastYear + QLatin1Char('/') + last;
    else if (e.firstMonth == e.lastMonth)
        which = QStringLiteral("month ") + first + QStringLiteral(" of ") + e.firstYear;
    else
        which = QStringLiteral("months ") + first + QLatin1Char('-') + last + QStringLiteral(" of ")
            + e.firstYear;
    m_log.Echo2(which + QStringLiteral(": no posts, skipped") + CRLF);
}

void ProgressLogWriter::journalGone(const JournalGone &e)
{
    m_log.Echo2(CRLF + QStringLiteral("journal ") + e.nick + QStringLiteral(" is ") + e.state
                + QStringLiteral(" (the server answered ") + e.answered
                + QStringLiteral("); search stopped.") + CRLF);
}

void ProgressLogWriter::journalMoved(const JournalMoved &e)
{
    m_log.Echo2(QStringLiteral("    journal ") + e.nick + QStringLiteral(" now lives at ")
                + e.address + CRLF);
}

void ProgressLogWriter::monthLoading(const MonthLoading &e)
{
    m_log.Echo2(QStringLiteral("Loading page ... ") + Q + e.address + Q + QStringLiteral(";")
                + CRLF);
}

void ProgressLogWriter::browserBusy(const BrowserBusy &)
{
    // No line end, so repeated events grow one row of dots, and the next text continues that row:
    // three dots and then a month page read "...Page loaded, parsing...".
    m_log.Echo2(QStringLiteral("."));
}

void ProgressLogWriter::pageLoaded(const PageLoaded &e)
{
    if (e.kind == PageKind::Month) {
        calendarPageLoaded(e.loaded, e.failure, e.partial);
        return;
    }
    m_log.Echo2(QStringLiteral("Ok ") + CRLF);
    if (!e.loaded)
        m_log.Echo2(QStringLiteral("    page not loaded: ") + orUnknown(e.failure) + CRLF);
    if (!e.partial.isEmpty())
        m_log.Echo2(QStringLiteral("    page read in part: ") + e.partial + CRLF);
}

void ProgressLogWriter::commentPageLoaded(const CommentPageLoaded &e)
{
    // One line a page, under the post's own lines.
    m_log.Echo2(QStringLiteral("    comment page '") + e.address
                + (e.loaded ? QStringLiteral("': Ok")
                            : QStringLiteral("': not loaded: ") + orUnknown(e.failure))
                + CRLF);
}

void ProgressLogWriter::calendarPageLoaded(bool loaded, const QString &failure,
                                           const QString &partial)
{
    m_log.Echo2(QStringLiteral("Page loaded, parsing...") + CRLF);
    if (!loaded)
        m_log.Echo2(QStringLiteral("    page not loaded: ") + orUnknown(failure) + CRLF);
    if (!partial.isEmpty())
        m_log.Echo2(QStringLiteral("    page read in part: ") + partial + CRLF);
}

void ProgressLogWriter::redirectNotFollowed(const RedirectNotFollowed &e)
{
    // Ends the waiting line with the same "Ok " that pageLoaded writes for a page other than a
    // month page.
    m_log.Echo2(QStringLiteral("Ok ") + CRLF
                + QStringLiteral("    redirect to another host not followed: '") + e.target
                + QStringLiteral("' -- skipped") + CRLF);
}

void ProgressLogWriter::adultNoticeMet(const AdultNoticeMet &e)
{
    // Any state besides Blocked and Confirmed reads as "not confirmed".
    const char *said = e.state == AdultNoticeState::Blocked ? "this account may not view it"
        : e.state == AdultNoticeState::Confirmed            ? "confirmed"
                                                            : "not confirmed";
    m_log.Echo2(QStringLiteral("    adult-content notice: ") + QLatin1String(said) + CRLF);
}

void ProgressLogWriter::serviceRefused(const ServiceRefused &)
{
    m_log.Echo2(CRLF + QStringLiteral("The journal service is refusing requests; search stopped.")
                + CRLF);
}

void ProgressLogWriter::linkSkipped(const LinkSkipped &e)
{
    m_log.Echo2(linkNumber(e.number) + e.href + QStringLiteral("' -- skipped") + CRLF);
}

void ProgressLogWriter::linkVisited(const LinkVisited &e)
{
    m_log.Echo2(linkNumber(e.number) + e.target + QStringLiteral("'") + CRLF);
}

void ProgressLogWriter::pageGaveUp(const PageGaveUp &e)
{
    // The reason reads as a whole sentence ("the pattern gave up on this
    // page: ...").
    m_log.Echo2(QStringLiteral("    ") + e.reason + CRLF);
}

void ProgressLogWriter::pageScanned(const PageScanned &)
{
    m_log.Echo2(QStringLiteral("... scanned;") + CRLF);
}

// The quoted text is the search string kept by runStarted, so a pattern run shows the pattern and
// not the words it matched: pattern "te+a" with hitNumber 3 gives "found match 'te+a' (occurrence
// 3)".
void ProgressLogWriter::hit(const Hit &e)
{
    // Both lines in one write: the log's cap is looked at before each write,
    // so a hit's two lines are never parted by its warning.
    const QString found = m_mode == SearchMode::Pattern ? QStringLiteral("    found match '")
                                                        : QStringLiteral("    found string '");
    m_log.Echo2(QStringLiteral("--> link '") + e.address + QStringLiteral("':") + CRLF + found
                + m_searchString + QStringLiteral("' (occurrence ") + QString::number(e.hitNumber)
                + QStringLiteral(")") + CRLF);
}

QString ProgressLogWriter::readFromCache(const RunCounts &counts)
{
    QString line = QString::number(counts.postsFromCache)
        + QLatin1String(counts.postsFromCache == 1 ? " post" : " posts")
        + QStringLiteral(" read from the cache, with no request");
    if (counts.postsFromCache == 0)
        return line;
    line += QLatin1String(counts.postsFromCache == 1 ? ": as it was kept" : ": as they were kept");
    if (counts.oldestFromCache.isValid())
        line += (counts.postsFromCache == 1 ? QStringLiteral(", on ")
                                            : QStringLiteral(", the oldest on "))
            + counts.oldestFromCache.toUTC().toString(
                QStringLiteral("yyyy-MM-dd 'at' HH:mm 'UTC'"));
    return line;
}

void ProgressLogWriter::runFinished(const RunFinished &e)
{
    m_log.Echo2(CRLF + QStringLiteral("--------------------") + CRLF);
    // Both totals come from the event's counts; nothing is counted here.
    m_log.Echo2(QStringLiteral("results: ") + QString::number(e.counts.hits)
                + QStringLiteral(" links found (see log above);") + CRLF);
    m_log.Echo2(QString::number(e.counts.scanned) + QStringLiteral(" links scanned;") + CRLF);
}

void ProgressLogWriter::reportNotWritten(const ReportNotWritten &e)
{
    m_log.Echo2(CRLF + QStringLiteral("report not written: ") + orUnknown(e.reason) + CRLF);
}

void ProgressLogWriter::runStopped(const RunStopped &)
{
    m_log.Echo2(CRLF + QStringLiteral(" --- stopped by user --- ") + CRLF);
}

} // namespace tobrin
