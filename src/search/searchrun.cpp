#include "search/searchrun.h"

#include "search/progresslog.h"
#include "search/runhost.h"

namespace tobrin {

SearchRun::SearchRun(RunHost &host, ProgressLog &log, RunSettings settings)
    : m_host(host), m_log(log), m_settings(std::move(settings))
{
}

RunEnd SearchRun::Scan(const QString &n, const QString &y, const QString &f, const QString &t,
                       const QString &s)
{
    return run(Mode::Plain, n, y, f, t, s);
}

RunEnd SearchRun::RegScan(const QString &n, const QString &y, const QString &f, const QString &t,
                          const QString &s)
{
    return run(Mode::Pattern, n, y, f, t, s);
}

RunEnd SearchRun::run(Mode, const QString &, const QString &, const QString &, const QString &,
                      const QString &)
{
    m_lastError = QStringLiteral("not built yet");
    return RunEnd::Failed;
}

} // namespace tobrin
