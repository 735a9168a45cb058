#include "search/searcharguments.h"

#include "search/monthnumber.h"
#include "search/yearrange.h"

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

QString nickRule()
{
    return QStringLiteral("must be a user name: 1 to %1 letters, digits, \"_\" or \"-\".")
        .arg(kMaxNickLength);
}

// ordered: a range's first year must not come after its last (the
// terminal's rule; the window searches no month for one).
QString yearRule(int thisYear, bool ordered)
{
    return QStringLiteral("must be four digits, a year from %1 to %2, a range FIRST-LAST of two "
                          "such years%3, or all.")
        .arg(kFirstYear)
        .arg(thisYear)
        .arg(ordered ? QStringLiteral(", the first not after the last") : QString());
}

// What is taken is what the run reads: "3", "03", " 3 ", and a fraction
// rounded ("2.5" is 2).
const QString kMonthRule = QStringLiteral("must be a month number, 1 to 12.");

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
        *error = QStringLiteral("NICK: %1 ").arg(quoted(nick)) + nickRule();
        return false;
    }
    const bool wholeJournal = YearRange::isWholeJournal(year);
    const std::optional<YearSpan> years = yearSpan(year, thisYear);
    if (!years && !wholeJournal) {
        *error = QStringLiteral("YEAR: %1 ").arg(quoted(year)) + yearRule(thisYear, true);
        return false;
    }
    const std::optional<int> first = calendarMonth(fromMonth);
    const std::optional<int> last = calendarMonth(toMonth);
    for (const auto &[name, text, month] :
         {std::tuple{"FROM_MONTH", fromMonth, first}, std::tuple{"TO_MONTH", toMonth, last}}) {
        if (!month) {
            *error = QStringLiteral("%1: %2 ").arg(QLatin1String(name), quoted(text)) + kMonthRule;
            return false;
        }
    }
    if (years && years->first == years->last && *first > *last) {
        *error = QStringLiteral("FROM_MONTH: %1 must not come after TO_MONTH %2.")
                     .arg(quoted(fromMonth), quoted(toMonth));
        return false;
    }
    return true;
}

bool checkWindowBoxes(const SearchRequest &request, int thisYear, QString *error)
{
    if (!isNick(request.nick)) {
        *error = QStringLiteral("Username: %1 ").arg(quoted(request.nick)) + nickRule();
        return false;
    }
    const QString &year = request.year;
    const qsizetype dash = year.indexOf(QLatin1Char('-'));
    const bool yearTaken = YearRange::isWholeJournal(year)
        || (dash < 0 ? oneYear(year, thisYear).has_value()
                     : oneYear(QStringView(year).left(dash), thisYear)
                    && oneYear(QStringView(year).mid(dash + 1), thisYear));
    if (!yearTaken) {
        *error = QStringLiteral("Year: %1 ").arg(quoted(year)) + yearRule(thisYear, false);
        return false;
    }
    for (const auto &[name, text] :
         {std::pair{"first", request.fromMonth}, std::pair{"last", request.toMonth}}) {
        const std::optional<int> month = monthNumber(text);
        if (month && (*month < 1 || *month > 12)) {
            *error = QStringLiteral("Months (%1): %2 ").arg(QLatin1String(name), quoted(text))
                + kMonthRule;
            return false;
        }
    }
    return true;
}

} // namespace tobrin
