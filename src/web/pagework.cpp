#include "web/pagework.h"

#include "web/answerrules.h"
#include "web/samehost.h"

#include <QDeadlineTimer>
#include <QHash>

#include <algorithm>

namespace tobrin {

PageWork::PageWork(const QString &cacheDir, qint64 maxCacheBytes) : m_cache(cacheDir, maxCacheBytes)
{
}

void PageWork::build(PageOutcome &outcome, const QByteArray &body, const QByteArray &contentType,
                     const QUrl &url, PageDocument::Parts parts, const PageCheck &check,
                     const std::atomic<bool> &abandoned)
{
    if (abandoned)
        return;
    outcome.document = PageDocument::fromBytes(body, contentType, url, parts);
    // A notice is not the page asked for: the load answers it, or says it,
    // and the page behind it is tested when it comes.
    if (!check.test || abandoned || !outcome.document.loaded()
        || outcome.document.notice.kind != AdultNotice::Kind::None)
        return;
    // The stop question is the job's own: a load given up (a new page, a
    // stop, the browser gone) ends its test within the matcher's next look.
    const MatchLimits limits{QDeadlineTimer(check.budgetMs),
                             [&abandoned] { return abandoned.load(); }};
    outcome.verdict = check.test->test(outcome.document.body.innerText, limits);
}

PageOutcome PageWork::loadCached(const QUrl &url, qint64 maxBytes, PageDocument::Parts parts,
                                 const PageCheck &check, const std::atomic<bool> &abandoned)
{
    PageOutcome outcome;
    std::optional<CachedResponse> cached;
    QString skipped;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (abandoned)
            return outcome;
        cached = m_cache.lookup(url, maxBytes, &skipped);
    }
    if (cached)
        outcome.kept = cached->kept;
    if (!cached) {
        outcome.document = PageDocument::failed(
            skipped.isEmpty() ? QStringLiteral("not in the offline cache")
                              : QStringLiteral("not in the offline cache (%1)").arg(skipped));
    } else if (answers::isRedirectStatus(cached->status) && !cached->location.isEmpty()) {
        outcome.redirectStatus = cached->status;
        outcome.location = cached->location;
    } else if (cached->body.size() > maxBytes) {
        outcome.document = PageDocument::failed(answers::pageTooLarge(maxBytes));
    } else if (QString refused; !answers::typeAllowed(
                   cached->contentType, cached->body.left(answers::kSniffBytes), true, &refused)) {
        outcome.document = PageDocument::failed(refused);
    } else {
        build(outcome, cached->body, cached->contentType, url, parts, check, abandoned);
        outcome.behindNotice = cached->behindNotice;
    }
    return outcome;
}

PageOutcome PageWork::storeAndBuild(const QUrl &url, const QList<RedirectHop> &hops, bool keep,
                                    bool behindNotice, int status, const QByteArray &contentType,
                                    const QByteArray &body, PageDocument::Parts parts,
                                    const PageCheck &check, const std::atomic<bool> &abandoned)
{
    PageOutcome outcome;
    if (keep) {
        const std::lock_guard<std::mutex> lock(m_lock);
        for (const RedirectHop &hop : hops)
            m_cache.store(hop.url, {hop.status, {}, hop.location, {}});
        m_cache.store(url, {status, contentType, {}, body, behindNotice});
    }
    build(outcome, body, contentType, url, parts, check, abandoned);
    return outcome;
}

std::optional<PageOutcome> PageWork::reusable(const QUrl &url, qint64 maxBytes, int maxRedirects,
                                              const QList<QUrl> &redirectHosts,
                                              PageDocument::Parts parts, const PageCheck &check,
                                              const std::atomic<bool> &abandoned)
{
    // The same steps as the browser's chain: each hop resolved against the
    // address before it and held to the same rules, so the document is the
    // one a load would have built (its address the chain's end).
    QUrl at = url;
    QHash<QUrl, int> seen;
    QDateTime kept; // the chain's first entry's: a chain is kept in one step
    for (qsizetype hops = 0;; ++hops) {
        if (abandoned)
            return std::nullopt;
        seen[at.adjusted(QUrl::RemoveFragment)] += 1;
        PageOutcome outcome = loadCached(at, maxBytes, parts, check, abandoned);
        if (hops == 0)
            kept = outcome.kept;
        if (outcome.redirectStatus == 0) {
            // An adult-content notice is the load's to answer (or to say).
            if (abandoned || !outcome.document.loaded()
                || outcome.document.notice.kind != AdultNotice::Kind::None || outcome.behindNotice)
                return std::nullopt;
            outcome.kept = kept;
            return outcome;
        }
        const QUrl target = at.resolved(QUrl::fromEncoded(outcome.location));
        // A hop a load would not follow is left to the load, which says so.
        if (!redirectHosts.isEmpty()
            && std::none_of(redirectHosts.cbegin(), redirectHosts.cend(),
                            [&](const QUrl &host) { return sameHost(host, target); }))
            return std::nullopt;
        if (QString refused; !answers::redirectAllowed(
                target, outcome.location, seen.value(target.adjusted(QUrl::RemoveFragment)),
                hops + 1, maxRedirects, &refused))
            return std::nullopt;
        at = target;
    }
}

std::optional<CachedResponse> PageWork::keptPage(const QUrl &url, qint64 maxBytes)
{
    std::optional<CachedResponse> cached;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        cached = m_cache.lookup(url, maxBytes);
    }
    // The size check also keeps out a body that lookup cut at maxBytes + 1, so a partial page is
    // not returned.
    if (cached && cached->status == 200 && cached->body.size() <= maxBytes)
        return cached;
    return std::nullopt;
}

} // namespace tobrin
