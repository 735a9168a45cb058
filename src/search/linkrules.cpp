#include "search/linkrules.h"

namespace tobrin::links {

int IsCalendarLink(const QString &strLink, const QString &strYear)
{
    // Every month page and day page of the searched year sits under
    // "/<year>/<MM>/", whatever the run's month range is.
    for (int month = 1; month <= 12; ++month) {
        const QString piece
            = QLatin1Char('/') + strYear + QLatin1Char('/') + monthText(month) + QLatin1Char('/');
        if (strLink.contains(piece, Qt::CaseInsensitive))
            return 1;
    }
    return 0;
}

int SkipLink(const QString &strLink)
{
    if (strLink.contains(QLatin1String(".bml"), Qt::CaseInsensitive))
        return 1;
    if (strLink.endsWith(QLatin1Char('/')))
        return 1;
    if (strLink.contains(QLatin1String("/friends"), Qt::CaseInsensitive))
        return 1;
    return 0;
}

QString monthText(int month)
{
    QString t = QString::number(month);
    return t.size() < 2 ? QStringLiteral("0") + t : t;
}

} // namespace tobrin::links
