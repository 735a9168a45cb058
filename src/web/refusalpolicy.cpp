#include "web/refusalpolicy.h"

#include "web/answerrules.h"

#include <optional>

namespace tobrin {

void RefusalPolicy::answered(int status)
{
    if (!answers::isRefusalStatus(status))
        m_refusedInARow = 0; // the service answered
}

bool RefusalPolicy::retryAfterError(int status, const QString &answered,
                                    const QByteArray &retryAfter, const QDateTime &now,
                                    bool askedOnceMore, qint64 *waitSec, QStringList *details)
{
    this->answered(status);
    if (status == 412) {
        // Nothing more is asked of the service in this run.
        m_serviceRefusal = QStringLiteral("HTTP ") + answered;
        return false;
    }
    if (!answers::isRefusalStatus(status))
        return false;
    if (!askedOnceMore) {
        const std::optional<qint64> wait = answers::retryAfterSeconds(retryAfter, now);
        if (wait && *wait <= m_maxRetryAfterSec) {
            *waitSec = *wait;
            return true;
        }
        if (wait)
            details->append(QStringLiteral("asked to wait %1 s").arg(*wait));
    } else {
        details->append(QStringLiteral("again after the wait it asked for"));
    }
    if (++m_refusedInARow >= kRefusalsInARow)
        m_serviceRefusal = QStringLiteral("HTTP %1 for %2 addresses in a row")
                               .arg(answered)
                               .arg(kRefusalsInARow);
    return false;
}

} // namespace tobrin
