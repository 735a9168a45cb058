#pragma once

#include "grepcolors.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tobrin {

// What the command line of tobrin-search asks for.
struct TerminalOptions {
    enum class Action { Search, Help, Version, SetOnline, SetOffline };
    Action action = Action::Search;
    bool regex = false;
    bool postsOnly = false;    // visit the journal's post pages only, as the window's switch
    bool confirmAdult = false; // confirm adult-content notices, as the window's switch
    bool reuse = false;        // posts the cache keeps read from it, as the window's switch
    int cacheMegabytes = 0;    // --cache-size; 0: the CacheMegabytes setting
    // What standard output carries: the log, nothing (-q), the hit
    // addresses (-l), their number (-c) or JSON Lines (--json).
    enum class Output { Log, Quiet, List, Count, Json };
    Output outputMode = Output::Log;
    qint64 maxCount = 0;                   // -m: stop after this many posts with a hit; 0: no bound
    ColorChoice color = ColorChoice::Auto; // --color

    bool open = false;      // hand the finished report to the desktop
    bool noReport = false;  // write no report at all
    QString service;        // journal service address as given; empty: the settings store's
    QString output;         // report folder or file; empty: the usual name here
    QStringList arguments;  // NICK YEAR FROM_MONTH TO_MONTH SEARCH; none: no search
    int timeoutSeconds = 0; // --timeout: no data for this long ends a load; 0: the browser's own
    QString userAgent;      // --user-agent, trimmed; empty: the settings store's
    // The user's session, dealt with before any search.
    QString cookiesFile;  // --cookies FILE: a cookies.txt to merge into the jar
    QString cookiesFrom;  // --cookies-from firefox[:PROFILE]
    QString signInUser;   // --sign-in USER
    bool signOut = false; // --sign-out
    bool passwordStdin = false;
    bool remember = false; // --remember: the service's long session

    bool session() const
    {
        return !cookiesFile.isEmpty() || !cookiesFrom.isEmpty() || !signInUser.isEmpty() || signOut;
    }
};

// The longest --timeout taken, an hour: a page that sends nothing for longer
// is not coming.
constexpr int kMaxTimeoutSeconds = 3600;

// Reads the arguments after the program's name. On a mistake returns nothing
// and says what is wrong in *error (without the program's prefix).
std::optional<TerminalOptions> parseTerminalOptions(const QStringList &arguments, QString *error);

// The text of --help: usage, every option, the exit statuses, an example.
QString terminalHelpText();

} // namespace tobrin
