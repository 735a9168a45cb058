#pragma once

#include <QString>

namespace tobrin {

class RunHost;

// The progress log: its whole text, with CRLF line ends, written only through
// Echo and Echo2. Every change is passed on to the host as it happens.
class ProgressLog {
public:
    static constexpr qsizetype kCap = 65000;

    explicit ProgressLog(QString initialText = QStringLiteral("no search performed"));

    void setHost(RunHost *host) { m_host = host; }
    const QString &text() const { return m_text; }

    // bClear true: the log becomes strOutput (no cap). False: as Echo2.
    void Echo(const QString &strOutput, bool bClear);
    // Appends; when the log already holds kCap characters or more, the whole
    // log is replaced by the warning line and strOutput.
    void Echo2(const QString &strOutput);

private:
    QString m_text;
    RunHost *m_host = nullptr;
};

} // namespace tobrin
