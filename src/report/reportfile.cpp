#include "report/reportfile.h"

namespace tobrin::report {
QString reportFileName(const QString &, const QString &, const QString &, const QString &) { return {}; }
QString WriteString(const QString &, const QString &, int) { return QStringLiteral("not built yet"); }
ReportLocation locateReport(const QString &) { return {}; }
QString openReport(const QString &) { return QStringLiteral("not built yet"); }
} // namespace tobrin::report
