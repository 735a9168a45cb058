#pragma once

#include "grepcolors.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tobrin {

// What the command line of tobrin-search asks for.
struct TerminalOptions {
    enum class Action { Search, ShortHelp, Help, Version, SetOnline, SetOffline };
    Action action = Action::Search;
    bool regex = false;
    bool postsOnly = false;    // visit the journal's post pages only, as the window's switch
    bool confirmAdult = false; // confirm adult-content notices, as the window's switch
    bool reuse = false;        // posts the cache keeps read from it, as the window's switch
    int cacheMegabytes = 0;    // --cache-size; 0: the CacheMegabytes setting
    // What standard output carries: the log, nothing (-q), the addresses
    // with a hit (-l), their number (-c), each post with a hit and the words
    // around each occurrence (-x) or JSON Lines (--json).
    enum class Output { Log, Quiet, List, Count, Excerpts, Json };
    Output outputMode = Output::Log;
    qint64 maxCount = 0;                   // -m: stop after this many posts with a hit; 0: no bound
    ColorChoice color = ColorChoice::Auto; // --color

    bool open = false;      // hand the finished report to the desktop
    bool noReport = false;  // write no report at all
    QString service;        // journal service address as given; empty: the settings store's
    QString output;         // report folder or file; empty: the usual name here; "-": stdout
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

    // -o -: the report goes to standard output, and nothing else does.
    bool reportToStandardOutput() const { return output == QLatin1String("-"); }
    // A report is written: with the log only unless -o says where.
    bool writesReport() const
    {
        return !noReport && (outputMode == Output::Log || !output.isEmpty());
    }

    bool session() const
    {
        return !cookiesFile.isEmpty() || !cookiesFrom.isEmpty() || !signInUser.isEmpty() || signOut;
    }
};

// The longest --timeout taken, an hour: a page that sends nothing for longer
// is not coming.
constexpr int kMaxTimeoutSeconds = 3600;

// Where the defaults file is looked for: the file TOBRIN_SEARCH_CONFIG names
// when it is set (then it must be there), else tobrin/tobrin-search.conf in
// $XDG_CONFIG_HOME (~/.config when unset), which may be missing.
struct DefaultsFile {
    QString path;
    bool required = false;
};
DefaultsFile defaultsFile();

// Reads the arguments after the program's name, after the options of the
// defaults file (none when its path is empty, or --no-config is given). On a
// mistake returns nothing and says what is wrong in *error (without the
// program's prefix); a bad line of the defaults file is named by its file
// and line.
std::optional<TerminalOptions> parseTerminalOptions(const QStringList &arguments,
                                                    const DefaultsFile &defaults, QString *error);
inline std::optional<TerminalOptions> parseTerminalOptions(const QStringList &arguments,
                                                           QString *error)
{
    return parseTerminalOptions(arguments, {}, error);
}

// The text of --help: usage, every option, the exit statuses, an example.
QString terminalHelpText();
// The text of -h: the usage, the arguments and the options most often used.
QString terminalShortHelpText();

} // namespace tobrin
