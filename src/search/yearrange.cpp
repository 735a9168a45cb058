#include "search/yearrange.h"

#include <QRegularExpression>
#include <QStringList>

namespace tobrin {

std::optional<YearRange> YearRange::parse(const QString &text)
{
    static const QRegularExpression range(QStringLiteral("^([0-9]{4})-([0-9]{4})$"));
    const QRegularExpressionMatch m = range.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern admits just four digits each, so toInt cannot fail; a reversed range still
    // parses and leaves the callers' year loops empty.
    return YearRange{m.captured(1).toInt(), m.captured(2).toInt()};
}

bool YearRange::isWholeJournal(const QString &text)
{
    return text == QLatin1String("all");
}

QList<MonthPage> monthPages(const QString &yearText, int fromMonth, int toMonth)
{
    if (const std::optional<YearRange> range = YearRange::parse(yearText))
        return monthPages(*range, fromMonth, toMonth);
    QList<MonthPage> pages;
    for (int month = fromMonth; month <= toMonth; ++month)
        pages.append({yearText, month});
    return pages;
}

QList<MonthPage> monthPages(const YearRange &years, int fromMonth, int toMonth)
{
    QList<MonthPage> pages;
    for (int year = years.first; year <= years.last; ++year) {
        const int first = year == years.first ? fromMonth : 1;
        const int last = year == years.last ? toMonth : 12;
        for (int month = first; month <= last; ++month)
            pages.append({QString::number(year), month});
    }
    return pages;
}

QStringList calendarYears(const QString &yearText)
{
    const std::optional<YearRange> range = YearRange::parse(yearText);
    return range ? calendarYears(*range) : QStringList{yearText};
}

QStringList calendarYears(const YearRange &years)
{
    QStringList texts;
    for (int year = years.first; year <= years.last; ++year)
        texts.append(QString::number(year));
    return texts;
}

} // namespace tobrin
