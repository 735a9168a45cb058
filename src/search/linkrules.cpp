#include "search/linkrules.h"

namespace tobrin::links {

namespace {

// "01" to "12" at link[at], followed by "/".
bool monthFollows(const QString &link, qsizetype at)
{
    if (at + 3 > link.size() || link[at + 2] != QLatin1Char('/'))
        return false;
    const char16_t tens = link[at].unicode(), units = link[at + 1].unicode();
    if (tens == u'0')
        return units >= u'1' && units <= u'9';
    return tens == u'1' && units >= u'0' && units <= u'2';
}

} // namespace

LinkRules::LinkRules(const QStringList &calendarYears)
{
    m_years.reserve(size_t(calendarYears.size()));
    for (const QString &year : calendarYears)
        m_years.emplace_back(QLatin1Char('/') + year + QLatin1Char('/'), Qt::CaseInsensitive);
}

bool LinkRules::isCalendarLink(const QString &link) const
{
    // Every month page and day page of a searched year sits under
    // "/<year>/<MM>/", whatever the run's month range is. Each place the
    // year's piece stands is looked at: "/2005/2005/03/" is one too.
    for (const QStringMatcher &year : m_years) {
        const qsizetype length = year.pattern().size();
        for (qsizetype at = year.indexIn(link); at >= 0; at = year.indexIn(link, at + 1)) {
            if (monthFollows(link, at + length))
                return true;
        }
    }
    return false;
}

bool LinkRules::skips(const QString &link) const
{
    return isCalendarLink(link) || SkipLink(link);
}

int IsCalendarLink(const QString &strLink, const QString &strYear)
{
    return LinkRules({strYear}).isCalendarLink(strLink) ? 1 : 0;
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
