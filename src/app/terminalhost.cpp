#include "terminalhost.h"

#include "terminalstreams.h"

#include "platform/stopsignals.h"
#include "search/searchrun.h"

namespace tobrin {

namespace {
// Has to match the log writer's wording to the letter; if the two drift apart, hits are still
// printed, but without colour.
const QString kHitHead = QStringLiteral("--> link '");
} // namespace

// Keeps a reference to streams, which must therefore outlive this object.
TerminalHost::TerminalHost(TerminalStreams &streams, bool showLog, bool openFinishedReport)
    : m_streams(streams), m_showLog(showLog), m_openFinishedReport(openFinishedReport)
{
}

void TerminalHost::setHitColors(const GrepColors &colors, const QString &searchString,
                                SearchMode mode)
{
    m_colors = colors;
    m_searchString = searchString;
    // The log writer's own words for a hit (ProgressLogWriter::hit).
    m_foundTail = QStringLiteral("':\r\n    found ")
        + (mode == SearchMode::Pattern ? QStringLiteral("match '") : QStringLiteral("string '"));
}

std::optional<QList<QString>> TerminalHost::hitParts(const QString &piece) const
{
    // "--> link 'ADDRESS':" CRLF "    found string 'SEARCH' (occurrence N)" CRLF
    if (!piece.startsWith(kHitHead))
        return std::nullopt;
    // The search string is part of what is looked for, so a hit's lines are cut only when they
    // name this very search.
    const QString tail = m_foundTail + m_searchString + QStringLiteral("' (occurrence ");
    const qsizetype at = piece.indexOf(tail, kHitHead.size());
    if (at < 0)
        return std::nullopt;
    // In a plain-text search for "cat" and with an address of 20 characters, kHitHead ends at 10,
    // at is 30, searchAt is 52 and the last part begins at 55. The five parts join up to the whole
    // piece again.
    const qsizetype searchAt = at + m_foundTail.size();
    return QList<QString>{kHitHead, piece.mid(kHitHead.size(), at - kHitHead.size()),
                          piece.mid(at, m_foundTail.size()),
                          piece.mid(searchAt, m_searchString.size()),
                          piece.mid(searchAt + m_searchString.size())};
}

void TerminalHost::logReplaced(const QString &wholeLog)
{
    if (m_showLog)
        m_streams.out(wholeLog);
}

void TerminalHost::logAppended(const QString &piece)
{
    if (!m_showLog)
        return;
    if (m_colors) {
        if (const std::optional<QList<QString>> parts = hitParts(piece)) {
            const QList<QString> &p = *parts;
            m_streams.out(QList<TerminalStreams::Styled>{{p[0], {}},
                                                         {p[1], m_colors->address},
                                                         {p[2], {}},
                                                         {p[3], m_colors->match},
                                                         {p[4], {}}});
            return;
        }
    }
    m_streams.out(piece);
}

// Stays true after a second signal, when stopDemanded becomes true too.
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
    // Without months there is nothing to count; the line would read "1 of 0".
    if (p.monthCount == 0)
        return;
    const auto counted = [](qint64 n, const char *one, const char *many) {
        return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    // Across years the month alone would repeat itself: "2004-12", then
    // "2005-01".
    const QString month
        = p.yearText.isEmpty() ? p.monthText : p.yearText + QLatin1Char('-') + p.monthText;
    // monthsDone + 1 is the month being worked on: with 2 of 12 done it says "3 of 12".
    m_streams.progress(
        QStringLiteral("month %1 (%2 of %3), %4, %5")
            .arg(month)
            .arg(p.monthsDone + 1)
            .arg(p.monthCount)
            .arg(counted(p.linksDone, "link", "links"), counted(p.hits, "hit", "hits")));
}

void TerminalHost::showMessage(const QString &text)
{
    // The window's box speaks of another browser's menu; the terminal says
    // what the switch does here (the next line says how to undo it).
    if (text == SearchRun::offlineMessage()) {
        m_streams.message(QStringLiteral("the offline switch is on: pages come from the page cache "
                                         "only, and a plain-text search needs the network"));
        return;
    }
    m_streams.message(text);
}

bool TerminalHost::openReport(const QString &absolutePath, QString *error)
{
    // Asked of every run that finished its report, opened or not.
    m_finishedReport = absolutePath;
    // Leaving the report unopened because nobody asked for it is no failure, so *error stays
    // untouched.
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
