#include "match/plainfinder.h"

#include <algorithm>

namespace tobrin {

namespace {

// The work of one piece: compared characters at worst (about 2 ns each), so a
// piece of the worst text takes under 10 ms and an ordinary one far less.
constexpr qsizetype kPieceWork = qsizetype(1) << 22;
// The library picks its search method by the text's length (a text above 500
// units with a string above 5 gets another one than a shorter text). Every
// piece but the text's last one is longer than that, so each piece is
// searched as the whole text would be, and finds the same.
constexpr qsizetype kMinSpan = 1024;
// Short strings cost little per position; their pieces stay small enough that
// a stop is still seen within a millisecond or so.
constexpr qsizetype kMaxSpan = qsizetype(1) << 20;

} // namespace

PlainFinder::PlainFinder(QStringView text, QStringView needle, MatchLimits limits)
    : m_text(asSearched(text, &m_spacedText)), m_needle(asSearched(needle, &m_spacedNeedle)),
      m_limits(std::move(limits)), m_span(pieceSpan(needle.size()))
{
}

QStringView PlainFinder::asSearched(QStringView text, QString *spaced)
{
    constexpr QChar kNoBreakSpace(0x00A0);
    if (!text.contains(kNoBreakSpace))
        return text;
    *spaced = text.toString();
    spaced->replace(kNoBreakSpace, QLatin1Char(' '));
    return *spaced;
}

qsizetype PlainFinder::pieceSpan(qsizetype needleLength)
{
    return std::clamp(kPieceWork / std::max<qsizetype>(needleLength, 1), kMinSpan, kMaxSpan);
}

bool PlainFinder::mustEnd(QString *error)
{
    if (m_limits.stopRequested && m_limits.stopRequested()) {
        m_stopped = true;
        if (error)
            *error = QStringLiteral("the search was stopped");
        return true;
    }
    if (m_limits.deadline.hasExpired()) {
        m_gaveUp = true;
        if (error)
            *error = gaveUpReason();
        return true;
    }
    return false;
}

} // namespace tobrin
