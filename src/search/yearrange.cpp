/*
 * Turns the Year text into the month pages to walk and the years links may lead into, both through
 * one parse, so the two lists agree on what counts as a range.
 */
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

QList<MonthPage> monthPages(const QString &yearText, int fromMonth, int toMonth)
{
    QList<MonthPage> pages;
    const std::optional<YearRange> range = YearRange::parse(yearText);
    if (!range) {
        for (int month = fromMonth; month <= toMonth; ++month)
            pages.append({yearText, month});
        return pages;
    }
    for (int year = range->first; year <= range->last; ++year) {
        // Only the end years are cut: "2004-2006" with months 11 and 2 gives 11 to 12 of 2004, all
        // of 2005, then 1 to 2 of 2006.
        const int first = year == range->first ? fromMonth : 1;
        const int last = year == range->last ? toMonth : 12;
        for (int month = first; month <= last; ++month)
            pages.append({QString::number(year), month});
    }
    return pages;
}

QStringList calendarYears(const QString &yearText)
{
    const std::optional<YearRange> range = YearRange::parse(yearText);
    if (!range)
        return {yearText};
    QStringList years;
    for (int year = range->first; year <= range->last; ++year)
        years.append(QString::number(year));
    return years;
}

} // namespace tobrin
