#include "search/journalcalendar.h"

#include "search/postlinks.h"

#include "web/samehost.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace tobrin {

namespace {

QUrl withSlash(const QUrl &base)
{
    QUrl url = base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    return url;
}

// What one link of an archive page names under the journal's address.
struct ArchiveLink {
    int year = 0;
    int month = 0; // 0: the year's page
};

std::optional<ArchiveLink> archiveLink(const QString &href, const QUrl &base)
{
    static const QRegularExpression shape(
        QStringLiteral("^([0-9]{4})/(?:([0-9]{2})/(?:([0-9]{2})/)?)?$"));
    const QUrl url(href);
    if (!url.isValid() || !sameHost(url, base) || url.hasQuery())
        return std::nullopt;
    const QString path = url.path();
    if (!path.startsWith(base.path()))
        return std::nullopt;
    const QRegularExpressionMatch m = shape.match(path.mid(base.path().size()));
    if (!m.hasMatch())
        return std::nullopt;
    ArchiveLink link;
    link.year = m.captured(1).toInt();
    link.month = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    const int day = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
    if (link.year < JournalCalendar::kFirstYear || link.year > JournalCalendar::kLastYear
        || link.month > 12 || (!m.captured(2).isEmpty() && link.month < 1) || day < 1 || day > 31)
        return std::nullopt;
    return link;
}

QList<int> sorted(const QSet<int> &set)
{
    QList<int> list(set.cbegin(), set.cend());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

QUrl JournalCalendar::calendarAddress(const QUrl &journalBase)
{
    QUrl url = withSlash(journalBase);
    url.setPath(url.path() + QLatin1String("calendar"));
    return url;
}

QUrl JournalCalendar::yearAddress(const QUrl &journalBase, int year)
{
    QUrl url = withSlash(journalBase);
    url.setPath(url.path() + QString::number(year) + QLatin1Char('/'));
    return url;
}

QUrl JournalCalendar::journalBaseOf(const QUrl &page)
{
    static const QRegularExpression archive(
        QStringLiteral("(?:calendar/?|[0-9]{4}/(?:[0-9]{2}/)?)$"));
    QUrl url = page.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    QString path = url.path();
    const QRegularExpressionMatch m = archive.match(path);
    if (m.hasMatch() && path.at(m.capturedStart() - 1) == QLatin1Char('/'))
        path.truncate(m.capturedStart());
    else
        path.truncate(path.lastIndexOf(QLatin1Char('/')) + 1);
    url.setPath(path.isEmpty() ? QStringLiteral("/") : path);
    return url;
}

QString JournalCalendar::journalNameOf(const QUrl &page)
{
    static const QRegularExpression named(QStringLiteral("^/(?:~|users/)([A-Za-z0-9_-]+)(?:/|$)"));
    const QRegularExpressionMatch m = named.match(page.path());
    if (!m.hasMatch())
        return {};
    return links::PostLinks::canonicalUser(m.captured(1));
}

std::optional<QList<int>> JournalCalendar::years(const QUrl &calendarPage,
                                                 const QList<PageLink> &links)
{
    const QUrl base = journalBaseOf(calendarPage);
    QSet<int> years;
    for (const PageLink &link : links) {
        if (const std::optional<ArchiveLink> a = archiveLink(link.href, base))
            years.insert(a->year); // a year's link, or a month of the year shown
    }
    if (years.isEmpty())
        return std::nullopt;
    return sorted(years);
}

std::optional<QList<int>> JournalCalendar::months(const QUrl &yearPage, int year,
                                                  const QList<PageLink> &links)
{
    const QUrl base = journalBaseOf(yearPage);
    QSet<int> months;
    bool otherYears = false;
    for (const PageLink &link : links) {
        const std::optional<ArchiveLink> a = archiveLink(link.href, base);
        if (!a)
            continue;
        if (a->month == 0) {
            if (a->year == year)
                return std::nullopt; // the page shows another year
            otherYears = true;
        } else if (a->year != year) {
            return std::nullopt; // months of another year: not this year's page
        } else {
            months.insert(a->month);
        }
    }
    if (months.isEmpty() && !otherYears)
        return std::nullopt;
    return sorted(months);
}

} // namespace tobrin
