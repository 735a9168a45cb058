#include "web/pagecache.h"

#include <QDateTime>
#include <QDir>
#include <QIODevice>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QStandardPaths>

namespace tobrin {

namespace {

// The disk cache keys on the address without its fragment; so do we, and
// say so in one place.
QUrl cacheKey(QUrl url)
{
    url.setFragment(QString());
    return url;
}

} // namespace

PageCache::PageCache(const QString &dir, qint64 maxBytes)
    : m_cache(std::make_unique<QNetworkDiskCache>())
{
    const QString folder = dir.isEmpty() ? defaultDirectory() : dir;
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        m_cache->setCacheDirectory(folder);
        m_cache->setMaximumCacheSize(maxBytes);
    }
}

PageCache::~PageCache() = default;

bool PageCache::usable() const
{
    return !m_cache->cacheDirectory().isEmpty();
}

QString PageCache::directory() const
{
    return m_cache->cacheDirectory();
}

QString PageCache::defaultDirectory()
{
    // The generic cache folder ($XDG_CACHE_HOME, ~/.cache) rather than the
    // per-application one, which would follow the name of whichever program
    // runs the browser: the window and the terminal tool share one cache.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/tobrin/pages");
}

bool PageCache::store(const QUrl &url, const CachedResponse &response)
{
    if (!usable())
        return false;
    const QUrl key = cacheKey(url);
    QNetworkCacheMetaData meta;
    meta.setUrl(key);
    QNetworkCacheMetaData::RawHeaderList headers;
    if (!response.contentType.isEmpty())
        headers.append({"Content-Type", response.contentType});
    if (!response.location.isEmpty())
        headers.append({"Location", response.location});
    headers.append({"Content-Length", QByteArray::number(response.body.size())});
    meta.setRawHeaders(headers);
    QNetworkCacheMetaData::AttributesMap attributes;
    attributes.insert(QNetworkRequest::HttpStatusCodeAttribute, response.status);
    meta.setAttributes(attributes);
    // Kept whatever the server said about caching: offline must find it.
    meta.setSaveToDisk(true);
    meta.setLastModified(QDateTime::currentDateTimeUtc());
    meta.setExpirationDate(QDateTime::currentDateTimeUtc().addYears(100));

    QIODevice *device = m_cache->prepare(meta);
    if (!device)
        return false;
    if (device->write(response.body) != response.body.size()) {
        m_cache->remove(key); // also disposes of the prepared device
        return false;
    }
    m_cache->insert(device);
    return true;
}

std::optional<CachedResponse> PageCache::lookup(const QUrl &url, qint64 maxBody) const
{
    if (!usable())
        return std::nullopt;
    const QUrl key = cacheKey(url);
    const QNetworkCacheMetaData meta = m_cache->metaData(key);
    if (!meta.isValid())
        return std::nullopt;
    CachedResponse r;
    r.status = meta.attributes().value(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto &[name, value] : meta.rawHeaders()) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            r.contentType = value;
        else if (name.compare("Location", Qt::CaseInsensitive) == 0)
            r.location = value;
    }
    std::unique_ptr<QIODevice> data(m_cache->data(key));
    if (!data)
        return std::nullopt; // the entry's file is gone
    r.body = data->read(maxBody + 1);
    return r;
}

} // namespace tobrin
