#pragma once

#include "grepcolors.h"

#include "search/runevents.h"

#include <QHash>
#include <QSet>

#include <optional>

namespace tobrin {

class TerminalStreams;

// What the terminal tool makes of a run's events besides the log: with -l
// each address with a hit, once, as soon as it is found; with -x each such
// address and the words around each of its occurrences; in every mode the
// number of addresses with a hit (-c), each page that could not be loaded
// with its reason (the first ten) and a wait the service asked for, on
// standard error (the log shows only its busy dots).
class TerminalEvents : public RunEvents {
public:
    enum class Show { Nothing, Addresses, Excerpts };
    TerminalEvents(TerminalStreams &streams, Show show);

    // -x in colour: the address as grep's file name, each match as its
    // match.
    void setColors(const GrepColors &colors) { m_colors = colors; }

    void hit(const Hit &e) override;
    void pageLoaded(const PageLoaded &e) override;
    void serviceAsksToWait(const ServiceAsksToWait &e) override;

    // Addresses with a hit, each counted once.
    qint64 addressesWithHit() const { return m_hitAddresses.size(); }
    // The reason most pages of this kind failed for, and whether every one
    // of them did; empty when none failed, or when no reason has more pages
    // than every other.
    QString commonReason(PageKind kind, bool *allAlike = nullptr) const;
    // Says how many failed pages went unnamed, when more than were named.
    void tellUnnamedFailures();

    // How many failed pages are named on standard error, one a line.
    static constexpr int kNamedFailures = 10;

private:
    // One excerpt of a page as one line: its white space made blanks, its
    // marked parts in the match colour. The one place an excerpt is
    // printed, so what each line says can grow in one place.
    void printExcerpt(const context::Excerpt &excerpt);

    TerminalStreams &m_streams;
    Show m_show;
    std::optional<GrepColors> m_colors;
    QSet<QString> m_hitAddresses;
    int m_failed = 0;
    QHash<QString, int> m_reasons[2]; // per PageKind: reason -> pages
};

} // namespace tobrin
