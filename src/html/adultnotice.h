#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tobrin {

// A page the journal service shows in place of a page its owner flagged for
// adults: LiveJournal's notice (a form posted to /misc/adult_concepts.bml or
// adult_explicit.bml, with ret and the submit adult_check) or Dreamwidth's
// (to /journal/adult_concepts or adult_explicit, with lj_form_auth, ret,
// journalid, entryid and adult_check). The services' "blocked" notices, for
// a reader who may not see the page at all, have no form.
//
// What only the service's notice page is: a page of the service's own, not
// of a journal, whose content is the notice: a top heading (h1) in the
// service's own words, the notice's title ("Adult Content Notice" at
// LiveJournal, htdocs/misc/adult_*.bml; "Discretion Advised", "Discretion
// Advised: 18+ Content" or "Adult Content: Restricted to 18+" at Dreamwidth,
// views/journal/adult_content.tt), and beside it the form, both outside any
// entry or comment. A post that quotes a notice's form or heading holds them
// inside its entry, and a post's title is the journal's to choose: neither
// makes a notice. The page document's one pass reads what it takes
// (PageDocument::notice).
struct AdultNotice {
    enum class Kind {
        None,    // not a notice: the page itself
        Form,    // a notice the reader may confirm with its form
        Blocked, // a notice without a form: nothing to confirm
    };
    Kind kind = Kind::None;
    QUrl action; // the form's action, resolved against the page's address
    // What the form sends, in page order: every hidden field, then the
    // adult_check submit's name and value, values as the page gives them.
    QList<QPair<QString, QString>> fields;

    // The fields as a form body, application/x-www-form-urlencoded.
    QByteArray formBody() const;

    // One form of a page as the pass reads it: its action as written, its
    // hidden fields and its adult_check submit (the first), if it has one.
    struct PageForm {
        QString action;
        QList<QPair<QString, QString>> hidden;
        bool hasCheck = false;
        QPair<QString, QString> check;
        bool inEntry = false; // inside an entry or a comment of a journal's page
    };
    // What the page at pageUrl is, from those of its forms that have an
    // adult_check submit (in page order) and the text of its first
    // kMaxHeadings top headings outside any entry (white space collapsed).
    static AdultNotice fromPage(const QList<PageForm> &checkedForms, const QStringList &headings,
                                const QUrl &pageUrl);
    // Whether an element with this class or id marks an entry or a comment
    // of a journal's page, as the services' journal styles mark them
    // ("entry", "entry-content", "entry_text", "comment", LiveJournal's
    // "b-singlepost-body").
    static bool marksEntry(const char *classOrId);
    static constexpr int kMaxHeadings = 8;
    static constexpr qsizetype kMaxHeadingBytes = 256;
};

} // namespace tobrin
