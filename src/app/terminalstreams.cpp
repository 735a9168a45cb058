#include "terminalstreams.h"

#include "platform/controlescape.h"

#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

namespace tobrin {

namespace {

// errno of a write that did not go through, else 0.
int writeBytes(FILE *stream, const QByteArray &bytes)
{
    errno = 0;
    const size_t written
        = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    if (std::fflush(stream) != 0 || written != static_cast<size_t>(bytes.size()))
        return errno != 0 ? errno : EIO;
    return 0;
}

int write(FILE *stream, const QString &text)
{
    return writeBytes(stream, text.toUtf8());
}

// The log and the messages keep CRLF inside (the window's log box and the
// report need it); a terminal and a pipe want LF. What remains of control
// characters (a server's ESC or BEL in an address, say) is shown escaped.
QString withLf(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return escapeControls(text);
}

int terminalColumns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

TerminalStreams::TerminalStreams()
    // Never in a pipe or a file, and not when the log itself goes to the
    // terminal: the line would be torn up by it.
    : m_showProgress(::isatty(STDERR_FILENO) && !::isatty(STDOUT_FILENO))
{
}

TerminalStreams::~TerminalStreams()
{
    endProgress();
}

void TerminalStreams::out(const QString &text)
{
    // The first failure is kept (a full disk, a closed stream): what follows
    // it would be a log with a hole, and the run has to say so.
    if (const int failed = write(stdout, withLf(text)); failed != 0 && m_outErrno == 0)
        m_outErrno = failed;
}

void TerminalStreams::out(const QList<Styled> &pieces)
{
    QString text;
    for (const Styled &piece : pieces) {
        if (piece.sgr.isEmpty()) {
            text += withLf(piece.text);
            continue;
        }
        // grep's form: the colour, the text, then back to normal and the
        // rest of the line cleared, so a background never runs on.
        text += QStringLiteral("\x1b[") + piece.sgr + QLatin1Char('m') + withLf(piece.text)
            + QStringLiteral("\x1b[m\x1b[K");
    }
    if (const int failed = write(stdout, text); failed != 0 && m_outErrno == 0)
        m_outErrno = failed;
}

void TerminalStreams::outBytes(const QByteArray &bytes)
{
    if (const int failed = writeBytes(stdout, bytes); failed != 0 && m_outErrno == 0)
        m_outErrno = failed;
}

bool TerminalStreams::outFailedForClosedPipe() const
{
    return m_outErrno == EPIPE;
}

QString TerminalStreams::outFailure() const
{
    return m_outErrno == 0 ? QString() : QString::fromLocal8Bit(std::strerror(m_outErrno));
}

void TerminalStreams::message(const QString &text)
{
    clearProgress();
    // Every line of it, so that a script can tell all that this program
    // said from what others wrote to the same stream.
    QString body = withLf(text);
    if (body.endsWith(QLatin1Char('\n')))
        body.chop(1);
    QString lines;
    for (const QString &line : body.split(QLatin1Char('\n')))
        lines += QStringLiteral("tobrin-search: ") + line + QLatin1Char('\n');
    write(stderr, lines);
    drawProgress();
}

void TerminalStreams::progress(const QString &line)
{
    if (!m_showProgress || line == m_progress)
        return;
    m_progress = escapeControls(line);
    drawProgress();
}

void TerminalStreams::endProgress()
{
    clearProgress();
    m_progress.clear();
}

void TerminalStreams::clearProgress()
{
    if (m_drawnSize == 0)
        return;
    // Blanks rather than an erase sequence: right on every terminal, dumb
    // ones too.
    write(stderr, QLatin1Char('\r') + QString(m_drawnSize, QLatin1Char(' ')) + QLatin1Char('\r'));
    m_drawnSize = 0;
}

void TerminalStreams::drawProgress()
{
    if (!m_showProgress || m_progress.isEmpty())
        return;
    // One column short of the width, so the line never wraps and "\r" always
    // returns to its start.
    const QString line = m_progress.left(qMax(1, terminalColumns() - 1));
    const int previous = m_drawnSize;
    QString text = QLatin1Char('\r') + line;
    if (line.size() < previous)
        text += QString(previous - line.size(), QLatin1Char(' ')) + QLatin1Char('\r') + line;
    write(stderr, text);
    m_drawnSize = int(line.size());
}

} // namespace tobrin
