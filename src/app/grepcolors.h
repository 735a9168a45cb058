#pragma once

#include <QByteArray>
#include <QString>

namespace tobrin {

// The colours of hit lines, as grep's GREP_COLORS names them: SGR parameter
// lists such as "01;31".
struct GrepColors {
    QString match = QStringLiteral("01;31"); // ms (mt): the text searched for
    QString address = QStringLiteral("35");  // fn: the post's address, as grep's file name

    // The defaults with what GREP_COLORS ("ms=01;32:fn=34") sets of them.
    // A capability whose value is not an SGR list (digits and ";") is left
    // as it was: the variable is the user's, but it reaches the terminal.
    static GrepColors fromEnvironment(const QByteArray &grepColors);
};

// Whether standard output gets colour. auto: only on a terminal, and only
// when NO_COLOR is unset or empty; always: also into a pipe or a file, as
// grep's always does; never: not at all. Output modes for programs (the
// hit addresses, the count, JSON) never carry it; the caller asks only for
// the log.
enum class ColorChoice { Auto, Always, Never };
bool useColor(ColorChoice choice, bool stdoutIsTerminal, const QByteArray &noColor);

} // namespace tobrin
