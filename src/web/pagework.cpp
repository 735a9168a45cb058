#include "web/pagework.h"

#include "web/answerrules.h"

namespace tobrin {

PageWork::PageWork(const QString &cacheDir) : m_cache(cacheDir)
{
}

PageOutcome PageWork::loadCached(const QUrl &url, qint64 maxBytes, PageDocument::Parts parts,
                                 const std::atomic<bool> &abandoned)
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
    } else if (!abandoned) {
        outcome.document = PageDocument::fromBytes(cached->body, cached->contentType, url, parts);
        outcome.notice = AdultNotice::read(cached->body, cached->contentType, url);
    }
    return outcome;
}

PageOutcome PageWork::storeAndBuild(const QUrl &url, const QList<RedirectHop> &hops, bool keep,
                                    int status, const QByteArray &contentType,
                                    const QByteArray &body, PageDocument::Parts parts,
                                    const std::atomic<bool> &abandoned)
{
    PageOutcome outcome;
    if (keep) {
        const std::lock_guard<std::mutex> lock(m_lock);
        for (const RedirectHop &hop : hops)
            m_cache.store(hop.url, {hop.status, {}, hop.location, {}});
        m_cache.store(url, {status, contentType, {}, body});
    }
    if (!abandoned) {
        outcome.document = PageDocument::fromBytes(body, contentType, url, parts);
        outcome.notice = AdultNotice::read(body, contentType, url);
    }
    return outcome;
}

std::optional<CachedResponse> PageWork::keptPage(const QUrl &url, qint64 maxBytes)
{
    std::optional<CachedResponse> cached;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        cached = m_cache.lookup(url, maxBytes);
    }
    if (cached && cached->status == 200 && cached->body.size() <= maxBytes)
        return cached;
    return std::nullopt;
}

} // namespace tobrin
