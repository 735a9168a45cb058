#pragma once

#include <QString>

namespace tobrin {

// Which line ends a text keeps as they are.
enum class LineEnds {
    Lf,   // LF alone (a terminal, the log box once its CRLF became LF)
    CrLf, // LF, and CR only where it stands right before an LF (the report)
};

// The text with every control character (C0, DEL, C1) but tab and the line
// ends shown as a backslash escape, "\x1b" for ESC, so that nothing a server
// or a settings file sent can move a terminal's cursor, set its title, write
// its clipboard or clear its screen. A text without such characters comes
// back as it is.
QString escapeControls(const QString &text, LineEnds lineEnds = LineEnds::Lf);

} // namespace tobrin
