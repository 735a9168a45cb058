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
// Restricted to 18+").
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

    // What the page at pageUrl is. Quick for any page that has neither an
    // adult_check nor a notice's title in its bytes.
    static AdultNotice read(const QByteArray &bytes, const QByteArray &contentType,
                            const QUrl &pageUrl);
};

} // namespace tobrin
