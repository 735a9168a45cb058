#include "search/linkrules.h"

namespace tobrin::links {
int IsCalendarLink(const QString &, const QString &) { return 0; }
int SkipLink(const QString &) { return 0; }
QString monthText(int month)
{
    QString t = QString::number(month);
    return t.size() < 2 ? QStringLiteral("0") + t : t;
}
} // namespace tobrin::links
