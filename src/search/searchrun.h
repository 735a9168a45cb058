#pragma once

#include "search/runevents.h"
#include "search/runsettings.h"
#include "search/searchrequest.h"

#include <QString>

#include <memory>
#include <vector>

namespace tobrin {

class PageTest;
class ProgressLog;
class RunHost;

// How a run ended. The window ignores it; the terminal tool maps it to its
// exit status.
enum class RunEnd {
    Completed,      // report completed, browser quit, report opened (or its opening failed)
    Offline,        // refused: the browser is offline (plain-text mode only)
    Stopped,        // stopped by the user
    Refused,        // bad input (month text, pattern): nothing started
    Failed,         // a failure ended it (browser could not start, report not writable)
    ServiceRefused, // the journal service refused this program; nothing more was asked of it
    JournalGone,    // the journal is deleted, suspended or purged; nothing more was asked of it
};

// Where a run's report goes (the terminal tool's --output and --no-report;
// the window always takes the default).
struct ReportOutput {
    // Empty: the usual name in the working directory; else a folder or a
    // file name, as report::reportPathFor reads it.
    QString path;
    // False: no report is written or opened; the log is all.
    bool write = true;
    // The report is copied to standard output once the run is over (the
    // terminal's -o -), so the file it is written to is not where it is.
    bool standardOutput = false;
};

// The search runs: Scan (plain text) and RegScan (pattern), one engine with
// two modes. Runs synchronously; re-enters the front end only through
// RunHost::wait and waitFor.
class SearchRun {
public:
    SearchRun(RunHost &host, ProgressLog &log, RunSettings settings);

    void setReportOutput(ReportOutput output) { m_output = std::move(output); }
    // One more listener of every later run's events, after the progress
    // log's writer and the report (a front end's own output modes). It must
    // outlive the runs.
    void addListener(RunEvents *listener) { m_listeners.push_back(listener); }

    // Scan or RegScan, as the request's mode says.
    RunEnd search(const SearchRequest &request);

    // The reason of the last Refused or Failed end, in words (already shown to
    // the user through RunHost::showMessage).
    QString lastError() const { return m_lastError; }
    // The counts of the last run, however it ended.
    const RunCounts &counts() const { return m_counts; }

    // The pause after each poll that finds the browser busy (it ends as soon
    // as the browser is done), and after every visited link of the
    // plain-text run. A skipped link costs no pause.
    static constexpr int kPollPause = 100;
    static constexpr int kLinkPause = 100;
    // The pattern run's work on one page, its test and its snippet together,
    // in milliseconds: past it the page counts as one the pattern gave up on.
    static constexpr int kPageMatchBudget = 2000;

    // The text of the message box of the offline refusal: seven lines, each
    // followed by CRLF.
    static QString offlineMessage();
    // The message of a run stopped because the service refuses this program;
    // refusal is the browser's words for it ("HTTP 412 Precondition Failed").
    static QString serviceRefusedMessage(const QString &refusal);

private:
    // The two runs by name: Scan tests pages for the text, RegScan checks
    // its pattern first (refused before anything loads when it does not
    // compile). Both walk through walk() with their page test, which the
    // browser runs on each post where it builds it.
    RunEnd Scan(const SearchRequest &request, int fromMonth, int toMonth);
    RunEnd RegScan(const SearchRequest &request, int fromMonth, int toMonth);
    RunEnd walk(const SearchRequest &request, int fromMonth, int toMonth,
                std::shared_ptr<PageTest> pageTest);
    RunEnd refuse(const QString &why);

    RunHost &m_host;
    ProgressLog &m_log;
    RunSettings m_settings;
    ReportOutput m_output;
    std::vector<RunEvents *> m_listeners;
    QString m_lastError;
    RunCounts m_counts;
};

} // namespace tobrin
