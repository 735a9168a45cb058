#include "search/systemrunhost.h"

#include "platform/eventwait.h"
#include "platform/settingsstore.h"
#include "report/reportfile.h"
#include "web/embeddedbrowser.h"

namespace tobrin {

void SystemRunHost::wait(int msec)
{
    waitWithEvents(msec);
}

bool SystemRunHost::openReport(const QString &absolutePath, QString *error)
{
    return report::openReport(absolutePath, error);
}

std::unique_ptr<Browser> SystemRunHost::createBrowser(QString *)
{
    // A store opened now, so the browser reads the offline switch as it is
    // at the start of this run. Making it cannot fail.
    return createEmbeddedBrowser(SettingsStore());
}

} // namespace tobrin
