/*
 * Runs the terminal tool as a child process and reports what it wrote and how it ended.
 * runTerminalTool alternates between waiting briefly, reading both streams and firing triggers,
 * whose text countOf looks for in the output so far. A trigger's action gets the process and can
 * pass it to sendSignal.
 */
#include "journal/terminaltool.h"

#include <QElapsedTimer>

#include <csignal>

namespace tobrin::fixture {

qsizetype countOf(const QByteArray &hay, const QByteArray &needle)
{
    qsizetype n = 0;
    for (qsizetype i = hay.indexOf(needle); i >= 0; i = hay.indexOf(needle, i + needle.size()))
        ++n;
    return n;
}

QString terminalProgram()
{
    return qEnvironmentVariable("TOBRIN_SEARCH_PROGRAM");
}

ToolRun runTerminalTool(ToolPlan plan)
{
    ToolRun run;
    QProcess p;
    p.setProcessEnvironment(plan.environment);
    p.setWorkingDirectory(plan.workDir);
    if (plan.childSetup)
        p.setChildProcessModifier(plan.childSetup);
    p.start(terminalProgram(), plan.arguments);
    if (!p.waitForStarted(10000)) {
        run.err = p.errorString().toUtf8();
        return run;
    }
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning && clock.elapsed() < plan.timeoutMs) {
        p.waitForFinished(20);
        run.out += p.readAllStandardOutput();
        run.err += p.readAllStandardError();
        for (OutputTrigger &t : plan.triggers) {
            // Counted over everything read so far, so a text split between two reads is still
            // found.
            if (!t.fired && countOf(run.out, t.when) >= t.occurrences) {
                t.fired = true;
                t.action(p);
            }
        }
    }
    // Settled before the kill below, so a hung run is reported as unfinished, not as crashed.
    run.finished = p.state() == QProcess::NotRunning;
    if (!run.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    run.out += p.readAllStandardOutput();
    run.err += p.readAllStandardError();
    run.crashed = run.finished && p.exitStatus() == QProcess::CrashExit;
    run.exitCode = run.finished && !run.crashed ? p.exitCode() : -1;
    return run;
}

void sendSignal(QProcess &process, int signal)
{
    const qint64 pid = process.processId();
    if (process.state() == QProcess::Running && pid > 0)
        ::kill(static_cast<pid_t>(pid), signal);
}

} // namespace tobrin::fixture
