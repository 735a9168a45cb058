#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace tobrin::fixture {

// The terminal tool as this build made it: ctest hands its path over in
// TOBRIN_SEARCH_PROGRAM. Empty when that is not set.
QString terminalProgram();

// Something to do when standard output first holds a text.
struct OutputTrigger {
    QByteArray when;
    std::function<void(QProcess &)> action;
    int occurrences = 1; // ...when it holds the text this many times
    bool fired = false;
};

struct ToolPlan {
    QStringList arguments;
    QString workDir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QList<OutputTrigger> triggers;
    int timeoutMs = 120000;           // then it counts as hung and is killed
    std::function<void()> childSetup; // runs in the child before exec
};

// What one run of the tool left on its streams.
struct ToolRun {
    bool finished = false; // false: it did not start, or hung and was killed
    bool crashed = false;  // ended by a signal
    int exitCode = -1;     // -1 unless it finished without crashing
    QByteArray out;        // standard output: the progress log
    QByteArray err;        // standard error (why it did not start, when it did not)
};

// Runs the tool to its end, reading both streams as they come and firing the
// triggers as soon as standard output holds their text.
ToolRun runTerminalTool(ToolPlan plan);

// How many times needle stands in hay, not overlapping.
qsizetype countOf(const QByteArray &hay, const QByteArray &needle);

// Signals the process only while it runs: once it is reaped its id is 0,
// and kill(0) would signal the test's whole process group.
void sendSignal(QProcess &process, int signal);

} // namespace tobrin::fixture
