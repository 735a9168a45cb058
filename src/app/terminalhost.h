#pragma once

#include "grepcolors.h"

#include "search/runevents.h"
#include "search/searchrequest.h"
#include "search/systemrunhost.h"

#include <optional>

namespace tobrin {

class TerminalStreams;

// The search run's front end in a terminal: the log on standard output
// (unless another output mode has it), messages and the progress line on
// standard error, interrupts as Cancel Search, the report opened only on
// request and only in a graphical session. As a listener of the run's events
// it says on standard error what happened to the user's session.
class TerminalHost : public SystemRunHost, public RunEvents {
public:
    TerminalHost(TerminalStreams &streams, bool showLog, bool openFinishedReport);

    // The log's hit lines in colour: the address and the search string or
    // pattern as the log writes them.
    void setHitColors(const GrepColors &colors, const QString &searchString, SearchMode mode);

    void logReplaced(const QString &wholeLog) override;
    void logAppended(const QString &piece) override;
    bool cancelRequested() const override;
    bool stopDemanded() const override;
    void progressed(const RunProgress &progress) override;
    void showMessage(const QString &text) override;
    bool openReport(const QString &absolutePath, QString *error) override;

    // The report of a run that finished it (whether or not it was opened);
    // empty when none was.
    QString finishedReport() const { return m_finishedReport; }

    void sessionEnded(const SessionEnded &e) override;

private:
    // A piece of the log that is a hit's two lines, cut where the colours
    // go; nothing for any other piece.
    std::optional<QList<QString>> hitParts(const QString &piece) const;

    TerminalStreams &m_streams;
    bool m_showLog;
    bool m_openFinishedReport;
    std::optional<GrepColors> m_colors;
    QString m_foundTail; // what follows the address in a hit's lines, up to the number
    QString m_searchString;
    QString m_finishedReport;
};

} // namespace tobrin
