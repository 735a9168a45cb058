#include "search/systemrunhost.h"

#include "platform/eventwait.h"
#include "platform/settingsstore.h"
#include "report/reportfile.h"
#include "web/embeddedbrowser.h"

#include <algorithm>

namespace tobrin {

void SystemRunHost::wait(int msec)
{
    waitWithEvents(msec);
}

void SystemRunHost::waitFor(int msec, EventWait &pause)
{
    pause.wait(msec);
}

bool SystemRunHost::openReport(const QString &absolutePath, QString *error)
{
    return report::openReport(absolutePath, error);
}

std::unique_ptr<Browser> SystemRunHost::createBrowser(const RunSettings &settings, QString *)
{
    EmbeddedBrowser::Options options;
    if (settings.noDataTimeoutMs > 0) {
        options.inactivityTimeoutMs = settings.noDataTimeoutMs;
        // A pause the user allowed is never cut short by the bound on the
        // whole answer.
        options.answerDeadlineMs = std::max(options.answerDeadlineMs, settings.noDataTimeoutMs);
    }
    options.userAgent = settings.userAgent;
    options.cacheMaxBytes = qint64(settings.cacheMegabytes) * 1024 * 1024;
    // A store opened now, so the browser reads the offline switch as it is
    // at the start of this run. Making it cannot fail.
    return createEmbeddedBrowser(SettingsStore(), options);
}

} // namespace tobrin
