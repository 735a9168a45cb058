#pragma once

#include <QPlainTextEdit>

namespace tobrin {

// The progress log box: shows the log as it grows. The log keeps its exact
// text (CRLF line ends); the box shows each CRLF as one line break. The user
// may type into the box; that changes only what the box shows.
class LogBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogBox(QWidget *parent = nullptr);

    // The whole log replaced, or a piece added at its end. Both leave the
    // caret at the end and the end in view, as the log is read from there.
    void showWhole(const QString &log);
    void showAppended(const QString &piece);

    // What the box shows for a piece of log text.
    static QString forDisplay(const QString &logText);
};

} // namespace tobrin
