#pragma once

#include "search/runsettings.h"
#include "search/searchrequest.h"

#include <QString>

namespace tobrin {

class PatternMatcher;
class ProgressLog;
class RunHost;

// How a run ended. The window ignores it; the terminal tool maps it to its
// exit status.
enum class RunEnd {
    Completed, // report completed, browser quit, report opened (or its opening failed)
    Offline,   // refused: the browser is offline (plain-text mode only)
    Stopped,   // stopped by the user
    Refused,   // bad input (month text, pattern): nothing started
    Failed,    // a failure ended it (browser could not start, report not writable)
};

// The search runs: Scan (plain text) and RegScan (pattern), one engine with
// two modes. Runs synchronously; re-enters the front end only through
// RunHost::wait.
class SearchRun {
public:
    SearchRun(RunHost &host, ProgressLog &log, RunSettings settings);

    // Scan or RegScan, as the request's mode says.
    RunEnd search(const SearchRequest &request);

    // The reason of the last Refused or Failed end, in words (already shown to
    // the user through RunHost::showMessage).
    QString lastError() const { return m_lastError; }

    // The pause after each poll that finds the browser busy, and after every
    // link of the plain-text run.
    static constexpr int kPollPause = 100;
    static constexpr int kLinkPause = 100;

    // The text of the message box of the offline refusal: seven lines, each
    // followed by CRLF.
    static QString offlineMessage();

private:
    // The two runs by name: Scan tests pages for the text, RegScan sets up
    // its one pattern matcher first. Both walk through walk().
    RunEnd Scan(const SearchRequest &request, int fromMonth, int toMonth);
    RunEnd RegScan(const SearchRequest &request, int fromMonth, int toMonth);
    RunEnd walk(const SearchRequest &request, int fromMonth, int toMonth, PatternMatcher *matcher);
    RunEnd refuse(const QString &why);

    RunHost &m_host;
    ProgressLog &m_log;
    RunSettings m_settings;
    QString m_lastError;
};

} // namespace tobrin
