#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tobrin {

// What the browser does when the journal service refuses it: a refused
// address (429, 503) is asked once more after the wait the service names,
// when that wait is short enough; a 412 (the services' answer to a program
// that breaks their bot policy), or refused loads of several addresses in a
// row, mean the service refuses this program as a whole, and nothing more is
// asked of it while the browser lives.
class RefusalPolicy {
public:
    // Refused loads of this many addresses in a row: the service refuses us.
    static constexpr int kRefusalsInARow = 3;

    explicit RefusalPolicy(int maxRetryAfterSec) : m_maxRetryAfterSec(maxRetryAfterSec) { }

    // A final answer of this status came: anything but a refusal ends a row
    // of refusals.
    void answered(int status);
    // An error answer (400 and above) of status, worded answered (as
    // answers::statusText words it), with its Retry-After value, to an
    // address that the load has (askedOnceMore) or has not asked once more
    // yet: an address is asked once more once a load at most. True when it
    // is to be asked once more after *waitSec seconds; false when the load
    // fails, and then what the failure's reason should say besides is
    // appended to *details.
    bool retryAfterError(int status, const QString &answered, const QByteArray &retryAfter,
                         const QDateTime &now, bool askedOnceMore, qint64 *waitSec,
                         QStringList *details);
    // Non-empty once the service refuses this program (see
    // Browser::serviceRefusal).
    QString serviceRefusal() const { return m_serviceRefusal; }

private:
    int m_maxRetryAfterSec;
    int m_refusedInARow = 0; // addresses whose loads ended refused, since the last other answer
    QString m_serviceRefusal;
};

} // namespace tobrin
