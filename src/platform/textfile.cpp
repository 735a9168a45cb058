#include "platform/textfile.h"

#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>

#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tobrin {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
// The longest file name (in bytes) that Linux file systems accept.
constexpr qsizetype kNameMax = 255;

struct CodePoint {
    char32_t value;
    qsizetype units;    // UTF-16 units it takes in the text: 1 or 2
    bool loneSurrogate; // half a pair with no other half: no character at all
};

CodePoint codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2, false};
    if (c.isSurrogate())
        return {kReplacementCharacter, 1, true};
    return {c.unicode(), 1, false};
}

void appendReference(QByteArray &out, char32_t value)
{
    out += "&#";
    out += QByteArray::number(quint32(value));
    out += ';';
}

// Without a windows-1251 encoder: ASCII as it is and every other character as
// a reference, which any ASCII-compatible reading of the file shows rightly.
QByteArray encodeAsciiWithReferences(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const CodePoint cp = codePointAt(text, i);
        if (!cp.loneSurrogate && cp.value < 0x80)
            out += char(cp.value);
        else
            appendReference(out, cp.value);
        i += cp.units;
    }
    return out;
}

// A process limit on file size would otherwise end the program with SIGXFSZ
// in the middle of a report; ignored, the write fails with EFBIG instead and
// is reported like a full disk. Left alone when someone already handles it.
void ignoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current = {};
        if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGXFSZ, &ignore, nullptr);
        }
    });
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString systemText(int systemError)
{
    return QString::fromLocal8Bit(std::strerror(systemError));
}

QByteArray nameOf(const QString &path)
{
    return QFile::encodeName(path);
}

// What stands at a name that is not a regular file, in words; empty for a
// regular file or a folder (those have words of their own).
QString whatStandsThere(const QString &path, mode_t mode)
{
    if (S_ISLNK(mode)) {
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(nameOf(path).constData(), target.data(), target.size());
        const QString to = n > 0 ? QFile::decodeName(target.left(n)) : QString();
        return to.isEmpty() ? QStringLiteral("a symbolic link")
                            : QStringLiteral("a symbolic link (to %1)").arg(quoted(to));
    }
    if (S_ISREG(mode) || S_ISDIR(mode))
        return {};
    return SafeFile::kindOf(mode);
}

QString refusedKind(const QString &kind)
{
    return QStringLiteral("%1 stands at its name, not a regular file; nothing is written through "
                          "it or in its place")
        .arg(kind);
}

// systemError: errno as the failed open left it (0 when unknown); it only
// picks the words, the checks of the file and folder decide the rest.
QString whyNotCreated(const QString &path, int systemError)
{
    const QFileInfo info(path);
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    const QString detail = systemText(systemError);
    if (systemError == ENOSPC || systemError == EDQUOT)
        return QStringLiteral("the disk is full (%1)").arg(detail);
    if (systemError == EROFS)
        return QStringLiteral("the folder %1 is on a read-only file system (%2)")
            .arg(quoted(folder), detail);
    if (info.isDir())
        return QStringLiteral("a folder of that name stands in its place in the folder %1")
            .arg(quoted(folder));
    if (!QFileInfo(info.absolutePath()).isDir())
        return QStringLiteral("the folder %1 does not exist (%2)").arg(quoted(folder), detail);
    if (QFile::encodeName(info.fileName()).size() > kNameMax)
        return QStringLiteral("the file system refuses the name: it is %1 bytes long, more than "
                              "%2 (%3)")
            .arg(QFile::encodeName(info.fileName()).size())
            .arg(kNameMax)
            .arg(detail);
    if (info.exists() && !info.isWritable())
        return QStringLiteral("the existing file of that name is read-only (%1)").arg(detail);
    if (systemError == EACCES || systemError == EPERM
        || ::access(QFile::encodeName(info.absolutePath()).constData(), W_OK) != 0)
        return QStringLiteral("there is no permission to write in the folder %1 (%2)")
            .arg(quoted(folder), detail);
    return QStringLiteral("it could not be created in the folder %1 (%2)")
        .arg(quoted(folder), detail);
}

} // namespace

namespace {

// How much text is encoded at once: the encoder's work and memory stay small
// and linear however long a block is.
constexpr qsizetype kPieceUnits = 64 * 1024;

class Windows1251Encoder {
public:
    // The bytes of one piece of text (never half a surrogate pair).
    QByteArray encode(QStringView text)
    {
        if (!m_encode.isValid() || !m_decode.isValid())
            return encodeAsciiWithReferences(text);
        m_encode.resetState();
        m_decode.resetState();
        // Encode the piece and decode it back: a single-byte code page gives
        // exactly one byte per character (a substitute byte for one it cannot
        // hold, a best-fit byte for some), so walking text and bytes side by
        // side finds every character that did not come back as itself.
        const QByteArray bytes = m_encode(text);
        const QString back = m_decode(bytes);
        qsizetype characters = 0;
        for (qsizetype i = 0; i < text.size(); i += codePointAt(text, i).units)
            ++characters;
        // An encoder that does not give one byte per character cannot be
        // walked alongside; the piece is safe as ASCII and references.
        if (bytes.size() != characters || back.size() != bytes.size())
            return encodeAsciiWithReferences(text);
        if (!m_encode.hasError() && back == text)
            return bytes;

        QByteArray out;
        out.reserve(bytes.size() + 16);
        qsizetype j = 0;
        for (qsizetype i = 0; i < text.size(); ++j) {
            const CodePoint cp = codePointAt(text, i);
            if (cp.units == 1 && !cp.loneSurrogate && back.at(j) == text.at(i))
                out += bytes.at(j);
            else
                appendReference(out, cp.value);
            i += cp.units;
        }
        return out;
    }

private:
    QStringEncoder m_encode{"windows-1251", QStringConverter::Flag::Stateless};
    QStringDecoder m_decode{"windows-1251", QStringConverter::Flag::Stateless};
};

// Hands the encoding of text to sink piece by piece, in order; stops when
// sink returns false (and returns false then).
template <typename Sink>
bool encodeInPieces(const QString &text, Sink &&sink)
{
    Windows1251Encoder encoder;
    const qsizetype n = text.size();
    for (qsizetype at = 0; at < n;) {
        qsizetype end = std::min(n, at + kPieceUnits);
        // A surrogate pair stays in one piece, so it becomes one reference.
        if (end < n && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
            ++end;
        if (!sink(encoder.encode(QStringView(text).mid(at, end - at))))
            return false;
        at = end;
    }
    return true;
}

} // namespace

QByteArray encodeWindows1251(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    encodeInPieces(text, [&out](const QByteArray &piece) {
        out += piece;
        return true;
    });
    return out;
}

TextFile::~TextFile()
{
    close();
}

void TextFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd); // the lock goes with the descriptor
    m_fd = -1;
}

bool TextFile::create(const QString &path, QString *error)
{
    return open(path, true, error);
}

bool TextFile::openExisting(const QString &path, QString *error)
{
    return open(path, false, error);
}

bool TextFile::open(const QString &path, bool create, QString *error)
{
    ignoreFileSizeSignal();
    close();
    const QByteArray name = nameOf(path);

    // A look at the name first, so that nothing but a regular file is ever
    // opened (opening a device or a pipe can itself do something); the
    // descriptor is checked again below, since the name may change between.
    struct stat seen = {};
    if (::lstat(name.constData(), &seen) == 0) {
        if (S_ISDIR(seen.st_mode)) {
            setError(error,
                     create ? whyNotCreated(path, EISDIR)
                            : QStringLiteral("a folder now stands in its place"));
            return false;
        }
        if (const QString kind = whatStandsThere(path, seen.st_mode); !kind.isEmpty()) {
            setError(error, refusedKind(kind));
            return false;
        }
    } else if (!create && errno == ENOENT) {
        setError(error, QStringLiteral("the file was removed after its last block was written"));
        return false;
    }

    // No link followed, no wait for a pipe's reader, no terminal taken as
    // the program's own; emptied only once the lock is held, so a second
    // writer never destroys the first one's file.
    int flags = O_WRONLY | O_APPEND;
    if (create)
        flags |= O_CREAT;
    struct stat opened = {};
    int systemError = 0;
    const int fd = SafeFile::openRegular(name, flags, 0666, &opened, &systemError);
    if (fd < 0 && systemError != 0) {
        struct stat now = {};
        const bool exists = ::lstat(name.constData(), &now) == 0;
        if (systemError == ELOOP || systemError == ENXIO
            || (exists && !S_ISREG(now.st_mode) && !S_ISDIR(now.st_mode)))
            setError(error,
                     refusedKind(exists ? whatStandsThere(path, now.st_mode)
                                        : QStringLiteral("a symbolic link")));
        else if (!create && systemError == ENOENT)
            setError(error,
                     QStringLiteral("the file was removed after its last block was written"));
        else if (!create)
            setError(error,
                     QStringLiteral("it could not be opened to add the next block (%1)")
                         .arg(systemText(systemError)));
        else
            setError(error, whyNotCreated(path, systemError));
        return false;
    }

    if (fd < 0) {
        const QString kind = whatStandsThere(path, opened.st_mode);
        setError(error,
                 refusedKind(kind.isEmpty() ? QStringLiteral("something other than a "
                                                             "regular file")
                                            : kind));
        return false;
    }

    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        setError(error,
                 QStringLiteral("another run is writing this file right now; it is left as "
                                "that run writes it"));
        return false;
    }
    // (A file system without locks still gets its file: the lock only keeps
    // two runs of this program apart.)

    if (create && opened.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        const int systemError = errno;
        ::close(fd);
        setError(error, whyNotCreated(path, systemError));
        return false;
    }

    m_fd = fd;
    m_path = path;
    m_device = quint64(opened.st_dev);
    m_inode = quint64(opened.st_ino);
    return true;
}

bool TextFile::stillOurs(QString *error) const
{
    struct stat now = {};
    if (::lstat(nameOf(m_path).constData(), &now) != 0) {
        setError(error, QStringLiteral("the file was removed after its last block was written"));
        return false;
    }
    if (S_ISDIR(now.st_mode)) {
        setError(error, QStringLiteral("a folder now stands in its place"));
        return false;
    }
    if (const QString kind = whatStandsThere(m_path, now.st_mode); !kind.isEmpty()) {
        setError(error,
                 QStringLiteral("%1 now stands in its place; nothing more is written").arg(kind));
        return false;
    }
    if (quint64(now.st_dev) != m_device || quint64(now.st_ino) != m_inode) {
        setError(error,
                 QStringLiteral("another file now stands in its place; nothing more is "
                                "written"));
        return false;
    }
    return true;
}

bool TextFile::write(const QString &text, QString *error)
{
    if (m_fd < 0) {
        setError(error, QStringLiteral("the file is not open"));
        return false;
    }
    if (!stillOurs(error))
        return false;

    // Where this block begins: a block that cannot be written whole is taken
    // back, so the file stays complete up to its last block.
    struct stat before = {};
    const off_t blockStart = ::fstat(m_fd, &before) == 0 ? before.st_size : 0;
    qint64 written = 0;
    // Encoded and written piece by piece: a block of any length takes the
    // memory of one piece.
    const bool whole = encodeInPieces(text, [&](const QByteArray &bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            // A write cut short (the disk filled up part way) is retried for
            // the rest, so the second attempt reports why.
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int systemError = n < 0 ? errno : ENOSPC;
                const QString what = systemError == ENOSPC || systemError == EDQUOT
                    ? QStringLiteral("the disk is full")
                    : QStringLiteral(
                        "the disk is full or the file has grown beyond what is allowed");
                // The block's length is counted again only now, on failure.
                qint64 total = 0;
                encodeInPieces(text, [&total](const QByteArray &piece) {
                    total += piece.size();
                    return true;
                });
                setError(error,
                         QStringLiteral("%1: writing stopped after %2 of %3 bytes of a block (%4)")
                             .arg(what)
                             .arg(written)
                             .arg(total)
                             .arg(systemText(systemError)));
                return false;
            }
            done += qsizetype(n);
            written += n;
        }
        return true;
    });
    if (!whole && ::ftruncate(m_fd, blockStart) != 0) {
        // Nothing more to do: the reason already given stops the run.
    }
    return whole;
}

} // namespace tobrin
