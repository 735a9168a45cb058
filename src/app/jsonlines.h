#pragma once

#include "search/runevents.h"

#include <QJsonObject>

namespace tobrin {

class TerminalStreams;

// --json: the run as JSON Lines on standard output, one object a line, each
// with its "type": "begin" when the run starts, "page" for every page
// loaded, failed, skipped, given up on or behind an adult-content notice,
// "match" for every post with a hit (its excerpts as plain text with the
// places the report marks, in UTF-16 units and in bytes of the UTF-8 text),
// and "end" with the counts and the exit status, which the caller writes
// (end) once the run is over. Every field is in tobrin-search(1). Strings
// are JSON strings: a server's control characters are escaped by JSON's
// rules, and DEL and the C1 controls too, so nothing of a page can reach a
// terminal raw.
class JsonLines : public RunEvents {
public:
    explicit JsonLines(TerminalStreams &streams);

    void runStarted(const RunStarted &e) override;
    void pageLoaded(const PageLoaded &e) override;
    void linkSkipped(const LinkSkipped &e) override;
    void pageGaveUp(const PageGaveUp &e) override;
    void redirectNotFollowed(const RedirectNotFollowed &e) override;
    void adultNoticeMet(const AdultNoticeMet &e) override;
    void hit(const Hit &e) override;
    void runFinished(const RunFinished &e) override;

    // The last line. outcome: "completed", "stopped", "refused", "offline",
    // "failed" or "service_refused".
    void end(const RunCounts &counts, const QString &outcome, int exitStatus);

    // One object as the line it is written as, without its line end.
    static QByteArray line(const QJsonObject &object);

private:
    void write(const QJsonObject &object);

    TerminalStreams &m_streams;
    bool m_hitLimitReached = false;
};

} // namespace tobrin
