#pragma once

#include "html/pagedocument.h"
#include "match/pagetest.h"
#include "web/load.h"
#include "web/pagecache.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace tobrin {

// One redirect of a chain that led to a page.
struct RedirectHop {
    QUrl url;
    int status = 0;
    QByteArray location;
};

// What the page work hands back: a document (with its notice, when the page
// is an adult-content notice) and the check's verdict on it, or a redirect
// kept in the cache (redirectStatus not 0) for the browser to follow.
struct PageOutcome {
    PageDocument document;
    // The check's, for a document that loaded and is no notice; none when
    // there was no check, or the job was abandoned first.
    std::optional<PageVerdict> verdict;
    bool behindNotice = false; // kept as reached by confirming a notice
    QDateTime kept;            // when the cache kept it (see CachedResponse::kept)
    int redirectStatus = 0;
    QByteArray location;
};

// What a page costs once its bytes are in: reading it from the cache or
// keeping it there, decoding and parsing it into its document. A browser
// shares one object of this with the worker jobs it starts, which may still
// be at work after the browser is gone; everything here but the constructor
// may run on any thread. The cache's work goes through this object's lock one
// job at a time, so a redirect chain and its page are kept as one step and a
// read never sees half of one.
class PageWork {
public:
    // cacheDir empty: the XDG cache folder's "tobrin/pages"; past maxCacheBytes
    // the cache lets go of the pages used longest ago.
    explicit PageWork(const QString &cacheDir, qint64 maxCacheBytes = PageCache::kDefaultMaxBytes);

    // The page kept for url, as an offline load gives it: its document, or
    // the redirect kept for it; a failed document when none is kept or the
    // one kept may not be loaded. Ends early, with an empty document, once
    // abandoned. parts: what the document is built with.
    PageOutcome loadCached(const QUrl &url, qint64 maxBytes, PageDocument::Parts parts,
                           const PageCheck &check, const std::atomic<bool> &abandoned);
    // The document of a page that came from the network to url (after hops),
    // kept in the cache first, with the hops, when keep. The document is left
    // empty once abandoned.
    // behindNotice: the page came once a notice in its place was confirmed.
    PageOutcome storeAndBuild(const QUrl &url, const QList<RedirectHop> &hops, bool keep,
                              bool behindNotice, int status, const QByteArray &contentType,
                              const QByteArray &body, PageDocument::Parts parts,
                              const PageCheck &check, const std::atomic<bool> &abandoned);
    // The document of the page kept for url (with the parts asked for), and
    // the check's verdict on it, following the redirects kept on the way as a
    // load would (at most maxRedirects, to one of redirectHosts when there
    // are any); nothing when the chain does not end in a page the cache keeps
    // and that loads (or ends in an adult-content notice), so that the
    // caller loads it as usual and meets whatever stands in the way itself.
    std::optional<PageOutcome> reusable(const QUrl &url, qint64 maxBytes, int maxRedirects,
                                        const QList<QUrl> &redirectHosts, PageDocument::Parts parts,
                                        const PageCheck &check, const std::atomic<bool> &abandoned);
    // The whole page of status 200 kept for url, when there is one no larger
    // than maxBytes.
    std::optional<CachedResponse> keptPage(const QUrl &url, qint64 maxBytes);

private:
    // The document, unless abandoned, and the check's verdict on it.
    static void build(PageOutcome &outcome, const QByteArray &body, const QByteArray &contentType,
                      const QUrl &url, PageDocument::Parts parts, const PageCheck &check,
                      const std::atomic<bool> &abandoned);

    std::mutex m_lock;
    PageCache m_cache;
};

} // namespace tobrin
