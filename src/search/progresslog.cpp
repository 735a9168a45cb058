#include "search/progresslog.h"

#include "search/runhost.h"

namespace tobrin {

ProgressLog::ProgressLog(QString initialText) : m_text(std::move(initialText))
{
}

void ProgressLog::Echo(const QString &strOutput, bool bClear)
{
    if (!bClear) {
        Echo2(strOutput);
        return;
    }
    m_text = strOutput;
    if (m_host)
        m_host->logReplaced(m_text);
}

void ProgressLog::Echo2(const QString &strOutput)
{
    // The length is tested before the write, so the log may pass the cap by
    // the length of one write.
    if (m_text.size() >= kCap) {
        m_text = QStringLiteral("warning, log too long, truncated...\r\n") + strOutput;
        if (m_host)
            m_host->logReplaced(m_text);
        return;
    }
    m_text += strOutput;
    if (m_host)
        m_host->logAppended(strOutput);
}

} // namespace tobrin
