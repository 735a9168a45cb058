#include "search/searchrun.h"

#include "search/commentpages.h"
#include "search/commentpagetest.h"
#include "search/journalcalendar.h"
#include "search/linkrules.h"
#include "search/monthnumber.h"
#include "search/patternpagetest.h"
#include "search/plainpagetest.h"
#include "search/postlinks.h"
#include "search/progresslogwriter.h"
#include "search/reportlistener.h"
#include "search/runeventfanout.h"
#include "search/runhost.h"
#include "search/yearrange.h"
#include "web/answerrules.h"
#include "web/cookiejar.h"
#include "web/journalstate.h"
#include "web/servicesession.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace tobrin {

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QString Q = QStringLiteral("\"");

// Where the plain-text run and the pattern run differ in their steps. The
// rest of the differences are the test of a page, the wording of a hit and
// the form of the two hit blocks (see PageTest, ProgressLogWriter::hit and
// ReportSink::hit); everything else they share.
struct ModeRules {
    bool readsOffline;    // only the plain-text run refuses an offline browser
    bool pausesAfterLink; // only the plain-text run waits after a visited link
};
constexpr ModeRules kPlainRules{true, true};
constexpr ModeRules kPatternRules{false, false};

QString orUnknown(const QString &reason)
{
    return reason.isEmpty() ? QStringLiteral("no reason given") : reason;
}

// One run from its settings echo to its end. Holds the run's state; nothing
// of it outlives the run but the log and the report file. It says what
// happens through its events; the log's writer and the report are two of
// their listeners, and what a front end adds are more.
class Walk {
public:
    // Enough: the request's bound on hits is reached; the walk ends as if
    // the range ended there.
    enum class Step { Next, Stop, Fail, Refused, Enough };

    Walk(RunHost &host, ProgressLog &log, const RunSettings &settings, const ReportOutput &output,
         const SearchRequest &request, std::shared_ptr<PageTest> pageTest,
         const std::vector<RunEvents *> &listeners)
        : m_host(host), m_settings(settings), m_output(output), m_request(request),
          m_rules(request.mode == SearchMode::Pattern ? kPatternRules : kPlainRules),
          m_pageTest(std::move(pageTest)), m_posts(settings.journalServiceAddress, request.nick),
          m_logWriter(log)
    {
        m_events.add(&m_logWriter);
        if (m_output.write) {
            m_report.emplace(m_output.path, m_output.standardOutput);
            m_events.add(&*m_report);
        }
        for (RunEvents *listener : listeners)
            m_events.add(listener);
    }

    RunEnd run(int fromMonth, int toMonth);
    QString error() const { return m_error; }
    RunCounts counts() const
    {
        return {m_hitCount,        m_scannedCount,   m_monthPagesFailed,
                m_postPagesFailed, m_postNotices,    m_postNoticesBlocked,
                m_monthNotices,    m_postsFromCache, m_oldestFromCache};
    }

private:
    // A post was read from the cache: counted, with when it was kept.
    void readFromCache(const QDateTime &kept)
    {
        ++m_postsFromCache;
        if (kept.isValid() && (!m_oldestFromCache.isValid() || kept < m_oldestFromCache))
            m_oldestFromCache = kept;
    }

    // The journal's calendar of one year, ending in "/".
    QString yearAddress(const QString &year) const
    {
        return m_journalBase + year + QStringLiteral("/");
    }
    // dots: each poll that finds the browser busy is told (a comment page's
    // load is told by its one line instead).
    bool busyWait(bool dots = true);
    // What is loaded for link href: the link itself, or with post pages
    // only, the post it names without query and fragment (which posts
    // counts as visited from now on); nothing when the link is skipped.
    std::optional<QString> targetOf(const QString &href, links::PostLinks &posts) const;
    // The pages the links of the month page will load, in order, for the
    // browser to read from the cache ahead of their visits.
    std::shared_ptr<const VisitsAhead> visitsAhead(const QStringList &hrefs);
    // The service whose signed-in session the loads carry, while the run
    // has one.
    QUrl sessionService() const
    {
        return m_session ? QUrl(m_settings.journalServiceAddress) : QUrl();
    }
    Step linkStep(const QString &href);
    // With post pages only: the post's further comment pages, each read and
    // tested (on what it holds beyond the post page), their hits joined to
    // the post's verdict, so that the post is one hit however many of its
    // pages match. post: the post page as loaded.
    Step readComments(const QString &target, const PageDocument &post, PageVerdict &verdict);
    // The request of a post's page (the post's or one of its comment pages').
    LoadRequest postRequest(const QString &address, std::shared_ptr<PageTest> test) const;
    // What follows every link, skipped or visited: the progress, and the
    // plain-text run's pause after a link whose page was requested.
    Step afterLink(bool requested);
    void tellProgress();
    bool reportBroken() const { return m_report && m_report->failed(); }
    // After each load: a notice the page was (true when the page is to be
    // left unsearched), and a session the service ended.
    bool noticeInPlace(PageKind kind, const QString &address, const LoadResult &load);
    void checkSession(const LoadResult &load);

    RunEnd stopByUser();
    RunEnd reportFailed();
    RunEnd serviceRefused();

    // The journal's archive pages: its calendar and its years' pages, read
    // for the months that hold posts, and its first answers, which say
    // whether it is gone or lives elsewhere now.
    //
    // Whether the run reads them: always for the whole journal; with post
    // pages only for typed years too (the default mode walks every month,
    // as it always has).
    bool readsArchive() const;
    // The months of the run's span in order, each walked or not; false when
    // the run ends while reading the archive, with how in *end.
    bool planMonths(int fromMonth, int toMonth, QList<MonthPage> *months, RunEnd *end);
    // The years with posts that the calendar lists (nothing when it cannot
    // be read); false when the run ends, as above.
    bool calendarYearList(std::optional<QList<int>> *years, PageDocument *calendar, RunEnd *end);
    // The months with posts of year, from its page (nothing when it cannot
    // be read: every month of the year is walked).
    bool yearMonths(int year, std::optional<QList<int>> *months, RunEnd *end);
    // Loads one archive page for its links, as a month page is loaded; a
    // notice in its place leaves it unread. False when the run ends.
    bool loadArchivePage(const QString &address, PageDocument *page, RunEnd *end);
    // Until the journal has answered with a page: whether this answer is
    // the service's page for a journal that is gone (true: the run has
    // ended, with *end), and whether the page came from another journal's
    // address.
    bool journalEnded(const LoadResult &load, RunEnd *end);
    // The load's answer is the service's page for a journal that is gone
    // (before any page of the journal loaded).
    bool saysJournalGone(const LoadResult &load) const;
    RunEnd journalGone(JournalState state, int status);

    RunHost &m_host;
    const RunSettings &m_settings;
    const ReportOutput &m_output;
    const SearchRequest &m_request;
    const ModeRules m_rules;
    // Shared with the tests of the pages being built, which may still run on
    // a worker when the run stops.
    std::shared_ptr<PageTest> m_pageTest;
    links::PostLinks m_posts; // used only when the request visits post pages only
    QUrl m_monthPage;         // where the month page being walked came from
    // What every post of the month page being walked is loaded with: the
    // hosts its redirects may go to, and the posts read ahead.
    QList<QUrl> m_postHosts;
    std::shared_ptr<const VisitsAhead> m_ahead;

    ProgressLogWriter m_logWriter;
    std::optional<ReportListener> m_report; // none when no report is written
    RunEventFanOut m_events;

    EventWait m_loadWait; // a busy poll's pause, ended by the browser's end of a load
    std::unique_ptr<Browser> m_browser;
    QString m_yearAddress;        // the first year's calendar, for the echo
    links::LinkRules m_linkRules; // of the years whose calendar links are skipped
    qint64 m_linkNumber = 0;
    qint64 m_hitCount = 0;
    qint64 m_scannedCount = 0;
    int m_monthPagesFailed = 0;
    int m_postPagesFailed = 0;
    int m_postNotices = 0;
    int m_postNoticesBlocked = 0;
    int m_monthNotices = 0;
    // Who was signed in when the run began; told once when the service
    // ends the session during the run.
    std::optional<SessionInfo> m_session;
    qint64 m_postsFromCache = 0;
    QDateTime m_oldestFromCache;
    RunProgress m_progress;
    QString m_error;
    // Where the journal's archive and month pages are asked for: the
    // service's "~NICK/", or where the journal's calendar answered from.
    QString m_journalBase;
    QString m_calendarAddress;
    bool m_walkStarted = false;     // the report has begun
    bool m_journalAnswered = false; // a page of the journal has loaded
};

RunEnd Walk::run(int fromMonth, int toMonth)
{
    // Settings echo
    const SearchRequest &r = m_request;
    // A range of years walks each year's calendar at its own address; the
    // echo's link (and the report's) is the first year's, where the walk
    // begins, also for a range whose first year comes after its last (which
    // walks no month at all, as months in the wrong order do).
    // The whole journal begins at its calendar, which names its years.
    const std::optional<YearRange> range = YearRange::parse(r.year);
    m_journalBase
        = m_settings.journalServiceAddress + QStringLiteral("~") + r.nick + QStringLiteral("/");
    m_calendarAddress = JournalCalendar::calendarAddress(QUrl(m_journalBase)).toString();
    m_yearAddress = YearRange::isWholeJournal(r.year)
        ? m_calendarAddress
        : yearAddress(range ? QString::number(range->first) : r.year);
    m_linkRules = links::LinkRules(calendarYears(r.year));
    m_events.runStarted({r, m_settings, m_yearAddress});

    // Browser start
    QString why;
    m_browser = m_host.createBrowser(m_settings, &why);
    if (!m_browser) {
        why = orUnknown(why);
        m_events.browserNotStarted({why});
        m_error = QStringLiteral("The browser could not be started: ") + why;
        m_host.showMessage(m_error);
        return RunEnd::Failed;
    }
    m_browser->setVisible(false);
    m_browser->setSilent(true);
    m_browser->setObserver({[this] { m_loadWait.end(); },
                            [this](qint64 seconds, const QUrl &address) {
                                m_events.serviceAsksToWait({address.toString(), seconds});
                            }});
    m_session = signedInSession(CookieJar::shared(), QUrl(m_settings.journalServiceAddress));

    // Offline check: the browser is left open and shown, not quit.
    if (m_rules.readsOffline && m_browser->Offline()) {
        m_host.showMessage(SearchRun::offlineMessage());
        m_events.offlineRefused({});
        m_browser->setSilent(false);
        m_browser->setVisible(true);
        m_browser.reset();
        return RunEnd::Offline;
    }

    // Report opening, then the month loop (the months were converted before
    // the run began)
    m_linkNumber = m_hitCount = m_scannedCount = 0;
    QList<MonthPage> months;
    if (!readsArchive())
        months = monthPages(r.year, fromMonth, toMonth);
    else if (RunEnd end; !planMonths(fromMonth, toMonth, &months, &end))
        return end;
    m_progress.monthCount = int(
        std::count_if(months.cbegin(), months.cend(), [](const MonthPage &m) { return m.walked; }));
    m_walkStarted = true;
    m_events.walkStarted({m_progress.monthCount});
    if (reportBroken())
        return reportFailed();
    bool enough = false; // the request's bound on hits was reached
    int walked = 0;
    for (qsizetype done = 0; done < months.size() && !enough; ++done) {
        if (!months[done].walked) {
            // One line for each run of months without posts.
            qsizetype last = done;
            while (last + 1 < months.size() && !months[last + 1].walked)
                ++last;
            m_events.monthsSkipped(
                {months[done].year, months[done].month, months[last].year, months[last].month});
            done = last;
            continue;
        }
        m_progress.monthText = links::monthText(months[done].month);
        m_progress.yearText
            = months.front().year == months.back().year ? QString() : months[done].year;
        m_progress.monthsDone = walked++;
        tellProgress();
        const QString pageAddress
            = yearAddress(months[done].year) + m_progress.monthText + QStringLiteral("/");
        m_events.monthLoading({pageAddress, m_progress.monthText});
        // Of a month page only the links are read, of a post only the text.
        // A month page may redirect anywhere (to the journal's own host),
        // and its notice's form may be on the host it ends on.
        LoadRequest monthLoad(pageAddress, PageDocument::Parts::Links);
        monthLoad.notices
            = {m_request.confirmAdult, {QUrl(m_settings.journalServiceAddress)}, true};
        monthLoad.sessionService = sessionService();
        m_browser->Navigate(monthLoad);
        if (!busyWait())
            return stopByUser();
        const LoadResult &load = m_browser->Result();
        const PageDocument &page = load.document;
        if (!page.loaded())
            ++m_monthPagesFailed;
        m_events.pageLoaded({PageKind::Month, pageAddress, page.loaded(), page.failure,
                             page.partial, false, saysJournalGone(load)});
        checkSession(load);
        if (!load.serviceRefusal.isEmpty())
            return serviceRefused();
        if (RunEnd end; journalEnded(load, &end)) {
            // The journal's state is said instead: no month of it is left
            // unsearched by this page.
            --m_monthPagesFailed;
            return end;
        }
        if (noticeInPlace(PageKind::Month, pageAddress, load))
            continue;
        // The document changes with the first link visited, so the addresses
        // are taken first.
        m_monthPage = page.address;
        QStringList hrefs;
        hrefs.reserve(page.links.size());
        for (const PageLink &link : page.links)
            hrefs.append(link.href);
        // A post of the journal stays on the service's host or the
        // journal's: a redirect elsewhere leads off the journal. The same
        // for every post of the month, so that the posts read ahead keep to
        // it too.
        m_postHosts = m_request.postsOnly
            ? QList<QUrl>{QUrl(m_settings.journalServiceAddress), m_monthPage}
            : QList<QUrl>();
        m_ahead = visitsAhead(hrefs);
        for (const QString &href : std::as_const(hrefs)) {
            if (enough)
                break;
            switch (linkStep(href)) {
            case Step::Next:
                break;
            case Step::Enough:
                enough = true;
                break;
            case Step::Stop:
                return stopByUser();
            case Step::Fail:
                return reportFailed();
            case Step::Refused:
                return serviceRefused();
            }
        }
    }

    // Summary, summary block and report closing
    m_events.runFinished({counts(), enough});
    if (reportBroken())
        return reportFailed();
    m_browser->Quit();
    m_browser.reset();
    if (!m_report)
        return RunEnd::Completed;
    const QString path = m_report->absolutePath();
    if (QString notOpened; !m_host.openReport(path, &notOpened)) {
        // The report is complete; only showing it failed, so the run still
        // counts as completed.
        m_host.showMessage(QStringLiteral("The report ") + Q + path + Q
                           + QStringLiteral(" could not be opened: ") + orUnknown(notOpened));
    }
    return RunEnd::Completed;
}

// The run's pauses exist to let the window handle its events and to give the
// browser time. The service's bot policy (request starts at least 200 ms
// apart) is the pacer's alone, in the browser; so a pause that neither waits
// for the browser nor lets the window breathe is not made at all, and one
// that waits for the browser ends when the browser is done.

bool Walk::busyWait(bool dots)
{
    // One dot per poll that finds the browser busy; the poll's pause ends
    // early when the load does, at most kPollPause as ever.
    while (m_browser->Busy()) {
        if (dots)
            m_events.browserBusy({});
        m_host.waitFor(SearchRun::kPollPause, m_loadWait);
        if (m_host.cancelRequested() || m_host.stopDemanded())
            return false;
    }
    return true;
}

std::optional<QString> Walk::targetOf(const QString &href, links::PostLinks &posts) const
{
    if (m_request.postsOnly) {
        QString post = posts.visit(href, m_monthPage);
        return post.isEmpty() ? std::nullopt : std::optional<QString>(std::move(post));
    }
    // A link into the calendar of any year walked is a calendar link.
    if (m_linkRules.skips(href))
        return std::nullopt;
    return href;
}

std::shared_ptr<const VisitsAhead> Walk::visitsAhead(const QStringList &hrefs)
{
    // On a copy of the visited posts, so the walk itself still sees each
    // post first as it comes.
    links::PostLinks posts = m_posts;
    auto ahead = std::make_shared<VisitsAhead>();
    ahead->reuse = m_request.reuseLoaded;
    for (const QString &href : hrefs)
        if (std::optional<QString> target = targetOf(href, posts))
            ahead->addresses.append(std::move(*target));
    return ahead;
}

Walk::Step Walk::linkStep(const QString &href)
{
    ++m_linkNumber;
    const std::optional<QString> visited = targetOf(href, m_posts);
    const bool skipped = !visited;
    const QString target = visited.value_or(QString());
    if (skipped) {
        m_events.linkSkipped({m_linkNumber, href});
    } else {
        ++m_scannedCount;
        m_events.linkVisited({m_linkNumber, href, target});
        // The post is tested where it is built, on a worker, from the
        // network or the cache alike: one budget for its test and its
        // snippet, and a stop (the load given up) ends either.
        const LoadRequest postLoad = postRequest(target, m_pageTest);
        m_browser->Navigate(postLoad);
        if (!busyWait())
            return Step::Stop;
        const LoadResult &load = m_browser->Result();
        const PageDocument &page = load.document;
        if (const QUrl &away = load.redirectNotFollowed; !away.isEmpty()) {
            // Asked for, but nothing of it read: not scanned.
            --m_scannedCount;
            m_events.redirectNotFollowed({target, away.toString()});
            return afterLink(true);
        }
        const bool fromCache = load.reused;
        if (fromCache)
            readFromCache(load.keptAt);
        if (!page.loaded())
            ++m_postPagesFailed;
        m_events.pageLoaded(
            {PageKind::Post, target, page.loaded(), page.failure, page.partial, fromCache});
        checkSession(load);
        if (!load.serviceRefusal.isEmpty())
            return Step::Refused;
        if (noticeInPlace(PageKind::Post, target, load)) {
            // Loaded, but the post itself was not there to search.
            --m_scannedCount;
            return afterLink(true);
        }
        if (!page.loaded()) {
            // Nothing to search: no text is no hit, whatever the pattern
            // (one that matches the empty text would call a page that never
            // came a match).
            m_events.pageScanned({target});
            return afterLink(!fromCache);
        }
        // A page that loaded and is the post always comes tested; a test
        // can only have been stopped by the load being given up, which is a
        // stop the busy wait has heard already.
        Q_ASSERT(load.verdict);
        PageVerdict verdict;
        if (load.verdict)
            verdict = *load.verdict;
        else
            verdict.gaveUp = QStringLiteral("the page was not tested");
        if (verdict.stopped) {
            m_host.wait(0);
            return Step::Stop;
        }
        // A copy: reading the comment pages ends this load, and its page.
        const QString title = page.title;
        // One page the search cannot finish (too much backtracking, say)
        // counts as a miss; the run goes on with the next.
        if (!verdict.gaveUp.isEmpty())
            m_events.pageGaveUp({target, verdict.gaveUp});
        if (m_request.postsOnly) {
            // The page is the browser's until the next load: what the
            // comment pages need of it is taken first.
            const PageDocument post = page;
            if (const Step step = readComments(target, post, verdict); step != Step::Next)
                return step;
        }
        m_events.pageScanned({target});
        if (verdict.hit) {
            ++m_hitCount;
            m_events.hit(
                {target, m_hitCount, verdict.snippet, title, verdict.excerpts, verdict.further});
            if (reportBroken())
                return Step::Fail;
            // Enough hits, as the request bounds them: no pause, no more link.
            if (m_request.maxHits > 0 && m_hitCount >= m_request.maxHits)
                return Step::Enough;
        }
        // A post taken from the cache made no request: no pause after it.
        return afterLink(!fromCache);
    }
    return afterLink(!skipped);
}

LoadRequest Walk::postRequest(const QString &address, std::shared_ptr<PageTest> test) const
{
    // Post pages only read a post's comment pages too, which its links name.
    LoadRequest load(address,
                     m_request.postsOnly ? PageDocument::Parts::Both : PageDocument::Parts::Text);
    load.redirectHosts = m_postHosts;
    load.notices
        = {m_request.confirmAdult, {QUrl(m_settings.journalServiceAddress), m_monthPage}, false};
    load.sessionService = sessionService();
    load.check = {std::move(test), SearchRun::kPageMatchBudget};
    // The same list as the month's posts, so the reading ahead goes on.
    load.ahead = m_ahead;
    return load;
}

Walk::Step Walk::readComments(const QString &target, const PageDocument &post, PageVerdict &verdict)
{
    CommentPages pages(post.address, post.links);
    const auto test = std::make_shared<CommentPageTest>(m_pageTest, post.body.innerText);
    while (const std::optional<QUrl> next = pages.next()) {
        const QString address = next->toString();
        m_browser->Navigate(postRequest(address, test));
        if (!busyWait(false))
            return Step::Stop;
        const LoadResult &load = m_browser->Result();
        const PageDocument &page = load.document;
        const bool loaded = page.loaded() && load.redirectNotFollowed.isEmpty();
        if (!loaded)
            ++m_postPagesFailed;
        m_events.commentPageLoaded({target, address, loaded, page.failure});
        checkSession(load);
        if (!load.serviceRefusal.isEmpty())
            return Step::Refused;
        // A notice in place of a comment page, or a page that did not come:
        // what it would have led to is not read either.
        if (!loaded || noticeInPlace(PageKind::Post, address, load)) {
            pages.loaded({});
            continue;
        }
        pages.loaded(page.links);
        if (!load.verdict)
            continue;
        const PageVerdict &found = *load.verdict;
        if (found.stopped) {
            m_host.wait(0);
            return Step::Stop;
        }
        if (!found.gaveUp.isEmpty())
            m_events.pageGaveUp({address, found.gaveUp});
        if (!found.hit)
            continue;
        // Each page's excerpts under its own address: the report says where
        // each came from.
        const QString where = address.toHtmlEscaped();
        const QString caption = QStringLiteral("<i>on comment page</i> ") + where
            + QStringLiteral(": ") + found.snippet;
        verdict.snippet += verdict.snippet.isEmpty()
            ? caption
            : QStringLiteral("<br>") + CRLF + QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp; ") + caption;
        for (context::Excerpt excerpt : found.excerpts) {
            excerpt.page = address;
            verdict.excerpts.append(std::move(excerpt));
        }
        verdict.further += found.further;
        verdict.hit = true;
    }
    return Step::Next;
}

bool Walk::noticeInPlace(PageKind kind, const QString &address, const LoadResult &load)
{
    const AdultNoticeState state = load.notice;
    if (state == AdultNoticeState::None)
        return false;
    m_events.adultNoticeMet({kind, address, state});
    if (state == AdultNoticeState::Confirmed)
        return false;
    if (kind == PageKind::Month)
        ++m_monthNotices;
    else if (state == AdultNoticeState::Blocked)
        ++m_postNoticesBlocked;
    else
        ++m_postNotices;
    return true;
}

void Walk::checkSession(const LoadResult &load)
{
    if (!m_session || !load.sessionEnded)
        return;
    // What is left of it goes, so the rest of the run is signed out and the
    // next run does not take it for a live one.
    dropEndedSession(CookieJar::shared(), QUrl(m_settings.journalServiceAddress));
    const SessionInfo &s = *m_session;
    m_events.sessionEnded({!s.user.isEmpty() ? s.user
                               : !s.userId.isEmpty()
                               ? QStringLiteral("user number %1").arg(s.userId)
                               : QStringLiteral("an unnamed user")});
    m_session.reset();
}

Walk::Step Walk::afterLink(bool requested)
{
    tellProgress();
    // After a visited page the plain-text run pauses, as it always has: the
    // window breathes between pages, and the pacer holds the next request
    // longer than that anyway. After a skipped link no request was made, so
    // pending events run and the walk goes on. Either way a stop is heard
    // here, after every link: a page of many skipped links ends at once.
    const int pause = requested && m_rules.pausesAfterLink ? SearchRun::kLinkPause : 0;
    m_host.wait(pause);
    if (m_host.cancelRequested() || m_host.stopDemanded()) {
        // A stop that came after the pending events ran: they run once more,
        // so the front end's words about it (the terminal's about an
        // interrupt) come before the run's end, as they do after a pause.
        if (pause == 0)
            m_host.wait(0);
        return Step::Stop;
    }
    return Step::Next;
}

void Walk::tellProgress()
{
    m_progress.linksDone = m_linkNumber;
    m_progress.hits = m_hitCount;
    m_host.progressed(m_progress);
}

RunEnd Walk::stopByUser()
{
    m_browser->setVisible(true);
    m_browser->Quit();
    m_browser.reset();
    m_events.runStopped({});
    return RunEnd::Stopped;
}

RunEnd Walk::reportFailed()
{
    const QString why = orUnknown(m_report->failure());
    m_events.reportNotWritten({why});
    m_error = QStringLiteral("The report ") + Q + m_report->fileName() + Q
        + QStringLiteral(" could not be written: ") + why;
    m_host.showMessage(m_error);
    m_browser->Quit();
    m_browser.reset();
    return RunEnd::Failed;
}

RunEnd Walk::serviceRefused()
{
    // As a stop: the report keeps the blocks written so far and is not
    // opened; nothing more is asked of the service.
    const QString refusal = m_browser->Result().serviceRefusal;
    m_browser->Quit();
    m_browser.reset();
    m_events.serviceRefused({refusal});
    m_error = SearchRun::serviceRefusedMessage(refusal);
    m_host.showMessage(m_error);
    return RunEnd::ServiceRefused;
}

bool Walk::readsArchive() const
{
    if (YearRange::isWholeJournal(m_request.year))
        return true;
    // A year as the archive's addresses write it; any other text is asked
    // for as typed, month by month, as it always was.
    static const QRegularExpression oneYear(QStringLiteral("^[0-9]{4}$"));
    return m_request.postsOnly
        && (oneYear.match(m_request.year).hasMatch() || YearRange::parse(m_request.year));
}

bool Walk::planMonths(int fromMonth, int toMonth, QList<MonthPage> *months, RunEnd *end)
{
    const QString &typed = m_request.year;
    const bool whole = YearRange::isWholeJournal(typed);
    std::optional<YearRange> span = YearRange::parse(typed);
    if (!span && !whole)
        span = YearRange{typed.toInt(), typed.toInt()};
    // The calendar says which years hold posts: the whole journal's span,
    // or those of a typed range (one typed year asks its own page alone).
    std::optional<QSet<int>> listed;
    PageDocument calendar;
    if (whole || span->first < span->last) {
        std::optional<QList<int>> years;
        if (!calendarYearList(&years, &calendar, end))
            return false;
        if (!years && whole) {
            m_events.calendarEmpty({m_calendarAddress});
            m_host.showMessage(QStringLiteral("The calendar of the journal ") + m_request.nick
                               + QStringLiteral(" lists no year: nothing was searched."));
            months->clear();
            return true;
        }
        if (years) {
            listed = QSet<int>(years->cbegin(), years->cend());
            if (whole) {
                span = YearRange{years->front(), years->back()};
                m_linkRules = links::LinkRules(calendarYears(*span));
            }
        }
    }
    *months = monthPages(*span, fromMonth, toMonth);
    for (int year = span->first; year <= span->last; ++year) {
        const QString text = QString::number(year);
        QList<MonthPage *> ofYear;
        for (MonthPage &m : *months)
            if (m.year == text)
                ofYear.append(&m);
        if (ofYear.isEmpty())
            continue;
        if (listed && !listed->contains(year)) {
            for (MonthPage *m : ofYear)
                m->walked = false;
            continue;
        }
        // A year page costs a request, as one month does: read only where
        // it can spare some.
        if (ofYear.size() < 2)
            continue;
        // The calendar is the year view of its last year: that year's
        // months come with it.
        std::optional<QList<int>> withPosts;
        if (listed && year == span->last)
            withPosts = JournalCalendar::months(calendar.address, year, calendar.links);
        if (!withPosts && !yearMonths(year, &withPosts, end))
            return false;
        if (!withPosts)
            continue;
        for (MonthPage *m : ofYear)
            m->walked = withPosts->contains(m->month);
    }
    return true;
}

bool Walk::calendarYearList(std::optional<QList<int>> *years, PageDocument *calendar, RunEnd *end)
{
    PageDocument &page = *calendar;
    if (!loadArchivePage(m_calendarAddress, &page, end))
        return false;
    *years = page.loaded() ? JournalCalendar::years(page.address, page.links) : std::nullopt;
    // The journal's archive and month pages are asked for where its
    // calendar came from (its own host, the address of its new name), with
    // no redirect each.
    if (*years)
        m_journalBase = JournalCalendar::journalBaseOf(page.address).toString();
    return true;
}

bool Walk::yearMonths(int year, std::optional<QList<int>> *months, RunEnd *end)
{
    PageDocument page;
    const QString address = JournalCalendar::yearAddress(QUrl(m_journalBase), year).toString();
    if (!loadArchivePage(address, &page, end))
        return false;
    *months
        = page.loaded() ? JournalCalendar::months(page.address, year, page.links) : std::nullopt;
    if (!*months)
        m_events.yearNotRead({year});
    return true;
}

bool Walk::loadArchivePage(const QString &address, PageDocument *page, RunEnd *end)
{
    m_events.archivePageLoading({address});
    LoadRequest archiveLoad(address, PageDocument::Parts::Links);
    archiveLoad.notices = {m_request.confirmAdult, {QUrl(m_settings.journalServiceAddress)}, true};
    archiveLoad.sessionService = sessionService();
    m_browser->Navigate(archiveLoad);
    if (!busyWait()) {
        *end = stopByUser();
        return false;
    }
    const LoadResult &load = m_browser->Result();
    m_events.archivePageLoaded(
        {address, load.document.loaded(), load.document.failure, load.document.partial});
    checkSession(load);
    if (!load.serviceRefusal.isEmpty()) {
        *end = serviceRefused();
        return false;
    }
    if (journalEnded(load, end))
        return false;
    const bool behindNotice
        = load.notice != AdultNoticeState::None && load.notice != AdultNoticeState::Confirmed;
    *page = behindNotice ? PageDocument::failed(QStringLiteral("an adult-content notice"))
                         : load.document;
    return true;
}

bool Walk::saysJournalGone(const LoadResult &load) const
{
    return !m_journalAnswered && !load.document.loaded()
        && journalStateOf(load.status, load.errorTitle, load.errorText) != JournalState::Present;
}

bool Walk::journalEnded(const LoadResult &load, RunEnd *end)
{
    if (m_journalAnswered)
        return false;
    const PageDocument &page = load.document;
    if (page.loaded()) {
        m_journalAnswered = true;
        const QString name = JournalCalendar::journalNameOf(page.address);
        if (!name.isEmpty() && name != links::PostLinks::canonicalUser(m_request.nick))
            m_events.journalMoved(
                {m_request.nick, JournalCalendar::journalBaseOf(page.address).toString()});
        return false;
    }
    const JournalState state = journalStateOf(load.status, load.errorTitle, load.errorText);
    if (state == JournalState::Present)
        return false;
    *end = journalGone(state, load.status);
    return true;
}

RunEnd Walk::journalGone(JournalState state, int status)
{
    // As the service's refusal: nothing more is asked; the report has
    // begun (an empty one when the first archive page said it) and is not
    // opened.
    m_browser->Quit();
    m_browser.reset();
    if (!m_walkStarted) {
        m_walkStarted = true;
        m_events.walkStarted({0});
    }
    const QString word = journalStateWord(state);
    const QString answered = answers::statusText(status, {});
    m_events.journalGone({m_request.nick, word, answered});
    m_error = QStringLiteral("The journal %1 is %2 (the server answered %3); nothing more was "
                             "loaded.")
                  .arg(m_request.nick, word, answered);
    m_host.showMessage(m_error);
    return RunEnd::JournalGone;
}

QString notAMonth(const char *box, const QString &text)
{
    return QLatin1String(box) + QStringLiteral(": ") + Q + text + Q
        + QStringLiteral(" is not a whole number from -32768 to 32767.");
}

} // namespace

SearchRun::SearchRun(RunHost &host, ProgressLog &log, RunSettings settings)
    : m_host(host), m_log(log), m_settings(std::move(settings))
{
}

QString SearchRun::offlineMessage()
{
    const char *const lines[] = {
        "Internet Explorer thinks it's offline.",
        "Please try to turn it online, and then try again.",
        "---------------------",
        "Интернет Эксплорер находится в 'оффлайн-режиме'.",
        "Пожалуйста, попробуйте перевести его в 'онлайн-режим',",
        "затем попытайтесь снова",
        "( Файл -> Работать автономно -> убрать там галочку)",
    };
    QString text;
    for (const char *line : lines)
        text += QString::fromUtf8(line) + CRLF;
    return text;
}

QString SearchRun::serviceRefusedMessage(const QString &refusal)
{
    return QStringLiteral("The journal service is refusing requests (") + refusal
        + QStringLiteral("). Nothing more was loaded; try again later.");
}

RunEnd SearchRun::refuse(const QString &why)
{
    m_lastError = why;
    m_host.showMessage(why);
    return RunEnd::Refused;
}

RunEnd SearchRun::search(const SearchRequest &request)
{
    m_lastError.clear();
    m_counts = {};
    // Bad input is refused before anything starts: no log cleared, no browser
    // started, no report written.
    const std::optional<int> fromMonth = monthNumber(request.fromMonth);
    if (!fromMonth)
        return refuse(notAMonth("from-month", request.fromMonth));
    const std::optional<int> toMonth = monthNumber(request.toMonth);
    if (!toMonth)
        return refuse(notAMonth("to-month", request.toMonth));
    return request.mode == SearchMode::Pattern ? RegScan(request, *fromMonth, *toMonth)
                                               : Scan(request, *fromMonth, *toMonth);
}

RunEnd SearchRun::Scan(const SearchRequest &request, int fromMonth, int toMonth)
{
    return walk(request, fromMonth, toMonth,
                std::make_shared<PlainPageTest>(request.searchString, m_output.write,
                                                request.plainExcerpts));
}

RunEnd SearchRun::RegScan(const SearchRequest &request, int fromMonth, int toMonth)
{
    // The pattern run's test: the pattern compiled once here to check it,
    // then once for each page tested at the same time (a matcher holds the
    // state of one walk), and kept for the pages after.
    auto pageTest = std::make_shared<PatternPageTest>(request.searchString, request.plainExcerpts);
    if (QString why; !pageTest->isValid(&why))
        return refuse(QStringLiteral("search-string: ") + Q + request.searchString + Q
                      + QStringLiteral(": ") + why);
    return walk(request, fromMonth, toMonth, std::move(pageTest));
}

RunEnd SearchRun::walk(const SearchRequest &request, int fromMonth, int toMonth,
                       std::shared_ptr<PageTest> pageTest)
{
    Walk walk(m_host, m_log, m_settings, m_output, request, std::move(pageTest), m_listeners);
    const RunEnd end = walk.run(fromMonth, toMonth);
    m_lastError = walk.error();
    m_counts = walk.counts();
    return end;
}

} // namespace tobrin
