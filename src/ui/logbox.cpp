#include "ui/logbox.h"

#include "platform/controlescape.h"

#include <QScrollBar>
#include <QTextCursor>

namespace tobrin {

LogBox::LogBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves the focus on, as in the other boxes, instead of typing a tab.
    setTabChangesFocus(true);
    // A long run makes thousands of small writes; keeping each one for undo
    // would only cost memory and time.
    setUndoRedoEnabled(false);
}

QString LogBox::forDisplay(const QString &logText)
{
    // A line break in the log is CRLF; the box breaks lines at LF alone. Any
    // other control character a server sent is shown escaped, as on a
    // terminal, rather than as an invisible or box-drawn character.
    if (!logText.contains(QLatin1Char('\r')))
        return escapeControls(logText);
    QString shown = logText;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A piece may end between the two halves of a line break.
    if (shown.endsWith(QLatin1Char('\r')))
        shown.chop(1);
    return escapeControls(shown);
}

void LogBox::showWhole(const QString &log)
{
    setPlainText(forDisplay(log));
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
}

void LogBox::showAppended(const QString &piece)
{
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(forDisplay(piece));
    setTextCursor(end);
    ensureCursorVisible();
}

} // namespace tobrin
