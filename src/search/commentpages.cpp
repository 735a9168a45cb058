#include "search/commentpages.h"

#include "web/samehost.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>

namespace tobrin {

namespace {

// A page number as the pages link it: digits only, 1 or more. Anything else
// counts as none.
int pageNumber(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n > 0 ? n : 0;
}

bool isPostPath(const QString &path)
{
    static const QRegularExpression post(QStringLiteral("/[0-9]+\\.html$"));
    return post.match(path).hasMatch();
}

} // namespace

CommentPages::CommentPages(const QUrl &post, const QList<PageLink> &links)
    : m_post(post.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment))
{
    const Seen seen = read(links);
    const bool mayHide = seen.comments > kShownInFull;
    if (seen.dreamwidth) {
        if (seen.expandAll) {
            // The link is there only when the page hides replies.
            m_view = View::ExpandAll;
            m_lastPage = std::max(1, seen.pages);
        } else if (mayHide) {
            m_view = View::Flat;
            m_lastPage = 1; // its page 1 lists the others
        } else if (seen.pages > 1) {
            m_view = View::Threaded;
            m_page = 1; // the post page itself
            m_lastPage = seen.pages;
        }
        return;
    }
    m_page = mayHide ? 0 : 1;
    m_lastPage = std::max(1, seen.pages);
    if (m_page < m_lastPage)
        m_view = View::Expanded;
}

std::optional<QUrl> CommentPages::next()
{
    if (m_view == View::None || m_page >= m_lastPage)
        return std::nullopt;
    if (m_requested >= kMaxPages) {
        m_capped = true;
        return std::nullopt;
    }
    ++m_page;
    ++m_requested;
    return address(m_view, m_page);
}

void CommentPages::loaded(const QList<PageLink> &links)
{
    const Seen seen = read(links);
    switch (m_view) {
    case View::None:
        return;
    case View::Threaded:
        if (seen.comments > kShownInFull) {
            // This page may hide replies, and only the flat view shows
            // them to this reader: read it whole from its first page.
            m_view = View::Flat;
            m_page = 0;
            m_lastPage = 1;
            return;
        }
        m_lastPage = std::max(m_lastPage, seen.pages);
        return;
    case View::Flat:
        m_lastPage = std::max(m_lastPage, seen.flatPages);
        return;
    case View::Expanded:
    case View::ExpandAll:
        m_lastPage = std::max(m_lastPage, seen.pages);
        return;
    }
}

bool CommentPages::isCommentPage(const QUrl &url)
{
    if (!isPostPath(url.path()))
        return false;
    const QUrlQuery query(url);
    return pageNumber(query.queryItemValue(QStringLiteral("page"))) > 0
        || query.queryItemValue(QStringLiteral("view")).contains(QLatin1String("flat"))
        || query.queryItemValue(QStringLiteral("expand")) == QLatin1String("all")
        || query.queryItemValue(QStringLiteral("expand_all")) == QLatin1String("1");
}

CommentPages::Seen CommentPages::read(const QList<PageLink> &links) const
{
    Seen seen;
    QSet<QString> threads;
    for (const PageLink &link : links) {
        const QUrl url(link.href);
        if (!url.isValid() || !sameHost(url, m_post) || url.path() != m_post.path())
            continue;
        const QUrlQuery query(url);
        const QString thread = query.queryItemValue(QStringLiteral("thread"));
        if (!thread.isEmpty())
            threads.insert(thread);
        const QString view = query.queryItemValue(QStringLiteral("view"));
        if (view.contains(QLatin1String("top-only")))
            seen.dreamwidth = true;
        if (query.hasQueryItem(QStringLiteral("expand_all")))
            seen.dreamwidth = seen.expandAll = true;
        const int page = pageNumber(query.queryItemValue(QStringLiteral("page")));
        if (view.contains(QLatin1String("flat")))
            seen.flatPages = std::max(seen.flatPages, page);
        else if (view.isEmpty())
            seen.pages = std::max(seen.pages, page);
    }
    seen.comments = int(threads.size());
    return seen;
}

QUrl CommentPages::address(View view, int page) const
{
    QString query;
    switch (view) {
    case View::Expanded:
        query = QStringLiteral("page=%1&expand=all").arg(page);
        break;
    case View::ExpandAll:
        // As the page's own "Expand All" link writes it.
        query = page == 1 ? QStringLiteral("expand_all=1")
                          : QStringLiteral("expand_all=1&page=%1").arg(page);
        break;
    case View::Threaded:
        query = QStringLiteral("page=%1").arg(page);
        break;
    case View::Flat:
        query = QStringLiteral("view=flat&page=%1").arg(page);
        break;
    case View::None:
        return {};
    }
    QUrl url = m_post;
    url.setQuery(query);
    return url;
}

} // namespace tobrin
