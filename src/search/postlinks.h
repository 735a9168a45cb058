#pragma once

#include <QSet>
#include <QString>
#include <QUrl>

namespace tobrin::links {

// The rule of a run that visits post pages only: which links of a month page
// are posts of the searched journal, and which of them this run has not
// visited yet. A post is "NNNN.html" straight under the journal's root: on
// the host that served the month page (after its redirects: the journal's
// own host name on the services that give every journal one, or
// "/USER/" on a shared host such as "community.SERVICE" when the month page
// lives under that path), or under "~USER/", "users/USER/" or
// "community/USER/" on the service's host. One post is one number,
// however its links are written (another host form, "?nc=3", "?thread=...",
// "#comments"), so each post is visited once per run.
class PostLinks {
public:
    // serviceAddress: the journal service's address; nick: the searched
    // journal's user name as typed.
    PostLinks(const QString &serviceAddress, const QString &nick);

    // The address to visit for link href of the month page that came from
    // monthPage: the post's address without its query and fragment. Empty
    // when href is no post of the journal, or names a post already visited
    // in this run; otherwise the post counts as visited from now on.
    QString visit(const QString &href, const QUrl &monthPage);

    // "~Shy-Writer " and "shy_writer" are one journal: the services compare
    // user names in lower case, with "-" and "_" the same letter.
    static QString canonicalUser(const QString &name);

private:
    // The post number of url, or empty when url is no post of the journal.
    QString postNumber(const QUrl &url, const QUrl &monthPage) const;

    QUrl m_service;
    QString m_user;       // canonical
    QSet<QString> m_seen; // post numbers visited in this run
};

} // namespace tobrin::links
