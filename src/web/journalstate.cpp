#include "web/journalstate.h"

#include <QStringList>

namespace tobrin {

namespace {

// The titles and sentences of each state's page, in the services' English.
// The title alone is enough where it is the state's own ("Purged Account");
// a sentence where the title is shared ("Deleted" heads the purged page too).
struct StatePage {
    int status;
    JournalState state;
    QStringList titles;
    QStringList sentences;
};

const QList<StatePage> &statePages()
{
    static const QList<StatePage> pages{
        {404,
         JournalState::Deleted,
         {QStringLiteral("Deleted Account"), QStringLiteral("Deleted Community"),
          QStringLiteral("Journal Deleted")},
         {QStringLiteral("This journal has been deleted"),
          QStringLiteral("This community has been deleted"),
          QStringLiteral("You have deleted your account"),
          QStringLiteral("You have deleted your community")}},
        {403,
         JournalState::Suspended,
         {QStringLiteral("Suspended Account"), QStringLiteral("Journal Suspended")},
         {QStringLiteral("This journal has been either temporarily or permanently suspended"),
          QStringLiteral("This journal has been suspended")}},
        {410,
         JournalState::Purged,
         {QStringLiteral("Purged Account"), QStringLiteral("Journal Purged")},
         {QStringLiteral("This journal has been deleted and purged")}},
    };
    return pages;
}

} // namespace

JournalState journalStateOf(int status, const QString &title, const QString &text)
{
    // The services write two spaces after a full stop, and a page's text
    // may break a sentence over lines.
    const QString cleanTitle = title.simplified();
    const QString cleanText = text.simplified();
    for (const StatePage &page : statePages()) {
        if (page.status != status)
            continue;
        for (const QString &t : page.titles) {
            if (cleanTitle.compare(t, Qt::CaseInsensitive) == 0)
                return page.state;
        }
        for (const QString &s : page.sentences) {
            if (cleanText.contains(s, Qt::CaseInsensitive))
                return page.state;
        }
    }
    return JournalState::Present;
}

QString journalStateWord(JournalState state)
{
    switch (state) {
    case JournalState::Deleted:
        return QStringLiteral("deleted");
    case JournalState::Suspended:
        return QStringLiteral("suspended");
    case JournalState::Purged:
        return QStringLiteral("purged");
    case JournalState::Present:
        break;
    }
    return {};
}

} // namespace tobrin
