#include "search/matchcontext.h"

namespace tobrin::context {
QString getNeighborhood(const QString &, const QString &) { return {}; }
QString getHtmlNghbrhdRgxSel(const QString &, const QString &) { return {}; }
void htmlSafeDecore(QString &) {}
void htmlMarkText(QString &, const QString &) {}
qint64 max(qint64 val1, qint64 val2) { return val1 > val2 ? val1 : val2; }
qint64 min(qint64 val1, qint64 val2) { return val1 < val2 ? val1 : val2; }
} // namespace tobrin::context
