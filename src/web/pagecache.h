#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkDiskCache;

namespace tobrin {

// One response as the cache keeps it: enough to replay a page or a redirect.
struct CachedResponse {
    int status = 0;
    QByteArray contentType; // the Content-Type header as sent; may be empty
    QByteArray location;    // the Location header of a redirect, as sent
    QByteArray body;        // decoded (no content encoding left)
};

// The browser's disk cache. Pages are written here by the browser itself,
// whatever the journal's caching headers say, so that an offline run finds
// every page an online run loaded; and read back directly, so that offline
// nothing touches the network stack.
class PageCache {
public:
    // dir empty: the XDG cache folder's "tobrin/pages".
    explicit PageCache(const QString &dir = QString(), qint64 maxBytes = kDefaultMaxBytes);
    ~PageCache();

    bool usable() const; // false when there is no folder to write to
    QString directory() const;

    bool store(const QUrl &url, const CachedResponse &response);
    // The response kept for url; nothing when none is kept. A body larger
    // than maxBody bytes is read only up to maxBody + 1 bytes, so the caller
    // can tell it is too large without reading it all.
    std::optional<CachedResponse> lookup(const QUrl &url, qint64 maxBody) const;

    static QString defaultDirectory();
    static constexpr qint64 kDefaultMaxBytes = 256LL * 1024 * 1024;

private:
    std::unique_ptr<QNetworkDiskCache> m_cache;
};

} // namespace tobrin
