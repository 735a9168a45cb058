#include "terminalevents.h"

#include "terminalstreams.h"

#include <algorithm>

namespace tobrin {

namespace {

int kindIndex(PageKind kind)
{
    return kind == PageKind::Month ? 0 : 1;
}

// Line ends and tabs of a page's text as blanks: one excerpt, one line.
QString oneLine(QStringView text)
{
    QString line = text.toString();
    for (QChar &c : line)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    return line;
}

} // namespace

TerminalEvents::TerminalEvents(TerminalStreams &streams, Show show)
    : m_streams(streams), m_show(show)
{
}

void TerminalEvents::hit(const Hit &e)
{
    // A month page may link one address several times; as grep -l names a
    // file once, each address is said once.
    if (m_hitAddresses.contains(e.address))
        return;
    const bool first = m_hitAddresses.isEmpty();
    m_hitAddresses.insert(e.address);
    switch (m_show) {
    case Show::Nothing:
        return;
    case Show::Addresses:
        m_streams.out(e.address + QLatin1Char('\n'));
        return;
    case Show::Excerpts:
        break;
    }
    // As ripgrep's headings: the address, its lines, a blank line between
    // two addresses.
    const QString gap = first ? QString() : QStringLiteral("\n");
    if (m_colors)
        m_streams.out(QList<TerminalStreams::Styled>{
            {gap, {}}, {e.address, m_colors->address}, {QStringLiteral("\n"), {}}});
    else
        m_streams.out(gap + e.address + QLatin1Char('\n'));
    // The excerpts of a further comment page come under its address, as
    // the report has them.
    QString page;
    for (const context::Excerpt &excerpt : e.excerpts) {
        if (excerpt.page != page) {
            page = excerpt.page;
            m_streams.out(QStringLiteral("  on comment page ") + oneLine(page) + QLatin1Char('\n'));
        }
        printExcerpt(excerpt);
    }
    if (e.further > 0)
        m_streams.out(QStringLiteral("    (and %1 further %2 on this page)\n")
                          .arg(e.further)
                          .arg(QLatin1String(e.further == 1 ? "occurrence" : "occurrences")));
}

void TerminalEvents::printExcerpt(const context::Excerpt &excerpt)
{
    QList<TerminalStreams::Styled> pieces{{QStringLiteral("    "), {}}};
    const QString sgr = m_colors ? m_colors->match : QString();
    qsizetype at = 0;
    for (const context::Excerpt::Part &part : excerpt.marked) {
        pieces.append({oneLine(QStringView(excerpt.text).mid(at, part.at - at)), {}});
        pieces.append({oneLine(QStringView(excerpt.text).mid(part.at, part.length)), sgr});
        at = part.at + part.length;
    }
    pieces.append({oneLine(QStringView(excerpt.text).mid(at)), {}});
    // The blanks the excerpt starts and ends at are no part of what it
    // quotes.
    QString &first = pieces[1].text;
    qsizetype blanks = 0;
    while (blanks < first.size() && first.at(blanks).isSpace())
        ++blanks;
    first.remove(0, blanks);
    QString &last = pieces.last().text;
    while (!last.isEmpty() && last.back().isSpace())
        last.chop(1);
    last += QLatin1Char('\n');
    m_streams.out(pieces);
}

void TerminalEvents::pageLoaded(const PageLoaded &e)
{
    // A journal that is gone is said once, by the run's own line after it.
    if (e.loaded || e.journalGone)
        return;
    ++m_reasons[kindIndex(e.kind)][e.failure];
    if (++m_failed <= kNamedFailures)
        m_streams.message(QStringLiteral("%1 not loaded: %2: %3")
                              .arg(QLatin1String(e.kind == PageKind::Month ? "month page" : "page"),
                                   e.address, oneLine(e.failure)));
}

QString TerminalEvents::commonReason(PageKind kind, bool *allAlike) const
{
    const QHash<QString, int> &reasons = m_reasons[kindIndex(kind)];
    QString most;
    int count = 0;
    int runnerUp = 0;
    for (auto it = reasons.cbegin(); it != reasons.cend(); ++it) {
        if (it.value() > count) {
            runnerUp = count;
            most = it.key();
            count = it.value();
        } else {
            runnerUp = std::max(runnerUp, it.value());
        }
    }
    if (allAlike)
        *allAlike = reasons.size() <= 1;
    // Reasons as many as each other have no most common one.
    if (reasons.size() > 1 && runnerUp == count)
        return {};
    return oneLine(most);
}

void TerminalEvents::tellUnnamedFailures()
{
    if (m_failed > kNamedFailures)
        m_streams.message(QStringLiteral("%1 more pages could not be loaded (not named above)")
                              .arg(m_failed - kNamedFailures));
}

void TerminalEvents::serviceAsksToWait(const ServiceAsksToWait &e)
{
    m_streams.message(
        QStringLiteral("the service asks to wait %1 s before %2").arg(e.seconds).arg(e.address));
}

} // namespace tobrin
