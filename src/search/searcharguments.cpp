#include "searcharguments.h"

#include "search/monthnumber.h"

#include <tuple>

namespace tobrin {

namespace {

constexpr int kFirstYear = 1999;
// The services' own limit on a user name's length.
constexpr int kMaxNickLength = 30;

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool allDigits(QStringView text)
{
    for (const QChar c : text)
        if (!isAsciiDigit(c))
            return false;
    return true;
}

// One year: exactly four digits, from kFirstYear to thisYear.
std::optional<int> oneYear(QStringView text, int thisYear)
{
    if (text.size() != 4 || !allDigits(text))
        return std::nullopt;
    const int year = text.toInt();
    if (year < kFirstYear || year > thisYear)
        return std::nullopt;
    return year;
}

// A month of the calendar, 1 to 12, read as the run reads the month boxes
// ("3", "03", " 3 ", "2.5" rounded half to even), so that the terminal
// refuses only what would load a page no journal has.
std::optional<int> calendarMonth(const QString &text)
{
    const std::optional<int> month = monthNumber(text);
    if (!month || *month < 1 || *month > 12)
        return std::nullopt;
    return month;
}

// Letters, digits, "_" and "-": what a journal's address can carry of it.
bool isNick(const QString &text)
{
    if (text.isEmpty() || text.size() > kMaxNickLength)
        return false;
    for (const QChar c : text) {
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!letter && !isAsciiDigit(c) && c != QLatin1Char('_') && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

std::optional<YearSpan> yearSpan(const QString &text, int thisYear)
{
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (dash >= 0) {
        const std::optional<int> first = oneYear(QStringView(text).left(dash), thisYear);
        const std::optional<int> last = oneYear(QStringView(text).mid(dash + 1), thisYear);
        if (!first || !last || *first > *last)
            return std::nullopt;
        return YearSpan{*first, *last};
    }
    const std::optional<int> year = oneYear(text, thisYear);
    if (!year)
        return std::nullopt;
    return YearSpan{*year, *year};
}

bool checkSearchArguments(const QStringList &arguments, int thisYear, QString *error)
{
    const QString &nick = arguments.at(0);
    const QString &year = arguments.at(1);
    const QString &fromMonth = arguments.at(2);
    const QString &toMonth = arguments.at(3);
    if (!isNick(nick)) {
        *error = QStringLiteral("NICK: %1 must be a user name: 1 to %2 letters, digits, \"_\" "
                                "or \"-\".")
                     .arg(quoted(nick))
                     .arg(kMaxNickLength);
        return false;
    }
    const std::optional<YearSpan> years = yearSpan(year, thisYear);
    if (!years) {
        *error = QStringLiteral("YEAR: %1 must be four digits, a year from %2 to %3, or a range "
                                "FIRST-LAST of two such years, the first not after the last.")
                     .arg(quoted(year))
                     .arg(kFirstYear)
                     .arg(thisYear);
        return false;
    }
    const std::optional<int> first = calendarMonth(fromMonth);
    const std::optional<int> last = calendarMonth(toMonth);
    for (const auto &[name, text, month] :
         {std::tuple{"FROM_MONTH", fromMonth, first}, std::tuple{"TO_MONTH", toMonth, last}}) {
        if (!month) {
            *error = QStringLiteral("%1: %2 must be a month, a whole number from 1 to 12.")
                         .arg(QLatin1String(name), quoted(text));
            return false;
        }
    }
    if (years->first == years->last && *first > *last) {
        *error = QStringLiteral("FROM_MONTH: %1 must not come after TO_MONTH %2.")
                     .arg(quoted(fromMonth), quoted(toMonth));
        return false;
    }
    return true;
}

} // namespace tobrin
