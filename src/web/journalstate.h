#pragma once

#include <QString>

namespace tobrin {

// Whether an answer is the service's own page for a journal that is gone,
// so that a run ends at once instead of asking for every month. Both
// services answer every page of such a journal the same (`make_journal` of
// LiveJournal's LJ/User.pm and Dreamwidth's LJ/User/Styles.pm): 404 for a
// deleted journal, 403 for a suspended one, 410 for a purged one, with their
// own words (LiveJournal's "error.deleted", "error.suspended" and
// "error.purged" texts; Dreamwidth's views/journal/deleted.tt,
// views/error/suspended.tt and purged.tt). Only the status and the words
// together say it: a 404 of a month that is not there, or a 403 of a
// friends-only page, is no gone journal.
enum class JournalState {
    Present, // anything else: the answer says nothing of the journal
    Deleted,
    Suspended,
    Purged
};

// status: the answer's HTTP status; title: its page title; text: its visible
// text (both as the page document has them).
JournalState journalStateOf(int status, const QString &title, const QString &text);

// The service's word for the state, as its pages name it: "deleted",
// "suspended", "purged"; empty for Present.
QString journalStateWord(JournalState state);

} // namespace tobrin
