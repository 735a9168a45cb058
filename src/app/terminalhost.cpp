#include "terminalhost.h"

#include "terminalstreams.h"

#include "platform/stopsignals.h"

namespace tobrin {

TerminalHost::TerminalHost(TerminalStreams &streams, bool quiet, bool openFinishedReport)
    : m_streams(streams), m_quiet(quiet), m_openFinishedReport(openFinishedReport)
{
}

void TerminalHost::logReplaced(const QString &wholeLog)
{
    if (!m_quiet)
        m_streams.out(wholeLog);
}

void TerminalHost::logAppended(const QString &piece)
{
    if (!m_quiet)
        m_streams.out(piece);
}

bool TerminalHost::cancelRequested() const
{
    return StopSignals::count() >= 1;
}

bool TerminalHost::stopDemanded() const
{
    return StopSignals::count() >= 2;
}

void TerminalHost::progressed(const RunProgress &p)
{
    if (p.monthCount == 0)
        return;
    const auto counted = [](qint64 n, const char *one, const char *many) {
        return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    m_streams.progress(
        QStringLiteral("month %1 (%2 of %3), %4, %5")
            .arg(p.monthText)
            .arg(p.monthsDone + 1)
            .arg(p.monthCount)
            .arg(counted(p.linksDone, "link", "links"), counted(p.hits, "hit", "hits")));
}

void TerminalHost::hitFound(const QString &linkAddress)
{
    // As grep -l: one address a line, nothing else.
    if (m_quiet)
        m_streams.out(linkAddress + QLatin1Char('\n'));
}

void TerminalHost::showMessage(const QString &text)
{
    m_streams.message(text);
}

bool TerminalHost::openReport(const QString &absolutePath, QString *error)
{
    // Asked of every run that finished its report, opened or not.
    m_finishedReport = absolutePath;
    if (!m_openFinishedReport)
        return true;
    // Without a graphical session xdg-open falls back to a text-mode browser
    // on this very terminal; better to say so and leave the report be.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        *error = QStringLiteral(
            "there is no graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        return false;
    }
    return SystemRunHost::openReport(absolutePath, error);
}

void TerminalHost::sessionEnded(const SessionEnded &e)
{
    m_streams.message(
        QStringLiteral("the service no longer accepts the session of %1; sign in again")
            .arg(e.user));
}

} // namespace tobrin
