#include "web/pagecache.h"

#include "platform/controlescape.h"
#include "platform/safefile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QStandardPaths>

#include <algorithm>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tobrin {

namespace {

// The disk cache keys on the address without its fragment; so do we, and
// say so in one place.
QUrl cacheKey(QUrl url)
{
    url.setFragment(QString());
    return url;
}

// An entry is one file: a short head of text lines, then the body as it came
// (decoded, never compressed: compressing cost more than the rest of a page's
// work and saved little that matters). The head's last line is a checksum
// over the head before it and the body, and the head says the body's length,
// so a file cut short or garbled is seen on reading and dropped.
const QByteArray kMagic = "tobrin page cache 2\n";
const QString kEntriesFolder = QStringLiteral("entries");
const QString kEntrySuffix = QStringLiteral(".page");

QByteArray checksumOf(const QByteArray &head, const QByteArray &body)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(head);
    hash.addData(body);
    return hash.result().toHex();
}

QByteArray field(const QByteArray &name, const QByteArray &value)
{
    // Percent-encoded, so no header value can break a line of the head.
    return name + ' ' + value.toPercentEncoding() + '\n';
}

QString entryName(const QUrl &key)
{
    return QString::fromLatin1(
               QCryptographicHash::hash(key.toEncoded(), QCryptographicHash::Sha1).toHex())
        + kEntrySuffix;
}

// Said once a process for each file, however many caches read the folder.
void nameNotAnEntry(const QString &path, qint64 size)
{
    static std::mutex lock;
    static QSet<QString> named;
    std::lock_guard hold(lock);
    if (named.contains(path) || named.size() > 1000)
        return;
    named.insert(path);
    const QString text
        = QStringLiteral("%1: the page cache leaves %2 alone: %3 bytes, more than any entry it "
                         "writes (%4), so not one of them and not counted")
              .arg(QCoreApplication::applicationName(), escapeControls(path))
              .arg(size)
              .arg(PageCache::kMaxEntryBytes);
    qWarning("%s", qPrintable(text));
}

qint64 nowNs()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000000;
}

qint64 modifiedNs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

struct ParsedHead {
    CachedResponse response;
    QByteArray url;
    qint64 length = -1;
    QByteArray checksum;
    qsizetype headSize = 0; // bytes of head before the checksum line
    qsizetype bodyStart = 0;
};

// The head of an entry, from its first bytes; false when they are not one.
bool parseHead(const QByteArray &bytes, ParsedHead *out)
{
    if (!bytes.startsWith(kMagic))
        return false;
    qsizetype at = kMagic.size();
    bool sawLength = false;
    while (true) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            return false;
        const QByteArray line = bytes.mid(at, end - at);
        const qsizetype space = line.indexOf(' ');
        const QByteArray name = space < 0 ? line : line.left(space);
        const QByteArray value
            = space < 0 ? QByteArray() : QByteArray::fromPercentEncoding(line.mid(space + 1));
        if (name == "checksum") {
            out->headSize = at;
            out->checksum = value;
            out->bodyStart = end + 1;
            return sawLength && !value.isEmpty();
        }
        bool ok = true;
        if (name == "status")
            out->response.status = value.toInt(&ok);
        else if (name == "url")
            out->url = value;
        else if (name == "type")
            out->response.contentType = value;
        else if (name == "location")
            out->response.location = value;
        else if (name == "notice")
            out->response.behindNotice = value == "1";
        else if (name == "kept") {
            const qint64 seconds = value.toLongLong(&ok);
            ok = ok && seconds >= 0;
            out->response.kept = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        } else if (name == "length") {
            out->length = value.toLongLong(&ok);
            ok = ok && out->length >= 0;
            sawLength = true;
        }
        if (!ok)
            return false;
        at = end + 1;
        if (at - qsizetype(kMagic.size()) > 64 * 1024)
            return false; // no head of ours is this long
    }
}

// Pages of friends-only posts are among the entries: the user's alone,
// whatever the umask, and so are the folders that hold them.
constexpr mode_t kEntryMode = 0600;

// An entry written by an earlier version under a looser umask is made
// private when the cache comes across it.
void makePrivate(const QString &path)
{
    SafeFile file;
    if (file.open(path, -1, nullptr) && (file.permissions() & 077) != 0)
        ::fchmod(file.handle(), kEntryMode);
}

} // namespace

PageCache::PageCache(const QString &dir, qint64 maxBytes) : m_maxBytes(maxBytes)
{
    const QString folder = dir.isEmpty() ? defaultDirectory() : dir;
    if (!folder.isEmpty() && SafeFile::makePrivateFolder(folder, nullptr)
        && SafeFile::makePrivateFolder(folder + QLatin1Char('/') + kEntriesFolder, nullptr)) {
        m_directory = folder;
        m_entries = folder + QLatin1Char('/') + kEntriesFolder;
    }
}

PageCache::~PageCache() = default;

bool PageCache::usable() const
{
    return !m_directory.isEmpty();
}

QString PageCache::directory() const
{
    return m_directory;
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

QString PageCache::entryPath(const QUrl &url) const
{
    return m_entries + QLatin1Char('/') + entryName(cacheKey(url));
}

bool PageCache::store(const QUrl &url, const CachedResponse &response)
{
    if (!usable())
        return false;
    const QUrl key = cacheKey(url);
    QByteArray head = kMagic;
    head += field("url", key.toEncoded());
    head += field("status", QByteArray::number(response.status));
    head += field("type", response.contentType);
    head += field("location", response.location);
    if (response.behindNotice)
        head += field("notice", "1");
    head += field("kept", QByteArray::number(QDateTime::currentSecsSinceEpoch()));
    head += field("length", QByteArray::number(response.body.size()));
    const QByteArray checksum = checksumOf(head, response.body);
    head += field("checksum", checksum);

    // Written whole under a name of its own, then put in place in one step,
    // so a reader never meets half an entry of ours. Not forced to the disk:
    // an entry lost in a crash is only fetched again.
    // Larger than any page the browser takes: not kept, as the index would
    // not count it.
    if (head.size() + response.body.size() > kMaxEntryBytes)
        return false;
    const QString path = entryPath(url);
    if (!SafeFile::writeAll(path, head + response.body, kEntryMode, SafeFile::Durability::Unsynced,
                            nullptr))
        return false;

    const QString name = QFileInfo(path).fileName();
    std::lock_guard lock(m_mutex);
    m_used.insert(name);
    if (m_indexed) {
        Entry &e = m_index[name];
        m_total += head.size() + response.body.size() - e.size;
        e = {head.size() + response.body.size(), nowNs()};
    } else {
        buildIndexLocked();
    }
    evictLocked();
    return true;
}

void PageCache::buildIndexLocked()
{
    m_index.clear();
    m_total = 0;
    const qint64 hourAgo = nowNs() - 3600LL * 1000000000;
    QDirIterator it(m_entries, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st = {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (!it.fileName().endsWith(kEntrySuffix)) {
            // Half an entry a program left when it ended while writing it; one
            // still being written by a running program is younger than this.
            if (it.fileName().contains(QLatin1String(".tmp-")) && modifiedNs(st) < hourAgo)
                QFile::remove(path);
            continue;
        }
        if (qint64(st.st_size) > kMaxEntryBytes) {
            nameNotAnEntry(path, qint64(st.st_size));
            continue;
        }
        if ((st.st_mode & 077) != 0)
            makePrivate(path);
        m_index[it.fileName()] = {qint64(st.st_size), modifiedNs(st)};
        m_total += qint64(st.st_size);
    }
    m_indexed = true;
}

void PageCache::evictLocked()
{
    if (m_total <= m_maxBytes)
        return;
    // Least recently used first; what this run stored or read stays, even
    // when that alone goes past the cap, so the run's offline twin finds it.
    std::vector<std::pair<qint64, QString>> candidates;
    for (const auto &[name, e] : m_index)
        if (!m_used.contains(name))
            candidates.emplace_back(e.lastUse, name);
    std::sort(candidates.begin(), candidates.end());
    for (const auto &[lastUse, name] : candidates) {
        if (m_total <= m_maxBytes)
            break;
        const QString path = m_entries + QLatin1Char('/') + name;
        if (QFile::remove(path) || !QFile::exists(path)) {
            m_total -= m_index[name].size;
            m_index.erase(name);
        }
    }
}

void PageCache::dropEntry(const QString &path)
{
    QFile::remove(path);
    std::lock_guard lock(m_mutex);
    const QString name = QFileInfo(path).fileName();
    if (m_indexed) {
        const auto it = m_index.find(name);
        if (it != m_index.end()) {
            m_total -= it->second.size;
            m_index.erase(it);
        }
    }
    m_used.remove(name);
}

std::optional<CachedResponse> PageCache::lookup(const QUrl &url, qint64 maxBody, QString *skipped)
{
    if (!usable())
        return std::nullopt;
    const QUrl key = cacheKey(url);
    const QString path = entryPath(url);
    SafeFile file;
    QString why;
    if (!file.open(path, -1, &why)) {
        if (file.refusal() == SafeFile::Refusal::Missing)
            return legacyLookup(key, maxBody);
        // A named pipe or a device at an entry's name would hold the reader
        // for ever: never waited on, said, and replaced by the next store.
        if (skipped)
            *skipped = why;
        return std::nullopt;
    }
    if ((file.permissions() & 077) != 0)
        ::fchmod(file.handle(), kEntryMode);

    ParsedHead head;
    const QByteArray start = file.read(0, kMagic.size() + 64 * 1024 + 4096);
    if (!parseHead(start, &head) || head.url != key.toEncoded()) {
        file.close();
        dropEntry(path);
        return std::nullopt;
    }
    if (head.length > maxBody) {
        // Too large for the caller anyway: enough of it to tell so, unread
        // and unchecked beyond that.
        CachedResponse r = head.response;
        r.body = file.read(head.bodyStart, maxBody + 1);
        return r;
    }
    QByteArray body = file.read(head.bodyStart, head.length + 1);
    if (body.size() != head.length
        || checksumOf(start.left(head.headSize), body) != head.checksum) {
        file.close();
        dropEntry(path);
        return std::nullopt;
    }
    // Read again: it counts as used, for the eviction by last use.
    ::futimens(file.handle(), nullptr);
    {
        std::lock_guard lock(m_mutex);
        const QString name = QFileInfo(path).fileName();
        m_used.insert(name);
        if (m_indexed)
            m_index[name].lastUse = nowNs();
    }
    CachedResponse r = head.response;
    r.body = std::move(body);
    return r;
}

std::optional<CachedResponse> PageCache::legacyLookup(const QUrl &key, qint64 maxBody)
{
    // Entries of the earlier format (Qt's own disk cache, bodies compressed)
    // are read once, checked against the length they were stored with, and
    // moved to the present format; a damaged one is dropped.
    const QDir legacyDir(m_directory);
    if (!legacyDir.exists(QStringLiteral("data8")) && !legacyDir.exists(QStringLiteral("data7")))
        return std::nullopt;
    QNetworkDiskCache legacy;
    legacy.setCacheDirectory(m_directory);
    legacy.setMaximumCacheSize(std::numeric_limits<qint64>::max());
    const QNetworkCacheMetaData meta = legacy.metaData(key);
    if (!meta.isValid())
        return std::nullopt;
    CachedResponse r;
    r.status = meta.attributes().value(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qint64 length = -1;
    for (const auto &[name, value] : meta.rawHeaders()) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            r.contentType = value;
        else if (name.compare("Location", Qt::CaseInsensitive) == 0)
            r.location = value;
        else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    std::unique_ptr<QIODevice> data(legacy.data(key));
    if (!data) {
        legacy.remove(key);
        return std::nullopt;
    }
    r.body = data->read(maxBody + 1);
    data.reset();
    if (r.body.size() > maxBody)
        return r;
    if (length < 0 || r.body.size() != length) {
        legacy.remove(key);
        return std::nullopt;
    }
    if (store(key, r))
        legacy.remove(key);
    return r;
}

} // namespace tobrin
