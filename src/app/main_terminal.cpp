// tobrin-search: the search of the window's Search button, from a terminal or
// a script. Standard output carries the progress log as it is written;
// standard error carries what the window would show in a message box. The
// exit status is grep's: 0 a hit, 1 none, 2 trouble, 130 stopped.

#include "jsonlines.h"
#include "terminalevents.h"
#include "terminalhost.h"
#include "terminaloptions.h"
#include "terminalsession.h"
#include "terminalstreams.h"

#include "platform/browserswitches.h"
#include "platform/settingsstore.h"
#include "platform/stopsignals.h"
#include "search/progresslog.h"
#include "search/progresslogwriter.h"
#include "search/searcharguments.h"
#include "search/searchrun.h"
#include "tobrin/version.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kExitHit = 0;
constexpr int kExitNoHit = 1;
constexpr int kExitTrouble = 2;
constexpr int kExitStopped = 130;

const QString kTryHelp = QStringLiteral("\nTry 'tobrin-search --help' for more information.");

// grep's statuses: a hit is 0 and none is 1 only when the search went
// through; anything that kept it from searching what was asked is trouble,
// hits or not.
int exitStatus(tobrin::RunEnd end, const tobrin::RunCounts &counts)
{
    switch (end) {
    case tobrin::RunEnd::Completed:
        // A month page not loaded: every post of that month went unsearched.
        if (counts.monthPagesFailed > 0)
            return kExitTrouble;
        return counts.hits > 0 ? kExitHit : kExitNoHit;
    case tobrin::RunEnd::Stopped:
        return kExitStopped;
    // Trouble, one reason a line; a failed sign-in joins them here.
    case tobrin::RunEnd::Refused:        // bad input: a month text, a pattern
    case tobrin::RunEnd::Offline:        // refused: the browser is offline
    case tobrin::RunEnd::Failed:         // no browser, or the report not written
    case tobrin::RunEnd::ServiceRefused: // the service refuses this program
    case tobrin::RunEnd::JournalGone:    // deleted, suspended or purged
        return kExitTrouble;
    }
    return kExitTrouble;
}

// How a run ended, as --json's end line names it.
QString outcomeName(tobrin::RunEnd end)
{
    switch (end) {
    case tobrin::RunEnd::Completed:
        return QStringLiteral("completed");
    case tobrin::RunEnd::Offline:
        return QStringLiteral("offline");
    case tobrin::RunEnd::Stopped:
        return QStringLiteral("stopped");
    case tobrin::RunEnd::Refused:
        return QStringLiteral("refused");
    case tobrin::RunEnd::JournalGone:
    case tobrin::RunEnd::Failed:
        return QStringLiteral("failed");
    case tobrin::RunEnd::ServiceRefused:
        return QStringLiteral("service_refused");
    }
    return QStringLiteral("failed");
}

// A log or help that did not all reach standard output (a full disk, a closed
// stream) is trouble, as grep's write error is; a stop stays a stop.
// A reader that went away (`| head`) is no trouble: only the lines it asked
// for were wanted.
int checkedOutput(tobrin::TerminalStreams &streams, int status)
{
    const QString why = streams.outFailure();
    if (why.isEmpty() || streams.outFailedForClosedPipe())
        return status;
    streams.message(QStringLiteral("standard output could not be written: ") + why);
    return status == kExitStopped ? status : kExitTrouble;
}

// "1 page", "3 month pages".
QString pagesCount(int n, const char *kind = "")
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(kind)
        + QLatin1String(n == 1 ? "page" : "pages");
}

// The summary of the pages of one kind that could not be loaded, with the
// reason most of them had: "3 month pages could not be loaded (host x not
// found)". tail follows the reason.
void tellFailed(tobrin::TerminalStreams &streams, const tobrin::TerminalEvents &shown,
                tobrin::PageKind kind, int failed, const QString &tail)
{
    if (failed <= 0)
        return;
    bool allAlike = true;
    const QString reason = shown.commonReason(kind, &allAlike);
    const QString why = reason.isEmpty() ? QString()
        : allAlike                       ? QStringLiteral(" (%1)").arg(reason)
                                         : QStringLiteral(" (most often: %1)").arg(reason);
    streams.message(pagesCount(failed, kind == tobrin::PageKind::Month ? "month " : "")
                    + QStringLiteral(" could not be loaded") + why + tail);
}

// Control characters of the report's bytes as \xHH, for a terminal: the
// report is HTML for a browser, and a page's text in it must not steer the
// terminal. C0 but tab and line ends, DEL, and 0x80-0x9F, which some
// terminals take as C1 controls.
QByteArray forTerminal(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const uchar c = uchar(ch);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F))
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
        else
            out += ch;
    }
    return out;
}

// Pages left unsearched behind adult-content notices, and what would open
// them.
void tellNotices(tobrin::TerminalStreams &streams, const tobrin::RunCounts &counts, bool confirming)
{
    const auto behind = [](int n, const char *what) {
        return QStringLiteral("%1 %2%3 %4 behind an adult-content notice")
            .arg(n)
            .arg(QLatin1String(what), QLatin1String(n == 1 ? "" : "s"),
                 QLatin1String(n == 1 ? "was" : "were"));
    };
    const QString remedy = confirming ? QStringLiteral(" that could not be confirmed")
                                      : QStringLiteral("; --confirm-adult confirms them");
    if (counts.monthNotices > 0)
        streams.message(behind(counts.monthNotices, "month page")
                        + QStringLiteral(": their posts were not searched"));
    if (counts.postNotices > 0)
        streams.message(behind(counts.postNotices, "post") + remedy);
    if (counts.postNoticesBlocked > 0)
        streams.message(behind(counts.postNoticesBlocked, "post")
                        + QStringLiteral(" that this account may not view"));
}

// --online and --offline: the window's own menu items, the same writes and
// the same message.
int setOfflineSwitch(tobrin::TerminalStreams &streams, bool offline)
{
    const tobrin::BrowserSwitch *sw = tobrin::browserSwitch(
        offline ? QStringLiteral("ie5SetOfflineMode") : QStringLiteral("ie5SetOnlineMode"));
    tobrin::SettingsStore store;
    if (QString failed; !tobrin::applyBrowserSwitch(store, *sw, &failed)) {
        streams.message(QStringLiteral("the browser setting \"") + sw->caption
                        + QStringLiteral("\" could not be saved: ") + failed);
        return kExitTrouble;
    }
    // In this program's own words; the window's menu items keep theirs.
    streams.message(offline ? QStringLiteral("offline: searches now read pages from the page cache "
                                             "only; a plain-text search needs the network and is "
                                             "refused, a --regex search runs on the cached pages "
                                             "(tobrin-search --online undoes it)")
                            : QStringLiteral("online: searches load pages from the journal service "
                                             "again"));
    return 0;
}

// A stream the program was started without (`>&-`) is held by /dev/null
// opened for reading, so a file or socket opened later never takes its number
// and gets the log written into it; a write to it fails, and is told.
void holdClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    holdClosedStandardStreams();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tobrin-search"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tobrin::kVersion));
    tobrin::TerminalStreams streams;

    QString error;
    const std::optional<tobrin::TerminalOptions> options = tobrin::parseTerminalOptions(
        QCoreApplication::arguments().mid(1), tobrin::defaultsFile(), &error);
    if (!options) {
        streams.message(error + kTryHelp);
        return kExitTrouble;
    }
    using Action = tobrin::TerminalOptions::Action;
    switch (options->action) {
    case Action::ShortHelp:
        streams.out(tobrin::terminalShortHelpText());
        return checkedOutput(streams, 0);
    case Action::Help:
        streams.out(tobrin::terminalHelpText());
        return checkedOutput(streams, 0);
    case Action::Version:
        streams.out(QStringLiteral("tobrin-search %1\n").arg(QLatin1String(tobrin::kVersion)));
        return checkedOutput(streams, 0);
    case Action::SetOnline:
    case Action::SetOffline:
        return setOfflineSwitch(streams, options->action == Action::SetOffline);
    case Action::Search:
        break;
    }
    // Before anything is loaded or signed in to: a month, year or user name
    // that no journal can have would only load a page that is not there.
    if (!options->arguments.isEmpty()
        && !tobrin::checkSearchArguments(options->arguments, QDate::currentDate().year(), &error)) {
        streams.message(error);
        return kExitTrouble;
    }

    const tobrin::SettingsStore store;
    tobrin::RunSettings settings = tobrin::RunSettings::fromStore(store);
    if (!options->service.isEmpty())
        settings.journalServiceAddress = options->service;
    settings.noDataTimeoutMs = options->timeoutSeconds * 1000;
    settings.userAgent = options->userAgent;
    const QByteArray userAgent
        = (options->userAgent.isEmpty() ? store.userAgent() : options->userAgent).toUtf8();
    if (options->cacheMegabytes > 0)
        settings.cacheMegabytes = options->cacheMegabytes;
    const QUrl service(settings.journalServiceAddress);
    const auto tell = [&streams](const QString &line) { streams.message(line); };

    // The session first, before interrupts are caught: an interrupt at the
    // password prompt ends the program at once.
    if (options->session()) {
        tobrin::terminal::SessionRequest request;
        request.cookiesFile = options->cookiesFile;
        request.signInUser = options->signInUser;
        request.signOut = options->signOut;
        request.passwordFromStdin = options->passwordStdin;
        request.remember = options->remember;
        if (!options->cookiesFrom.isEmpty()
            && !tobrin::terminal::parseCookiesFrom(options->cookiesFrom, &request, &error)) {
            streams.message(error + kTryHelp);
            return kExitTrouble;
        }
        if (!tobrin::terminal::runSessionRequest(request, service, userAgent, tell))
            return kExitTrouble;
        if (options->arguments.isEmpty())
            return 0;
    }

    // The first interrupt is a click on Cancel Search (taken in the match of
    // a page's text, or at the next poll that finds the browser busy), the
    // second stops the run at its next wait.
    tobrin::StopSignals stopSignals;
    if (QString why; !stopSignals.install(&why)) {
        streams.message(QStringLiteral("cannot catch interrupts: %1").arg(why));
        return kExitTrouble;
    }
    QObject::connect(&stopSignals, &tobrin::StopSignals::received, [&streams](int count) {
        if (count == 1)
            streams.message(QStringLiteral("interrupted: the search stops at once if it is "
                                           "matching a page's text, else at its next wait for "
                                           "a loading page (interrupt again to stop it at its "
                                           "next pause, whatever is loading)."));
        else if (count == 2)
            streams.message(QStringLiteral("interrupted again: the search stops now."));
    });

    tobrin::terminal::tellSessionAtStart(service, tell);

    using Output = tobrin::TerminalOptions::Output;
    const Output mode = options->outputMode;
    const QStringList &a = options->arguments;
    tobrin::SearchRequest request;
    request.nick = a[0];
    request.year = a[1];
    request.fromMonth = a[2];
    request.toMonth = a[3];
    request.searchString = a[4];
    request.mode = options->regex ? tobrin::SearchMode::Pattern : tobrin::SearchMode::Plain;
    request.postsOnly = options->postsOnly;
    request.confirmAdult = options->confirmAdult;
    request.reuseLoaded = options->reuse;
    // -q only asks whether there is a hit: the first one ends the walk.
    request.maxHits = mode == Output::Quiet ? 1 : options->maxCount;
    request.plainExcerpts = mode == Output::Json || mode == Output::Excerpts;
    // Only the log's mode writes a report unasked; -o - writes it where
    // standard output can take it once the run is over, and nothing else
    // goes there.
    const bool reportOut = options->reportToStandardOutput();
    QTemporaryDir reportDir(QDir::tempPath() + QStringLiteral("/tobrin-search-XXXXXX"));
    if (reportOut && !reportDir.isValid()) {
        streams.message(QStringLiteral("no folder for the report: ") + reportDir.errorString());
        return kExitTrouble;
    }
    const QString reportPath
        = reportOut ? reportDir.filePath(QStringLiteral("report.htm")) : options->output;

    tobrin::TerminalHost host(streams, mode == Output::Log && !reportOut, options->open);
    const bool colour
        = tobrin::useColor(options->color, ::isatty(STDOUT_FILENO) == 1, qgetenv("NO_COLOR"));
    const tobrin::GrepColors colours = tobrin::GrepColors::fromEnvironment(qgetenv("GREP_COLORS"));
    if (mode == Output::Log && colour)
        host.setHitColors(colours, request.searchString, request.mode);
    tobrin::ProgressLog log;
    log.setHost(&host);
    tobrin::SearchRun run(host, log, settings);
    run.setReportOutput({reportPath, options->writesReport(), reportOut});
    run.addListener(&host);
    using Show = tobrin::TerminalEvents::Show;
    tobrin::TerminalEvents shown(streams,
                                 mode == Output::List           ? Show::Addresses
                                     : mode == Output::Excerpts ? Show::Excerpts
                                                                : Show::Nothing);
    if (mode == Output::Excerpts && colour)
        shown.setColors(colours);
    run.addListener(&shown);
    tobrin::JsonLines json(streams);
    if (mode == Output::Json)
        run.addListener(&json);
    const tobrin::RunEnd end = run.search(request);
    streams.endProgress();
    tobrin::terminal::tellSessionAtEnd(tell);

    const tobrin::RunCounts &counts = run.counts();
    if (mode == Output::Count && end == tobrin::RunEnd::Completed)
        streams.out(QString::number(shown.addressesWithHit()) + QLatin1Char('\n'));
    if (end == tobrin::RunEnd::Offline)
        streams.message(QStringLiteral("to search online, run: tobrin-search --online (or search "
                                       "the cached pages with --regex)"));
    // A run that reused loaded posts says how many it found kept (refused
    // before it started, it found none worth saying).
    if (options->reuse && end != tobrin::RunEnd::Refused && end != tobrin::RunEnd::Offline)
        streams.message(tobrin::ProgressLogWriter::readFromCache(counts));
    shown.tellUnnamedFailures();
    tellFailed(streams, shown, tobrin::PageKind::Month, counts.monthPagesFailed,
               QStringLiteral(": their posts were not searched"));
    tellFailed(streams, shown, tobrin::PageKind::Post, counts.postPagesFailed, QString());
    tellNotices(streams, counts, options->confirmAdult);
    // As grep -q: a hit found is the answer, whatever else went wrong.
    int status = exitStatus(end, counts);
    if (mode == Output::Quiet && counts.hits > 0)
        status = kExitHit;
    if (mode == Output::Json)
        json.end(counts, outcomeName(end), status);
    if (reportOut && !host.finishedReport().isEmpty()) {
        QFile report(host.finishedReport());
        if (!report.open(QIODevice::ReadOnly)) {
            streams.message(QStringLiteral("the report could not be read back: ")
                            + report.errorString());
            status = status == kExitStopped ? status : kExitTrouble;
        } else {
            const QByteArray bytes = report.readAll();
            streams.outBytes(::isatty(STDOUT_FILENO) == 1 ? forTerminal(bytes) : bytes);
        }
    }
    status = checkedOutput(streams, status);
    // Last, where it can be read off: the report a run finished. The modes
    // whose output is for a program to read keep standard error for trouble.
    if (!host.finishedReport().isEmpty() && mode == Output::Log && !reportOut)
        streams.message(QStringLiteral("report: ") + host.finishedReport());
    return status;
}
