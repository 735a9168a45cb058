#pragma once

#include <QList>
#include <QString>

namespace tobrin {

// tobrin-search's two output streams. Standard output gets the log (or the
// hit addresses) with LF line ends; standard error gets messages, each
// prefixed "tobrin-search: ", and, only when it is a terminal and standard
// output is not, one progress line redrawn in place. Anything written to
// standard error first clears that line and draws it again afterwards, so a
// message never lands in the middle of it.
class TerminalStreams {
public:
    TerminalStreams();
    ~TerminalStreams();

    // Text for standard output; CRLF line ends become LF.
    void out(const QString &text);
    // One piece of text set in a colour: an SGR parameter list such as
    // "01;31" (empty: as it is). The text is escaped as out's; only our own
    // escape sequences reach the terminal.
    struct Styled {
        QString text;
        QString sgr;
    };
    void out(const QList<Styled> &pieces);
    // Bytes for standard output as they are (the report of -o -).
    void outBytes(const QByteArray &bytes);
    // Why a write to standard output failed (the first failure), or empty.
    QString outFailure() const;
    // ...and whether it failed because the reading end of a pipe was closed.
    bool outFailedForClosedPipe() const;
    // A message for standard error: the prefix before each of its lines, LF line
    // ends, and a line end after it.
    void message(const QString &text);
    // Replaces the progress line (nothing when it is not shown).
    void progress(const QString &line);
    // Takes the progress line away for good.
    void endProgress();

    bool showsProgress() const { return m_showProgress; }

private:
    void clearProgress();
    void drawProgress();

    bool m_showProgress = false;
    QString m_progress;  // what the line should say
    int m_drawnSize = 0; // columns on the terminal now
    int m_outErrno = 0;  // the first failed write to standard output
};

} // namespace tobrin
