#pragma once

#include "platform/patternmatcher.h"

#include <QString>
#include <QStringView>

namespace tobrin {

// A search string found in a text with letter case ignored, exactly where
// QStringView::indexOf(..., Qt::CaseInsensitive) finds it, but bounded like a
// pattern's walk. The library's search cannot be interrupted, and a long
// search string over text that nearly matches it everywhere ("b" and 999 "a"
// over 16 MiB of "a") costs the string's length at every position: half a
// minute for one page. So the text is searched in pieces of a bounded amount
// of work, and between pieces the limits are looked at: past the deadline the
// search gives up, on a stop it ends.
//
// The limits are looked at only once a piece's worth of work has been done
// since the last look, over all the calls on one finder: a text that holds
// its occurrences close together is never slowed down by the clock, and the
// first occurrences of a page are found whatever the deadline says.
class PlainFinder {
public:
    // text and needle must outlive the finder.
    PlainFinder(QStringView text, QStringView needle, MatchLimits limits = {});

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

    QStringView m_text;
    QStringView m_needle;
    MatchLimits m_limits;
    qsizetype m_span;
    qsizetype m_sinceLook = 0; // start positions covered since the limits were last looked at
    bool m_gaveUp = false;
    bool m_stopped = false;
};

} // namespace tobrin
