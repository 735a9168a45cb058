#include "search/monthnumber.h"

namespace tobrin {

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

std::optional<int> monthNumber(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }

    // The whole part, kept small: anything past 32768 is out of range anyway,
    // so the digits are only counted on once the value has gone past it.
    qint64 whole = 0;
    qsizetype wholeDigits = 0;
    for (; i < t.size() && isAsciiDigit(t[i]); ++i, ++wholeDigits)
        whole = std::min<qint64>(whole * 10 + (t[i].unicode() - '0'), 1000000);

    // The fraction decides the rounding only through its first digit and
    // whether anything non-zero follows, which is exact at any length.
    int firstFractionDigit = 0;
    bool restNonZero = false;
    qsizetype fractionDigits = 0;
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ++i;
        for (; i < t.size() && isAsciiDigit(t[i]); ++i, ++fractionDigits) {
            const int d = t[i].unicode() - '0';
            if (fractionDigits == 0)
                firstFractionDigit = d;
            else if (d != 0)
                restNonZero = true;
        }
    }
    if (i != t.size() || wholeDigits + fractionDigits == 0)
        return std::nullopt;

    // Half to even on the magnitude; the sign does not change which way a
    // tie goes, since even stays even when negated.
    const bool aboveHalf = firstFractionDigit > 5 || (firstFractionDigit == 5 && restNonZero);
    const bool exactlyHalf = firstFractionDigit == 5 && !restNonZero;
    if (aboveHalf || (exactlyHalf && whole % 2 == 1))
        ++whole;

    const qint64 value = negative ? -whole : whole;
    if (value < -32768 || value > 32767)
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace tobrin
