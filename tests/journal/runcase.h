#pragma once

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

// The end-to-end cases: one file each under cases/ names the journal served,
// the search asked for, how the run ends, and the files holding the log and
// the report it must write (the format is in README.md). The run tests and the
// terminal tests read the same files, so a case is written once.
namespace tobrin::fixture {

struct RunCase {
    QString name;    // the file's name without ".case"
    QString title;   // what the case shows, used as the row name
    QString journal; // the folder under tests/journal the fixture server loads
    bool pattern = false;
    bool postsOnly = false; // post pages only (the window's switch, --posts-only)
    // Adult-content notices confirmed (the window's switch, --confirm-adult).
    bool confirmAdult = false;
    QString nick;
    QString year;
    QString fromMonth;
    QString toMonth;
    QString search;
    // The address of a post that is still loading when the run is stopped
    // (Cancel Search, or a signal to the terminal tool); empty: no stop.
    QString stopWhileLoading;
    QString end; // "completed", "stopped", "service-refused", "journal-gone" or "refused"
    // What the user is shown at the end (a message box); empty: nothing.
    QString message;
    // A user of the journal's service signed in before the run (the
    // server's sign-in for that user, the session's cookies in the jar);
    // empty: signed out.
    QString signedIn;
    // The terminal tool's own check of the arguments refuses what the run
    // and the window take (a first month after the last): it loads nothing,
    // and exitStatus and standardError say how it ends.
    bool terminalRefuses = false;
    int exitStatus = -1;   // the terminal tool's
    QString standardError; // what the terminal tool writes there, whole lines
    QString logFile;       // the expected log, relative to tests/journal (none if refused)
    QString reportFile;    // the expected report (UTF-8 text of it; none if refused)
    // How many times the server was asked for a path (with any query) by the
    // end of the run.
    QList<QPair<QString, int>> requests;
    // At most this many requests, in all, for the paths (query left off)
    // that a pattern matches whole.
    QList<QPair<QString, int>> requestsAtMost;

    bool stopped() const { return end == QLatin1String("stopped"); }
    // Refused before it started: no log, no report, nothing loaded.
    bool refused() const { return end == QLatin1String("refused"); }
    // ...and likewise for the terminal tool, by the run's refusal or its own.
    bool refusedByTerminal() const { return refused() || terminalRefuses; }
};

// What the expected files write for what only the running test knows.
struct Placeholders {
    QString base;      // @BASE@: the fixture server's address, ending in "/"; @JBASE@
                       // stands for journalBaseFor(base), @OBASE@ for otherHostBaseFor(base)
    QString dir;       // @DIR@: the run's working directory
    QString signature; // @SIGNATURE@: the report's signature block
};

// Reads one case file; false with the file, line and reason in *error.
bool loadRunCase(const QString &path, RunCase *out, QString *error);

// Every case under cases/, in the order of their names. A case that cannot
// be read is named in *error and the list is empty.
QList<RunCase> runCases(QString *error);

// The case of that name, or one with an empty name (and *error) when there
// is none.
RunCase runCase(const QString &name, QString *error);

class JournalServer;
// The password of a case's signed-in user at its fixture server.
inline constexpr char kCasePassword[] = "case-password-7";
// A fixture server of the case's own, serving its journal and started: a
// journal may answer differently the second time (a refusal waited for), so
// no two runs share one. Null, with *error, when it cannot be made.
std::unique_ptr<JournalServer> serveCase(const RunCase &c, QString *error);

// The case's "requests:" that the server's count does not bear out, one line
// each; empty when all hold.
QString unmetRequests(const RunCase &c, const JournalServer &server);

// An expected file's text (a path relative to tests/journal) with the
// placeholders filled in.
QString expectedText(const QString &file, const Placeholders &values);

} // namespace tobrin::fixture

// A case is a column of the tests' data tables.
Q_DECLARE_METATYPE(tobrin::fixture::RunCase)
