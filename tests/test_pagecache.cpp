// The page cache on its own, in a temporary folder: eviction by last use, a
// run's own entries kept, every entry checked when read, plain bodies, and
// entries of the earlier format.

#include "web/pagecache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

using namespace tobrin;

namespace {

constexpr qint64 kMaxBody = 16 * 1024 * 1024;

QUrl pageUrl(int n)
{
    return QUrl(QStringLiteral("http://journal.example/~nick/%1.html").arg(n));
}

CachedResponse pageOf(int n, qsizetype size = 1000)
{
    QByteArray body = "<html><body>page " + QByteArray::number(n) + " ";
    body += QByteArray(size - body.size(), 'x');
    return {200, "text/html; charset=utf-8", {}, body};
}

// The files of the entries in the cache's folder.
QStringList entryFiles(const QString &dir)
{
    return QDir(dir + QStringLiteral("/entries"))
        .entryList({QStringLiteral("*.page")}, QDir::Files);
}

bool kept(const QString &dir, int n)
{
    // Looked at through a fresh object, which reads without evicting.
    PageCache cache(dir);
    return cache.lookup(pageUrl(n), kMaxBody).has_value();
}

// The entry file that holds page n (the only one whose head names its
// address, percent-encoded as the head keeps every value).
QString fileOf(const QString &dir, int n)
{
    for (const QString &name : entryFiles(dir)) {
        QFile f(dir + QStringLiteral("/entries/") + name);
        if (f.open(QIODevice::ReadOnly)
            && f.read(4096).contains(pageUrl(n).toEncoded().toPercentEncoding()))
            return f.fileName();
    }
    return {};
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int modeOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// The size of the file that keeps one page of pageOf's.
qint64 entrySize()
{
    QTemporaryDir probe;
    PageCache c(probe.path());
    c.store(pageUrl(9), pageOf(9));
    return QFileInfo(fileOf(probe.path(), 9)).size();
}

// Mtimes in nanoseconds still need the clock to move between uses.
void tick()
{
    QThread::msleep(5);
}

} // namespace

class TestPageCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storedAndReadBack();
    void bodyStoredPlain();
    void evictionByLastUse();
    void runsOwnEntriesNeverEvicted();
    void keptAtSaysWhenStored();
    void fileLargerThanAnyEntryNotCounted_data();
    void fileLargerThanAnyEntryNotCounted();
    void halfWrittenEntriesCleared();
    void damagedEntryDropped_data();
    void damagedEntryDropped();
    void earlierFormatReadAndMoved();
    void damagedEarlierEntryDropped();
    void privateWhateverTheUmask();
    void notAFileAtAnEntrysName_data();
    void notAFileAtAnEntrysName();
};

void TestPageCache::storedAndReadBack()
{
    QTemporaryDir dir;
    PageCache cache(dir.path());
    QVERIFY(cache.usable());
    const CachedResponse hop{302, {}, "http://journal.example/next\n\"odd\"", {}};
    QVERIFY(cache.store(pageUrl(1), pageOf(1)));
    QVERIFY(cache.store(pageUrl(2), hop));
    CachedResponse behind = pageOf(4);
    behind.behindNotice = true;
    QVERIFY(cache.store(pageUrl(4), behind));
    PageCache later(dir.path());
    const auto page = later.lookup(pageUrl(1), kMaxBody);
    QVERIFY(page);
    QCOMPARE(page->status, 200);
    QCOMPARE(page->contentType, QByteArray("text/html; charset=utf-8"));
    QCOMPARE(page->body, pageOf(1).body);
    QVERIFY(!page->behindNotice);
    // A page that came once its adult-content notice was confirmed says so.
    const auto confirmed = later.lookup(pageUrl(4), kMaxBody);
    QVERIFY(confirmed);
    QVERIFY(confirmed->behindNotice);
    QCOMPARE(confirmed->body, behind.body);
    const auto redirect = later.lookup(pageUrl(2), kMaxBody);
    QVERIFY(redirect);
    QCOMPARE(redirect->status, 302);
    QCOMPARE(redirect->location, hop.location);
    QCOMPARE(redirect->body, QByteArray());
    // The fragment is no part of the key; a body over the limit is read
    // only far enough to tell.
    QVERIFY(later.lookup(QUrl(pageUrl(1).toString() + "#top"), kMaxBody));
    QCOMPARE(later.lookup(pageUrl(1), 10)->body.size(), 11);
    QVERIFY(!later.lookup(pageUrl(3), kMaxBody));
}

void TestPageCache::bodyStoredPlain()
{
    QTemporaryDir dir;
    PageCache cache(dir.path());
    const CachedResponse page = pageOf(1, 50000);
    QVERIFY(cache.store(pageUrl(1), page));
    QFile f(fileOf(dir.path(), 1));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.endsWith(page.body));
    QVERIFY(bytes.size() < page.body.size() + 1024);
}

void TestPageCache::evictionByLastUse()
{
    QTemporaryDir dir;
    const qint64 entry = entrySize();
    // Room for four entries.
    const qint64 cap = 4 * entry + entry / 2;
    {
        PageCache first(dir.path(), cap);
        for (int n = 1; n <= 4; ++n) {
            QVERIFY(first.store(pageUrl(n), pageOf(n)));
            tick();
        }
    }
    {
        // A later run reads page 1 again: used now, so newer than 2, 3, 4.
        PageCache second(dir.path(), cap);
        QVERIFY(second.lookup(pageUrl(1), kMaxBody));
        tick();
    }
    {
        PageCache third(dir.path(), cap);
        QVERIFY(third.store(pageUrl(5), pageOf(5)));
    }
    // Page 2 was used longest ago; the oldest stored, page 1, stays.
    QVERIFY(kept(dir.path(), 1));
    QVERIFY(!kept(dir.path(), 2));
    QVERIFY(kept(dir.path(), 3));
    QVERIFY(kept(dir.path(), 4));
    QVERIFY(kept(dir.path(), 5));
}

void TestPageCache::runsOwnEntriesNeverEvicted()
{
    QTemporaryDir dir;
    const qint64 cap = 2500; // two entries
    {
        PageCache older(dir.path(), cap);
        QVERIFY(older.store(pageUrl(100), pageOf(100)));
        tick();
    }
    {
        // One run's pages: far past the cap, none of them goes while it runs.
        PageCache run(dir.path(), cap);
        QVERIFY(run.lookup(pageUrl(100), kMaxBody)); // read in this run: its own too
        for (int n = 1; n <= 6; ++n) {
            QVERIFY(run.store(pageUrl(n), pageOf(n)));
            tick();
        }
        QCOMPARE(entryFiles(dir.path()).size(), 7);
        for (int n = 1; n <= 6; ++n)
            QVERIFY(run.lookup(pageUrl(n), kMaxBody));
    }
    {
        // The next run brings the cache back under its cap, oldest use first.
        PageCache next(dir.path(), cap);
        QVERIFY(next.store(pageUrl(7), pageOf(7)));
    }
    QCOMPARE(entryFiles(dir.path()).size(), 2);
    QVERIFY(kept(dir.path(), 7));
}

// A run that reuses kept pages says since when they are as they were kept:
// the time of the store, not of the last read.
void TestPageCache::keptAtSaysWhenStored()
{
    QTemporaryDir dir;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    {
        PageCache first(dir.path());
        QVERIFY(first.store(pageUrl(1), pageOf(1)));
    }
    const QString file = fileOf(dir.path(), 1);
    tick();
    PageCache later(dir.path());
    QVERIFY(later.lookup(pageUrl(1), kMaxBody)); // a use, which moves the file's time
    const std::optional<CachedResponse> again = later.lookup(pageUrl(1), kMaxBody);
    QVERIFY(again);
    const QDateTime kept = again->kept;
    QVERIFY(kept.isValid());
    QVERIFY2(kept >= before && kept <= QDateTime::currentDateTimeUtc(),
             qPrintable(kept.toString(Qt::ISODate)));
    QVERIFY(!later.lookup(pageUrl(2), kMaxBody)); // none kept
    // An entry of a version that did not write the time (its checksum made
    // anew over what is left, as that version wrote it) is read, and says
    // nothing of when.
    QByteArray bytes = readAll(file);
    const qsizetype at = bytes.indexOf("\nkept ");
    QVERIFY(at > 0);
    bytes.remove(at + 1, bytes.indexOf('\n', at + 1) - at);
    const qsizetype sum = bytes.indexOf("\nchecksum ");
    const qsizetype bodyAt = bytes.indexOf('\n', sum + 1) + 1;
    QVERIFY(sum > 0 && bodyAt > 0);
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(bytes.left(sum + 1));
    hash.addData(bytes.mid(bodyAt));
    bytes = bytes.left(sum + 1) + "checksum " + hash.result().toHex() + '\n' + bytes.mid(bodyAt);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate)
                && f.write(bytes) == bytes.size());
    }
    const std::optional<CachedResponse> older = later.lookup(pageUrl(1), kMaxBody);
    QVERIFY(older);
    QCOMPARE(older->body, pageOf(1).body);
    QVERIFY(!older->kept.isValid());
}

void TestPageCache::fileLargerThanAnyEntryNotCounted_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("counted");
    QTest::newRow("an 8 GiB sparse file") << 8LL * 1024 * 1024 * 1024 << false;
    QTest::newRow("one byte past the largest entry") << PageCache::kMaxEntryBytes + 1 << false;
    // As large as an entry may be: counted, and the cache makes room for it.
    QTest::newRow("the largest entry") << PageCache::kMaxEntryBytes << true;
}

// A file dropped among the entries that no store could have written takes
// no room of theirs: the next run evicts nothing for it.
void TestPageCache::fileLargerThanAnyEntryNotCounted()
{
    QFETCH(qint64, size);
    QFETCH(bool, counted);
    QTemporaryDir dir;
    const qint64 entry = entrySize();
    // Room for the largest entry and four pages.
    const qint64 cap = PageCache::kMaxEntryBytes + 4 * entry + entry / 2;
    {
        PageCache first(dir.path(), cap);
        for (int n = 1; n <= 4; ++n) {
            QVERIFY(first.store(pageUrl(n), pageOf(n)));
            tick();
        }
    }
    // Sparse: no disk taken, whatever it says.
    const QString stranger = dir.path() + QStringLiteral("/entries/0000.page");
    {
        QFile f(stranger);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(size));
    }
    tick();
    {
        PageCache next(dir.path(), cap);
        QVERIFY(next.store(pageUrl(5), pageOf(5)));
    }
    // Counted, the file leaves no room for the fifth page: the oldest goes;
    // not counted, every page stays.
    QCOMPARE(kept(dir.path(), 1), !counted);
    for (int n = 2; n <= 5; ++n)
        QVERIFY2(kept(dir.path(), n), qPrintable(QString::number(n)));
    QCOMPARE(QFileInfo(stranger).size(), size); // never the cache's to remove
}

// Friends-only posts are among the pages: no other user may read them.
void TestPageCache::privateWhateverTheUmask()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/cache/tobrin/pages");
    const mode_t old = ::umask(0);
    {
        PageCache cache(folder);
        QVERIFY(cache.usable());
        QVERIFY(cache.store(pageUrl(1), pageOf(1)));
    }
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(folder + QStringLiteral("/entries")), 0700);
    QCOMPARE(modeOf(dir.path() + QStringLiteral("/cache/tobrin")), 0700); // made on the way
    QCOMPARE(modeOf(fileOf(folder, 1)), 0600);

    // What an earlier version left open is closed when the cache finds it.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder + QStringLiteral("/entries")).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(fileOf(folder, 1)).constData(), 0644) == 0);
    {
        PageCache cache(folder);
        QVERIFY(cache.lookup(pageUrl(1), kMaxBody).has_value());
    }
    ::umask(old);
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(folder + QStringLiteral("/entries")), 0700);
    QCOMPARE(modeOf(fileOf(folder, 1)), 0600);
    // And by the folder's first reading, before any lookup of it.
    QVERIFY(::chmod(QFile::encodeName(fileOf(folder, 1)).constData(), 0644) == 0);
    PageCache other(folder);
    QVERIFY(other.store(pageUrl(2), pageOf(2)));
    QCOMPARE(modeOf(fileOf(folder, 1)), 0600);
}

void TestPageCache::notAFileAtAnEntrysName_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("said");
    // Opening a named pipe for reading waits for a writer for ever: this
    // row hangs, and so fails, when the entry is opened as a file.
    QTest::newRow("named pipe") << "fifo"
                                << "is a named pipe (FIFO), not a regular file";
    QTest::newRow("link") << "link"
                          << "is a link, not read";
    QTest::newRow("folder") << "folder"
                            << "is a folder, not a regular file";
}

void TestPageCache::notAFileAtAnEntrysName()
{
    QFETCH(QString, what);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QString path;
    {
        PageCache cache(dir.path());
        QVERIFY(cache.store(pageUrl(1), pageOf(1)));
        path = fileOf(dir.path(), 1);
    }
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
    QVERIFY(QFile::rename(path, elsewhere));
    const QByteArray before = readAll(elsewhere);
    const QByteArray name = QFile::encodeName(path);
    if (what == "fifo")
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (what == "link")
        QVERIFY(QFile::link(elsewhere, path));
    else
        QVERIFY(QDir().mkdir(path));

    PageCache cache(dir.path());
    QString skipped;
    QVERIFY(!cache.lookup(pageUrl(1), kMaxBody, &skipped).has_value());
    QVERIFY2(skipped.contains(said), qPrintable(skipped));
    // The next store puts an entry in its place (a link is replaced, its
    // target left alone).
    if (what != "folder") {
        QVERIFY(cache.store(pageUrl(1), pageOf(1, 2000)));
        QCOMPARE(cache.lookup(pageUrl(1), kMaxBody)->body, pageOf(1, 2000).body);
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(readAll(elsewhere), before);
    }
}

// What a writer that ended in the middle left behind goes once it is old;
// a young one may still be being written and stays.
void TestPageCache::halfWrittenEntriesCleared()
{
    QTemporaryDir dir;
    PageCache cache(dir.path());
    const QString entries = dir.path() + QStringLiteral("/entries/");
    const QString old = entries + QStringLiteral("abc.page.tmp-1-1");
    const QString young = entries + QStringLiteral("abc.page.tmp-1-2");
    for (const QString &path : {old, young}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("half");
    }
    QFile f(old);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(
        f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    f.close();
    QVERIFY(cache.store(pageUrl(1), pageOf(1)));
    QVERIFY(!QFile::exists(old));
    QVERIFY(QFile::exists(young));
}

void TestPageCache::damagedEntryDropped_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("cut short in the body") << "cut";
    QTest::newRow("one byte of the body changed") << "flip";
    QTest::newRow("longer than it says") << "extra";
    QTest::newRow("head garbled") << "head";
    QTest::newRow("empty file") << "empty";
}

void TestPageCache::damagedEntryDropped()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    {
        PageCache cache(dir.path());
        QVERIFY(cache.store(pageUrl(1), pageOf(1)));
        QVERIFY(cache.store(pageUrl(2), pageOf(2)));
    }
    const QString path = fileOf(dir.path(), 1);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    if (damage == QLatin1String("cut"))
        bytes.chop(10);
    else if (damage == QLatin1String("flip"))
        bytes[bytes.size() - 5] = 'y';
    else if (damage == QLatin1String("extra"))
        bytes += "more";
    else if (damage == QLatin1String("head"))
        bytes[3] = '#';
    else
        bytes.clear();
    f.resize(0);
    f.seek(0);
    f.write(bytes);
    f.close();

    PageCache cache(dir.path());
    QVERIFY(!cache.lookup(pageUrl(1), kMaxBody));
    QVERIFY(!QFile::exists(path));
    QVERIFY(cache.lookup(pageUrl(2), kMaxBody));
}

namespace {

// An entry as the earlier format kept it: Qt's disk cache, a text page's body
// compressed, its length in a header.
void storeEarlier(const QString &dir, const QUrl &url, const CachedResponse &r,
                  qint64 claimedLength = -1)
{
    QNetworkDiskCache cache;
    cache.setCacheDirectory(dir);
    QNetworkCacheMetaData meta;
    meta.setUrl(url);
    QNetworkCacheMetaData::RawHeaderList headers;
    if (!r.contentType.isEmpty())
        headers.append({"Content-Type", r.contentType});
    if (!r.location.isEmpty())
        headers.append({"Location", r.location});
    headers.append(
        {"Content-Length", QByteArray::number(claimedLength >= 0 ? claimedLength : r.body.size())});
    meta.setRawHeaders(headers);
    meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, r.status}});
    meta.setSaveToDisk(true);
    meta.setLastModified(QDateTime::currentDateTimeUtc());
    meta.setExpirationDate(QDateTime::currentDateTimeUtc().addYears(100));
    QIODevice *device = cache.prepare(meta);
    QVERIFY(device);
    device->write(r.body);
    cache.insert(device);
}

} // namespace

void TestPageCache::earlierFormatReadAndMoved()
{
    QTemporaryDir dir;
    const CachedResponse page = pageOf(1, 20000);
    const CachedResponse hop{301, {}, pageUrl(1).toEncoded(), {}};
    storeEarlier(dir.path(), pageUrl(1), page);
    storeEarlier(dir.path(), pageUrl(2), hop);
    {
        PageCache cache(dir.path());
        const auto read = cache.lookup(pageUrl(1), kMaxBody);
        QVERIFY(read);
        QCOMPARE(read->status, 200);
        QCOMPARE(read->contentType, page.contentType);
        QCOMPARE(read->body, page.body);
        const auto redirect = cache.lookup(pageUrl(2), kMaxBody);
        QVERIFY(redirect);
        QCOMPARE(redirect->location, hop.location);
    }
    // Moved to the present format: read from there from now on.
    QVERIFY(!fileOf(dir.path(), 1).isEmpty());
    QNetworkDiskCache earlier;
    earlier.setCacheDirectory(dir.path());
    QVERIFY(!earlier.metaData(pageUrl(1)).isValid());
    QVERIFY(kept(dir.path(), 1));
}

void TestPageCache::damagedEarlierEntryDropped()
{
    QTemporaryDir dir;
    storeEarlier(dir.path(), pageUrl(1), pageOf(1), 999999);
    PageCache cache(dir.path());
    QVERIFY(!cache.lookup(pageUrl(1), kMaxBody));
    QNetworkDiskCache earlier;
    earlier.setCacheDirectory(dir.path());
    QVERIFY(!earlier.metaData(pageUrl(1)).isValid());
}

QTEST_GUILESS_MAIN(TestPageCache)
#include "test_pagecache.moc"
