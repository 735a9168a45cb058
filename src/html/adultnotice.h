#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace tobrin {

// A page the journal service shows in place of a page its owner flagged for
// adults: LiveJournal's notice (a form posted to /misc/adult_concepts.bml or
// adult_explicit.bml, with ret and the submit adult_check) or Dreamwidth's
// (to /journal/adult_concepts or adult_explicit, with lj_form_auth, ret,
// journalid, entryid and adult_check). The services' "blocked" notices, for
// a reader who may not see the page at all, have no form; they are known by
// the titles the services give them ("Adult Content Notice", "Adult Content:
// Restricted to 18+"). The page document's one pass reads what it takes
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
    };
    // What the page at pageUrl is, from those of its forms that have an
    // adult_check submit (in page order) and the text of its first title.
    static AdultNotice fromPage(const QList<PageForm> &checkedForms, const QString &title,
                                const QUrl &pageUrl);
};

} // namespace tobrin
