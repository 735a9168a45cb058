#pragma once

#include <QString>
#include <QStringList>
#include <QStringMatcher>

#include <vector>

// Which links of a calendar page a run never visits.
namespace tobrin::links {

// The calendar-page rules of one run, their pieces built once from the
// calendar years of its range: a link is asked about for every link of
// every month page, twice (once when the posts are read ahead, once when it
// is walked), and building "/<year>/<MM>/" for twelve months of every year
// each time cost a twentieth of an offline run.
class LinkRules {
public:
    LinkRules() = default;
    // calendarYears: the years whose calendar links are skipped, as written
    // in the addresses ("2005"; compared without case).
    explicit LinkRules(const QStringList &calendarYears);

    // Whether link contains "/<year>/<MM>/" for one of the years and a
    // month 01..12, ignoring case.
    bool isCalendarLink(const QString &link) const;
    // Whether the run never visits link: a calendar link, or SkipLink's.
    bool skips(const QString &link) const;

private:
    std::vector<QStringMatcher> m_years; // "/<year>/", case ignored
};

// 1 when strLink contains "/<year>/<MM>/" for some month 01..12, ignoring case.
int IsCalendarLink(const QString &strLink, const QString &strYear);
// 1 when strLink contains ".bml" or "/friends" (ignoring case) or ends in "/".
int SkipLink(const QString &strLink);

// "1" -> "01", "12" -> "12", "-1" -> "-1": the month number with a "0" in
// front when it has fewer than two characters.
QString monthText(int month);

} // namespace tobrin::links
