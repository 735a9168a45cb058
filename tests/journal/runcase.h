#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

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
    QString nick;
    QString year;
    QString fromMonth;
    QString toMonth;
    QString search;
    // The address of a post that is still loading when the run is stopped
    // (Cancel Search, or a signal to the terminal tool); empty: no stop.
    QString stopWhileLoading;
    QString end;           // "completed" or "stopped"
    int exitStatus = -1;   // the terminal tool's
    QString standardError; // what the terminal tool writes there: a line, or nothing
    QString logFile;       // the expected log, relative to tests/journal
    QString reportFile;    // the expected report (UTF-8 text of it)

    bool stopped() const { return end == QLatin1String("stopped"); }
};

// What the expected files write for what only the running test knows.
struct Placeholders {
    QString base;      // @BASE@: the fixture server's address, ending in "/"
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

// The folders the cases' journals come from, each once.
QStringList caseJournals(const QList<RunCase> &cases);

class JournalServer;
// Loads into the server the journal of every case, but for the folders in
// alreadyLoaded.
bool loadCaseJournals(JournalServer &server, const QStringList &alreadyLoaded, QString *error);

// An expected file's text (a path relative to tests/journal) with the
// placeholders filled in.
QString expectedText(const QString &file, const Placeholders &values);

} // namespace tobrin::fixture

// A case is a column of the tests' data tables.
Q_DECLARE_METATYPE(tobrin::fixture::RunCase)
