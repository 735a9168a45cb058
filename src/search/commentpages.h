#pragma once

#include "html/pagedocument.h"

#include <QList>
#include <QUrl>

#include <optional>

namespace tobrin {

// Which further pages of one post a run reads so that every comment the
// reader may see is read once, with few requests. Both services show 25
// top-level comments a page once a post has 50 or more, and show a reply in
// full only while fewer than 25 comments of the page are loaded; later
// replies are a subject linked to "?thread=ID". So a page that shows 25
// comments or fewer hides nothing, and one that shows more may.
//
// - LiveJournal's entry page takes "expand=all" from anyone (unless the
//   site turned it off) and then loads every reply of the page in full:
//   "?page=N&expand=all" for each page, the post page's own only when it
//   may hide replies. At most as many requests as the threaded pages.
// - Dreamwidth expands a page only for a reader (or a journal) with the
//   paid "thread_expand_all" capability, and then offers the page an
//   "expand_all=1" link: with it, "?expand_all=1&page=N" as above. Without
//   it the flat view ("?view=flat&page=N") is the only view of every
//   comment, and holds more pages than the threaded one (25 comments a
//   page, not 25 threads); so the threaded pages are read while each shows
//   25 comments or fewer, and the first that may hide replies turns the
//   walk to the flat view, whose page 1 lists the rest. Fewer than twice the
//   flat view's page count in all.
// Which service a post page is comes from its links: Dreamwidth's comment
// navigation always links the "view=top-only" view, which LiveJournal has
// not. Only addresses of the same post (host and path) are taken, page
// numbers are those the pages link, and a walk reads at most kMaxPages
// pages, whatever a page claims.
class CommentPages {
public:
    // Comment pages read for one post at most: 200 pages of 25 threads are
    // 5,000 threads, more than any real post has.
    static constexpr int kMaxPages = 200;
    // Replies are shown in full while fewer than this many comments of a page
    // are loaded (TALK_PAGE_SIZE of both services' comment loader).
    static constexpr int kShownInFull = 25;

    enum class View {
        None,      // nothing more to read: every comment is on the post page
        Expanded,  // LiveJournal: "?page=N&expand=all"
        ExpandAll, // Dreamwidth, with the expand-all capability: "?expand_all=1&page=N"
        Threaded,  // Dreamwidth: "?page=N", while no page may hide replies
        Flat       // Dreamwidth: "?view=flat&page=N"
    };

    // post: the post page's address as loaded (its query and fragment are
    // left off); links: that page's links in document order.
    CommentPages(const QUrl &post, const QList<PageLink> &links);

    // The next comment page to load, or nothing when the walk is done (or
    // has read kMaxPages). Each address is given once; after loading it, give
    // its links to loaded() before asking again.
    std::optional<QUrl> next();
    // The links of the page next() gave (none when it did not load).
    void loaded(const QList<PageLink> &links);

    View view() const { return m_view; }
    int requested() const { return m_requested; }
    // Whether the walk stopped at kMaxPages with pages still listed.
    bool capped() const { return m_capped; }

    // Whether url is a page of a post's comments that this walk reads (a
    // post's address with "page=", "view=flat", "expand=all" or
    // "expand_all=1" in its query), so that a walk can tell it from the post.
    static bool isCommentPage(const QUrl &url);

private:
    struct Seen {
        int comments = 0;  // distinct "thread=" ids: the comments the page shows
        int pages = 0;     // the highest threaded page it links
        int flatPages = 0; // the highest flat-view page it links
        bool dreamwidth = false;
        bool expandAll = false;
    };
    Seen read(const QList<PageLink> &links) const;
    QUrl address(View view, int page) const;

    QUrl m_post;
    View m_view = View::None;
    int m_page = 0;     // the page of m_view last given by next()
    int m_lastPage = 0; // the highest page of m_view known
    int m_requested = 0;
    bool m_capped = false;
};

} // namespace tobrin
