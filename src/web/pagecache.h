#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <QSet>

#include <map>
#include <mutex>
#include <optional>

namespace tobrin {

// One response as the cache keeps it: enough to replay a page or a redirect.
struct CachedResponse {
    int status = 0;
    QByteArray contentType; // the Content-Type header as sent; may be empty
    QByteArray location;    // the Location header of a redirect, as sent
    QByteArray body;        // decoded (no content encoding left)
    // The page came only once an adult-content notice in its place was
    // confirmed: a search that reuses loaded posts leaves it to a load, which
    // meets the notice (or its absence) as the user's settings have it.
    bool behindNotice = false;
    // When the entry was stored, as its head says; invalid when it does not
    // say (an earlier version's). What is stored is always stamped now.
    QDateTime kept = {};
};

// The browser's disk cache. Pages are written here by the browser itself,
// whatever the journal's caching headers say, so that an offline run finds
// every page an online run loaded; and read back directly, so that offline
// nothing touches the network stack.
//
// Past its cap (entries counted by what their files hold, up to
// kMaxEntryBytes each) the entries used longest ago go first (storing or reading an
// entry counts as a use); whatever this cache object stored or read is never
// evicted while it lives, so a run keeps every page of its own. Each entry is
// checked when read (its length and a checksum): a damaged one is dropped and
// reads as not kept. Entries are the user's alone (0600, in 0700 folders),
// whatever the umask; looser ones are tightened when found. Entries of the earlier format (Qt's
// disk cache) are read once and moved over, or dropped when damaged. Safe to use from more than one
// thread.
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
    // can tell it is too large without reading it all. Something other than
    // a regular file at the entry's name (a named pipe, a device, a link) is
    // never opened: nothing, and *skipped says what stood there.
    std::optional<CachedResponse> lookup(const QUrl &url, qint64 maxBody,
                                         QString *skipped = nullptr);

    static QString defaultDirectory();
    static constexpr qint64 kDefaultMaxBytes = 1024LL * 1024 * 1024;
    // The largest entry store() writes: four times the largest page the
    // browser loads (16 MiB), with its head. A larger file among the entries
    // is none of the cache's (a sparse file takes no disk and still says 8
    // GiB): it is not counted, never evicted for, and named once.
    static constexpr qint64 kMaxEntryBytes = 64LL * 1024 * 1024;

private:
    struct Entry {
        qint64 size = 0;
        qint64 lastUse = 0; // nanoseconds since the epoch
    };
    QString entryPath(const QUrl &url) const;
    std::optional<CachedResponse> legacyLookup(const QUrl &key, qint64 maxBody);
    void dropEntry(const QString &path);
    void buildIndexLocked();
    void evictLocked();

    QString m_directory;
    QString m_entries;
    qint64 m_maxBytes;
    std::mutex m_mutex;
    bool m_indexed = false; // the folder has been read into m_index
    std::map<QString, Entry> m_index;
    qint64 m_total = 0;
    QSet<QString> m_used; // this object's own entries: never evicted
};

} // namespace tobrin
