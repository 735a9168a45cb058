#pragma once

#include <QString>

// Which links of a calendar page a run never visits.
namespace tobrin::links {

// 1 when strLink contains "/<year>/<MM>/" for some month 01..12, ignoring case.
int IsCalendarLink(const QString &strLink, const QString &strYear);
// 1 when strLink contains ".bml" or "/friends" (ignoring case) or ends in "/".
int SkipLink(const QString &strLink);

// "1" -> "01", "12" -> "12", "-1" -> "-1": the month number with a "0" in
// front when it has fewer than two characters.
QString monthText(int month);

} // namespace tobrin::links
