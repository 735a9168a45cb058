/*
 * Opens, reads and replaces files through raw descriptors, so that each check is made on the very
 * file that was opened. An open first looks at the name, then goes through openRegular, and only a
 * file that passes every check sets m_fd, m_size and m_mode; read then works from that descriptor
 * and size. Writing needs no object: it fills a temporary file and renames it. Failures are passed
 * up as false with a text, put together by the small helpers at the top.
 */
#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tobrin {

namespace {

QString systemText(int systemError)
{
    return QString::fromLocal8Bit(std::strerror(systemError));
}

// Always returns false, so a caller can set the message and leave in one return statement; error
// may be null.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// A folder's descriptor, never through a link at its name.
int openFolder(const QByteArray &name)
{
    return ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folders missing on the way to folder, made readable by the user alone
// (what stands there already is left as it is, links included: only the
// program's own last folder is held to the stricter rule).
bool makeMissingFolders(const QString &folder, QString *error)
{
    // Recurses up to the nearest folder that exists, then makes the missing ones on the way back.
    // For /a/b/c with only /a present, the calls go c, b, a, and then b is made before c.
    const QByteArray name = QFile::encodeName(folder);
    struct stat st = {};
    if (::stat(name.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        return fail(error, QStringLiteral("%1 is not a folder").arg(folder));
    }
    // The root is its own parent, so comparing the two ends the recursion there.
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder && !makeMissingFolders(parent, error))
        return false;
    if (::mkdir(name.constData(), 0700) != 0) {
        if (errno == EEXIST)
            return true; // made by another program meanwhile
        return fail(error,
                    QStringLiteral("cannot make the folder %1: %2").arg(folder, systemText(errno)));
    }
    // The umask may have taken the user's own bits away.
    if (const int fd = openFolder(name); fd >= 0) {
        ::fchmod(fd, 0700);
        ::close(fd);
    }
    return true;
}

} // namespace

SafeFile::~SafeFile()
{
    close();
}

// Goes back to the empty state and may be called repeatedly. m_refusal is left alone, so the
// reason for a refused open outlives a close.
void SafeFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    m_mode = 0;
}

QString SafeFile::kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return QStringLiteral("a regular file");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("something other than a regular file");
}

int SafeFile::openRegular(const QByteArray &name, int flags, mode_t createMode, struct stat *opened,
                          int *systemError)
{
    // O_NONBLOCK lets the open of a pipe without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the program's controlling one. O_NOFOLLOW covers only the last part
    // of the name; links among the parent folders are still followed.
    const int fd = ::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          createMode);
    if (fd < 0) {
        *systemError = errno;
        return -1;
    }
    if (::fstat(fd, opened) != 0 || !S_ISREG(opened->st_mode)) {
        ::close(fd);
        *systemError = 0;
        return -1;
    }
    // A regular file never blocks; the flag only guarded the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool SafeFile::open(const QString &path, qint64 maxBytes, QString *error)
{
    // Whatever was open before is dropped first, so a failed open never leaves the previous file
    // readable.
    close();
    m_refusal = Refusal::None;
    const auto refuse = [&](Refusal refusal, const QString &why) {
        m_refusal = refusal;
        return fail(error, why);
    };
    const QByteArray name = QFile::encodeName(path);
    // A look at the name first: opening a device can itself do something,
    // so nothing but a regular file (or what stood there an instant ago) is
    // opened at all. The descriptor is checked again below.
    struct stat seen = {};
    if (::lstat(name.constData(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
        // Kept although nothing is opened, so that fileType() can tell the caller what stood at
        // the name.
        m_mode = seen.st_mode;
        if (S_ISLNK(seen.st_mode))
            return refuse(Refusal::Link, QStringLiteral("%1 is a link, not read").arg(path));
        return refuse(Refusal::NotRegular,
                      QStringLiteral("%1 is %2, not a regular file; not read")
                          .arg(path, kindOf(seen.st_mode)));
    }
    struct stat st = {};
    int systemError = 0;
    const int fd = openRegular(name, O_RDONLY, 0, &st, &systemError);
    if (fd < 0) {
        // ENOTDIR means that a parent in the path is not a folder, so no file can exist there; it
        // counts as missing too.
        if (systemError == ENOENT || systemError == ENOTDIR)
            return refuse(Refusal::Missing, QStringLiteral("%1 does not exist").arg(path));
        if (systemError == ELOOP)
            return refuse(Refusal::Link, QStringLiteral("%1 is a link, not read").arg(path));
        if (systemError == ELOOP)
            m_mode = S_IFLNK;
        if (systemError == 0)
            m_mode = st.st_mode;
        if (systemError == 0)
            return refuse(Refusal::NotRegular,
                          QStringLiteral("%1 is %2, not a regular file; not read")
                              .arg(path, kindOf(st.st_mode)));
        return refuse(Refusal::Unreadable,
                      QStringLiteral("%1 cannot be read: %2").arg(path, systemText(systemError)));
    }
    // A file of exactly maxBytes is accepted. The descriptor is closed by hand here because m_fd
    // does not own it yet.
    if (maxBytes >= 0 && st.st_size > maxBytes) {
        ::close(fd);
        return refuse(
            Refusal::TooLarge,
            QStringLiteral("%1 is larger than %2 bytes, not read").arg(path).arg(maxBytes));
    }
    m_fd = fd;
    m_size = qint64(st.st_size);
    m_mode = st.st_mode;
    return true;
}

QByteArray SafeFile::read(qint64 offset, qint64 maxBytes) const
{
    QByteArray data;
    // Refusing maxBytes of zero or less also keeps the clamp below valid, as its upper bound must
    // not be under its lower one. With a size of 100, offset 90 and maxBytes 50 give 10 bytes;
    // offset 120 gives none.
    if (m_fd < 0 || offset < 0 || maxBytes <= 0)
        return data;
    // Sized by what the file held when opened, never by what is asked.
    data.resize(qsizetype(std::clamp<qint64>(m_size - offset, 0, maxBytes)));
    qsizetype got = 0;
    // pread may return less than asked, so it is repeated from where it stopped. It takes its own
    // offset and leaves the descriptor's position alone, which lets read be const.
    while (got < data.size()) {
        const ssize_t n
            = ::pread(m_fd, data.data() + got, size_t(data.size() - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    data.truncate(got);
    return data;
}

// *data is assigned only after a successful open; on a refusal it keeps what it held.
bool SafeFile::readAll(const QString &path, qint64 maxBytes, QByteArray *data, QString *error,
                       Refusal *refusal)
{
    SafeFile file;
    const bool opened = file.open(path, maxBytes, error);
    if (refusal)
        *refusal = file.refusal();
    if (!opened)
        return false;
    *data = file.read(0, file.size());
    return true;
}

bool SafeFile::writeAll(const QString &path, QByteArrayView data, mode_t permissions,
                        Durability durability, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    // The temporary file sits in the same folder because rename cannot cross file systems.
    // mkostemp overwrites the six X in place, so temp holds the real name afterwards.
    QByteArray temp = name + ".tmp-XXXXXX";
    // mkostemp makes the file anew (never through a link), the user's alone
    // until the mode asked for is set on the descriptor.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("cannot write %1: %2").arg(path, systemText(errno)));
    // From here on ok carries the first failure: each later step is skipped once it is false.
    bool ok = ::fchmod(fd, permissions) == 0;
    qsizetype done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += n;
    }
    // The sync comes before the rename, so the name never points to data that has not been forced
    // out.
    if (ok && durability == Durability::Synced)
        ok = ::fsync(fd) == 0;
    // Saved before close, which could overwrite errno.
    int systemError = ok ? 0 : errno;
    // A late write error may show up only at close, so it counts as a failure, but it does not
    // replace an earlier one.
    if (::close(fd) != 0 && ok) {
        ok = false;
        systemError = errno;
    }
    // rename() replaces whatever stands at the name, a link included, and
    // never writes through it.
    if (ok && ::rename(temp.constData(), name.constData()) != 0) {
        ok = false;
        systemError = errno;
    }
    // The old file is untouched at this point, and only the temporary one is removed.
    if (!ok) {
        ::unlink(temp.constData());
        return fail(error,
                    QStringLiteral("cannot write %1: %2")
                        .arg(path, systemText(systemError ? systemError : EIO)));
    }
    return true;
}

bool SafeFile::makePrivateFolder(const QString &path, QString *error)
{
    // Cleaning also drops a trailing slash, with which lstat would follow a link at the name
    // instead of reporting it.
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    const QByteArray name = QFile::encodeName(folder);
    struct stat st = {};
    if (::lstat(name.constData(), &st) != 0) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent != folder && !makeMissingFolders(parent, error))
            return false;
        // If another program makes something at the name first, EEXIST is accepted; the second
        // lstat then puts it through the same checks as a folder that was there before.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return fail(
                error,
                QStringLiteral("cannot make the folder %1: %2").arg(folder, systemText(errno)));
        if (::lstat(name.constData(), &st) != 0)
            return fail(
                error,
                QStringLiteral("cannot make the folder %1: %2").arg(folder, systemText(errno)));
    }
    if (S_ISLNK(st.st_mode))
        return fail(error,
                    QStringLiteral("the folder %1 is a symbolic link; nothing is kept "
                                   "through it")
                        .arg(folder));
    if (!S_ISDIR(st.st_mode))
        return fail(error,
                    QStringLiteral("%1 is %2, not a folder").arg(folder, kindOf(st.st_mode)));
    if (st.st_uid != ::geteuid())
        return fail(error,
                    QStringLiteral("the folder %1 belongs to another user; nothing is kept there")
                        .arg(folder));
    // The mask includes the setuid, setgid and sticky bits, so 01700 is also reset to 0700.
    if ((st.st_mode & 07777) == 0700)
        return true;
    // The mode is changed through a descriptor opened without following links, so a link put at
    // the name after the checks makes the open fail rather than changing its target.
    const int fd = openFolder(name);
    const bool fixed = fd >= 0 && ::fchmod(fd, 0700) == 0;
    const int systemError = errno;
    if (fd >= 0)
        ::close(fd);
    if (!fixed)
        return fail(error,
                    QStringLiteral("cannot make the folder %1 private: %2")
                        .arg(folder, systemText(systemError)));
    return true;
}

} // namespace tobrin
