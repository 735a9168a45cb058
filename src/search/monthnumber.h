#pragma once

#include <QString>

#include <optional>

namespace tobrin {

// The month number of a month text as typed: a whole number from -32768 to
// 32767, with or without surrounding white space and an optional sign. A
// fractional text ("2.5", with "." as the decimal point) is rounded half to
// even, as the conversion that the month boxes were always read with did
// ("2.5" -> 2, "3.5" -> 4). Anything else (empty, letters, exponents, out of
// range after rounding) gives no number.
std::optional<int> monthNumber(const QString &text);

} // namespace tobrin
