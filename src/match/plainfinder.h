#pragma once

#include "match/patternmatcher.h"

#include <QString>
#include <QStringView>

#include <algorithm>

namespace tobrin {

// A search string found in a text with letter case ignored, exactly where
// QStringView::indexOf(..., Qt::CaseInsensitive) finds it, but bounded like a
// pattern's walk. A no-break space (U+00A0, a page's &nbsp;) is a space to
// it, in the text and in the string, as a browser's find-in-page takes it:
// "floor&nbsp;marker" reads "floor marker" on the page; both are searched as
// copies with plain spaces, which keep every position. The library's search cannot be interrupted,
// and a long search string over text that nearly matches it everywhere ("b" and 999 "a" over 16 MiB
// of "a") costs the string's length at every position: half a minute for one page. So the text is
// searched in pieces of a bounded amount of work, and between pieces the limits are looked at: past
// the deadline the search gives up, on a stop it ends.
//
// The limits are looked at only once a piece's worth of work has been done
// since the last look, over all the calls on one finder: a text that holds
// its occurrences close together is never slowed down by the clock, and the
// first occurrences of a page are found whatever the deadline says.
class PlainFinder {
public:
    // text and needle must outlive the finder.
    PlainFinder(QStringView text, QStringView needle, MatchLimits limits = {});

    // text as the finder searches it: itself, or when it holds a no-break
    // space a copy in *spaced with plain spaces in their place (the same
    // length, so a position in one is the same in the other).
    static QStringView asSearched(QStringView text, QString *spaced);

    // True with *at set to the first occurrence starting at or after from
    // (0 or more), or to -1 when there is none. False, with the reason in
    // *error, when the limits ended the search first (gaveUp() or stopped()
    // says which).
    bool indexOf(qsizetype from, qsizetype *at, QString *error = nullptr);

    // Which limit ended the last indexOf; both false after one that ran to
    // its end. gaveUp: past the deadline. stopped: the stop question said so.
    bool gaveUp() const { return m_gaveUp; }
    bool stopped() const { return m_stopped; }

    // How many start positions one piece covers for a search string of this
    // length: the work of a piece, at worst the length times the positions,
    // stays within a few milliseconds.
    static qsizetype pieceSpan(qsizetype needleLength);

private:
    bool mustEnd(QString *error);

    QString m_spacedText; // the copies asSearched made, if any
    QString m_spacedNeedle;
    QStringView m_text;
    QStringView m_needle;
    MatchLimits m_limits;
    qsizetype m_span;
    qsizetype m_sinceLook = 0; // start positions covered since the limits were last looked at
    bool m_gaveUp = false;
    bool m_stopped = false;
};

// Defined here to be inlined: a page dense with occurrences calls it once
// for each, and there a call of its own would cost a few per cent.
inline bool PlainFinder::indexOf(qsizetype from, qsizetype *at, QString *error)
{
    m_gaveUp = false;
    m_stopped = false;
    *at = -1;
    const qsizetype n = m_text.size();
    const qsizetype length = m_needle.size();
    qsizetype pos = std::max<qsizetype>(from, 0);
    for (;;) {
        if (m_sinceLook >= m_span) {
            m_sinceLook = 0;
            if (mustEnd(error))
                return false;
        }
        // The piece holds the start positions pos .. pos + span - 1 and the
        // characters an occurrence at the last of them reads. The text is cut
        // at the piece's end only: its start stays where it is, so a letter's
        // case is folded with the letter before it in view, as in the whole
        // text.
        const bool last = n - pos <= m_span + length - 1;
        const qsizetype end = last ? n : pos + m_span + length - 1;
        const qsizetype found = m_text.first(end).indexOf(m_needle, pos, Qt::CaseInsensitive);
        if (found >= 0) {
            m_sinceLook += found - pos + 1;
            *at = found;
            return true;
        }
        if (last) {
            m_sinceLook += std::max<qsizetype>(n - pos, 0);
            return true;
        }
        m_sinceLook += m_span;
        pos += m_span;
    }
}

} // namespace tobrin
