#pragma once

#include "search/runevents.h"
#include "search/systemrunhost.h"

namespace tobrin {

class TerminalStreams;

// The search run's front end in a terminal: the log (or with --quiet the hit
// addresses) on standard output, messages and the progress line on standard
// error, interrupts as Cancel Search, the report opened only on request and
// only in a graphical session. As a listener of the run's events it says on
// standard error what happened to the user's session.
class TerminalHost : public SystemRunHost, public RunEvents {
public:
    TerminalHost(TerminalStreams &streams, bool quiet, bool openFinishedReport);

    void logReplaced(const QString &wholeLog) override;
    void logAppended(const QString &piece) override;
    bool cancelRequested() const override;
    bool stopDemanded() const override;
    void progressed(const RunProgress &progress) override;
    void hitFound(const QString &linkAddress) override;
    void showMessage(const QString &text) override;
    bool openReport(const QString &absolutePath, QString *error) override;

    // The report of a run that finished it (whether or not it was opened);
    // empty when none was.
    QString finishedReport() const { return m_finishedReport; }

    void sessionEnded(const SessionEnded &e) override;

private:
    TerminalStreams &m_streams;
    bool m_quiet;
    bool m_openFinishedReport;
    QString m_finishedReport;
};

} // namespace tobrin
