// The one way the program reads and writes its own files: what stands at a
// name decides whether it is opened at all (nothing waits on a named pipe,
// nothing is read or written through a link), modes hold whatever the umask,
// and the folders the files live in are the user's alone.

#include "platform/filelock.h"
#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tobrin;

namespace {

// Uses lstat, so for a link it tells the link's own mode and not its target's. The mask drops the
// file type and keeps the permission, set-id and sticky bits. On failure it gives -1, which no
// mode can equal, so a comparison fails.
int modeOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Sets up files with plain QFile calls, so that the tests do not lean on SafeFile to prepare what
// SafeFile is then tested on. A short write counts as failure.
bool writePlain(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Gives an empty array when the file cannot be opened, the same as for an empty file. The callers
// compare with text that is not empty, so a missing file still fails them.
QByteArray readPlain(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets the umask for one test and puts the old one back.
class Umask {
public:
    // umask() sets the new mask and returns the old one in the same call, so there is no other way
    // needed to learn what to put back.
    explicit Umask(mode_t mask) : m_old(::umask(mask)) { }
    // Being a destructor, it also runs when a failed check returns from the test early. The mask
    // belongs to the whole process and would otherwise carry over into the next row.
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

class TestSafeFile : public QObject {
    Q_OBJECT

private:
    // One folder for the whole class, removed with it. Tests share it, so the names they use in it
    // must differ; the rows derive theirs from the data tag.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Makes what a row names at path; false when it cannot be made here.
    bool plant(const QString &what, const QString &at)
    {
        const QByteArray name = QFile::encodeName(at);
        if (what == "regular")
            return writePlain(at, "twelve bytes");
        // One byte more than the 4096 that the "too large" row allows, so the row tests the first
        // size that must be refused.
        if (what == "large")
            return writePlain(at, QByteArray(4097, 'x'));
        if (what == "link") {
            const QString target = at + ".target";
            return writePlain(target, "the link's target") && QFile::link(target, at);
        }
        // A symbolic link can be made to a name where nothing stands, so this succeeds although
        // the target is missing.
        if (what == "dangling link")
            return QFile::link(at + ".nowhere", at);
        if (what == "fifo")
            return ::mkfifo(name.constData(), 0600) == 0;
        if (what == "folder")
            return QDir().mkpath(at);
        // These two need nothing made: the missing name stays free, and the device is one the
        // system has. An unknown word gives false, so a misspelt row fails at once.
        return what == "missing" || what == "device";
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void readWhatStandsThere_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("refusal"); // SafeFile::Refusal
        QTest::addColumn<QString>("words");
        QTest::addColumn<QByteArray>("data");

        using R = SafeFile::Refusal;
        QTest::newRow("regular file")
            << "regular" << qint64(100) << int(R::None) << QString() << QByteArray("twelve bytes");
        // The text is 12 bytes long and the cap is 12: a file of just the allowed size is still
        // read.
        QTest::newRow("regular file, exactly the cap")
            << "regular" << qint64(12) << int(R::None) << QString() << QByteArray("twelve bytes");
        QTest::newRow("too large") << "large" << qint64(4096) << int(R::TooLarge)
                                   << "is larger than 4096 bytes, not read" << QByteArray();
        QTest::newRow("link") << "link" << qint64(100) << int(R::Link) << "is a link, not read"
                              << QByteArray();
        // The refusal is for the link itself. Were the link followed first, this row would report
        // a missing file.
        QTest::newRow("dangling link") << "dangling link" << qint64(100) << int(R::Link)
                                       << "is a link, not read" << QByteArray();
        // Opening a pipe for reading waits for a writer for ever: this row
        // hangs, and so fails, if the name is opened as a file.
        QTest::newRow("named pipe")
            << "fifo" << qint64(100) << int(R::NotRegular)
            << "is a named pipe (FIFO), not a regular file; not read" << QByteArray();
        QTest::newRow("folder") << "folder" << qint64(100) << int(R::NotRegular)
                                << "is a folder, not a regular file; not read" << QByteArray();
        QTest::newRow("device") << "device" << qint64(100) << int(R::NotRegular)
                                << "is a device, not a regular file; not read" << QByteArray();
        QTest::newRow("missing") << "missing" << qint64(100) << int(R::Missing) << "does not exist"
                                 << QByteArray();
    }

    void readWhatStandsThere()
    {
        QFETCH(QString, what);
        QFETCH(qint64, maxBytes);
        QFETCH(int, refusal);
        QFETCH(QString, words);
        QFETCH(QByteArray, data);
        // No device can be made without privileges: one the system has.
        const QString at = what == "device"
            ? QStringLiteral("/dev/null")
            : path(QString(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(plant(what, at));

        // A marker that no row expects as data. A refused read must leave the caller's buffer as
        // it was, so the marker has to survive.
        QByteArray got = "untouched";
        QString error;
        SafeFile::Refusal why = SafeFile::Refusal::None;
        const bool ok = SafeFile::readAll(at, maxBytes, &got, &error, &why);
        QCOMPARE(int(why), refusal);
        QCOMPARE(ok, refusal == int(SafeFile::Refusal::None));
        if (ok) {
            QCOMPARE(got, data);
            QVERIFY(error.isEmpty());
        } else {
            QCOMPARE(got, QByteArray("untouched"));
            // The message is the full path, a space and the row's words; the rows therefore hold
            // only the part after the path.
            QCOMPARE(error, at + QLatin1Char(' ') + words);
        }
    }

    void readsFromAnOffset()
    {
        const QString at = path("offsets");
        QVERIFY(writePlain(at, "0123456789"));
        SafeFile file;
        QVERIFY(file.open(at, -1, nullptr));
        QCOMPARE(file.size(), qint64(10));
        QCOMPARE(file.read(3, 4), QByteArray("3456"));
        // Only two of the hundred bytes asked for are left from offset 8. An offset at the end or
        // below zero gives an empty array.
        QCOMPARE(file.read(8, 100), QByteArray("89")); // the end, not what was asked
        QCOMPARE(file.read(10, 5), QByteArray());
        QCOMPARE(file.read(-1, 5), QByteArray());
    }

    void writeReplacesWholeWithItsMode_data()
    {
        QTest::addColumn<QString>("before"); // what stands at the name first
        QTest::addColumn<int>("mode");
        QTest::newRow("new file, umask 000") << "missing" << 0600;
        QTest::newRow("over a file of mode 0644") << "regular" << 0600;
        QTest::newRow("a mode that is not the user's alone") << "regular" << 0644;
        QTest::newRow("over a link: the link is replaced") << "link" << 0600;
        QTest::newRow("over a dangling link") << "dangling link" << 0600;
    }

    void writeReplacesWholeWithItsMode()
    {
        QFETCH(QString, before);
        QFETCH(int, mode);
        const QString at = path("w-" + QString(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(plant(before, at));
        // The planted file's mode depends on the umask in force, so it is set outright to what the
        // row's name says.
        if (before == "regular")
            QVERIFY(::chmod(QFile::encodeName(at).constData(), 0644) == 0);
        // With the mask cleared nothing is taken off the mode asked for. A write that leaned on
        // the user's umask to close the file would show here.
        const Umask open(0);
        // The first pass meets what was planted; the second writes over the regular file that the
        // first one left.
        for (const auto durability :
             {SafeFile::Durability::Synced, SafeFile::Durability::Unsynced}) {
            QString error;
            QVERIFY2(SafeFile::writeAll(at, "new text", mode_t(mode), durability, &error),
                     qPrintable(error));
            QCOMPARE(modeOf(at), mode);
            // isFile() follows links, so it alone would accept a link to a regular file.
            QVERIFY(QFileInfo(at).isFile() && !QFileInfo(at).isSymLink());
            QCOMPARE(readPlain(at), QByteArray("new text"));
        }
        // Writing through the link would have changed this text; replacing the name leaves it
        // alone.
        if (before == "link") // the target is left as it was
            QCOMPARE(readPlain(at + ".target"), QByteArray("the link's target"));
        // No temporary file is left behind.
        QCOMPARE(
            QDir(m_dir.path())
                .entryList({QFileInfo(at).fileName() + ".tmp-*"}, QDir::AllEntries | QDir::System),
            QStringList());
    }

    void writeFailsWithItsReason()
    {
        // The folder is a plain file: nothing can be made in it.
        const QString blocker = path("blocker");
        QVERIFY(writePlain(blocker, "x"));
        QString error;
        QVERIFY(!SafeFile::writeAll(blocker + "/file", "data", 0600, SafeFile::Durability::Synced,
                                    &error));
        // Only the start is compared, since the system's own reason follows it.
        QVERIFY2(error.startsWith("cannot write " + blocker + "/file: "), qPrintable(error));
    }

    void privateFolder_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("words");
        QTest::newRow("made anew, with the folders on the way") << "missing" << true << QString();
        QTest::newRow("an existing folder of mode 0755") << "folder" << true << QString();
        QTest::newRow("a link to a folder") << "folder link" << false << "is a symbolic link";
        QTest::newRow("a file") << "regular" << false << "is a regular file, not a folder";
    }

    void privateFolder()
    {
        QFETCH(QString, before);
        QFETCH(bool, ok);
        QFETCH(QString, words);
        // The tag is cut to 12 characters to keep names short. The four tags still differ within
        // that length, so each row gets its own base folder.
        const QString base
            = path("f-" + QString(QTest::currentDataTag()).left(12).replace(' ', '-'));
        QString at = base + "/own";
        const QString target = base + "/elsewhere";
        QVERIFY(QDir().mkpath(base));
        if (before == "missing")
            at = base + "/on/the/way";
        else if (before == "folder")
            QVERIFY(QDir().mkpath(at) && ::chmod(QFile::encodeName(at).constData(), 0755) == 0);
        else if (before == "folder link")
            QVERIFY(QDir().mkpath(target)
                    && ::chmod(QFile::encodeName(target).constData(), 0755) == 0
                    && QFile::link(target, at));
        else
            QVERIFY(plant(before, at));

        // Set after the folders are planted, so it bears on makePrivateFolder alone.
        const Umask open(0);
        QString error;
        QCOMPARE(SafeFile::makePrivateFolder(at, &error), ok);
        if (!ok) {
            QVERIFY2(error.contains(words), qPrintable(error));
            if (before == "folder link") { // neither followed nor its target changed
                QVERIFY(QFileInfo(at).isSymLink());
                QCOMPARE(modeOf(target), 0755);
            }
            return;
        }
        // The folder of mode 0755 must have been narrowed as well, not just accepted.
        QCOMPARE(modeOf(at), 0700);
        if (before == "missing") {
            // The folders made on the way get the private mode too, and not just the last one.
            QCOMPARE(modeOf(base + "/on"), 0700);
            QCOMPARE(modeOf(base + "/on/the"), 0700);
        }
        QVERIFY(SafeFile::makePrivateFolder(at, &error)); // once there, again
    }

    void lockHeldElsewhereIsWaitedForWithABound()
    {
        const QString at = path("jar.lock");
        FileLock first;
        QString error;
        QVERIFY2(first.lock(at, 1000, &error), qPrintable(error));
        QCOMPARE(modeOf(at), 0600);
        FileLock second; // a descriptor of its own: as another program
        // The bound runs out while first still holds the lock, so the call returns false with a
        // reason instead of waiting on.
        QVERIFY(!second.lock(at, 200, &error));
        QVERIFY2(error.contains("another program held"), qPrintable(error));
        first.unlock();
        QVERIFY2(second.lock(at, 200, &error), qPrintable(error));
        QVERIFY(second.isLocked());
        // Never taken through a link.
        const QString linked = path("linked.lock");
        // second still holds the real lock file at this point, yet the reason must be the link:
        // the name is judged before the lock's holder matters.
        QVERIFY(QFile::link(at, linked));
        FileLock third;
        QVERIFY(!third.lock(linked, 200, &error));
        QVERIFY2(error.contains("is a link"), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "test_safefile.moc"
