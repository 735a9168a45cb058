#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace tobrin {

// The one way the program opens the files it keeps for itself (cache
// entries, the cookie jar, the settings) and the files a user hands it to
// read (an exported cookies.txt, a browser's cookie database).
//
// Reading: the name is opened without following a link that stands at it and
// without waiting on what stands there (a named pipe with no writer, a
// device), and only a regular file is kept; its size is looked at after the
// open, on the file actually opened, so nothing can be swapped in between.
// Writing: a file is written whole under a temporary name of its own in the
// same folder, with the mode asked for whatever the umask, and renamed over
// the old one, so a reader meets the old file or the new one, never half of
// one, and a link at the name is replaced, never written through.
class SafeFile {
public:
    // Why an open failed, for callers that treat some failures alike (a file
    // that is not there yet is often no failure at all).
    enum class Refusal { None, Missing, Link, NotRegular, TooLarge, Unreadable };
    // Whether a written file is forced to the disk before it is renamed
    // into place: files that hold what cannot be had again are; a cache
    // entry, which is only fetched again when lost, is not.
    enum class Durability { Synced, Unsynced };

    SafeFile() = default;
    ~SafeFile();
    SafeFile(const SafeFile &) = delete;
    SafeFile &operator=(const SafeFile &) = delete;

    // Opens path for reading. maxBytes: a larger file is refused (negative:
    // any size). False with the reason in *error; refusal() says which.
    bool open(const QString &path, qint64 maxBytes, QString *error);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    Refusal refusal() const { return m_refusal; }
    qint64 size() const { return m_size; }
    mode_t permissions() const { return m_mode & 07777; }
    // The type of what stood at the name (S_IFREG, S_IFIFO...), also when
    // the open was refused for it.
    mode_t fileType() const { return m_mode & S_IFMT; }
    int handle() const { return m_fd; }
    // Up to maxBytes from offset: fewer at the file's end or when a read
    // fails.
    QByteArray read(qint64 offset, qint64 maxBytes) const;

    // The whole of a regular file, at most maxBytes, into *data.
    static bool readAll(const QString &path, qint64 maxBytes, QByteArray *data, QString *error,
                        Refusal *refusal = nullptr);
    // Replaces path with data; the new file has the given permission bits.
    static bool writeAll(const QString &path, QByteArrayView data, mode_t permissions,
                         Durability durability, QString *error);
    // A folder of the user's own for the program's files, readable by the
    // user alone: the folders missing on the way are made (mode 0700), and
    // the last one, when it was there already, is set to 0700 if it is a
    // real folder of this user. A link, anything but a folder, or another
    // user's folder at that name is refused and left as it is.
    static bool makePrivateFolder(const QString &path, QString *error);

    // The step every safe open shares, for writers with rules of their own
    // (the report): flags with O_NOFOLLOW, O_NONBLOCK, O_NOCTTY and O_CLOEXEC
    // added; a descriptor only for a regular file, blocking again. -1 when
    // none: *systemError is the failed open's errno, or 0 when something
    // other than a regular file was opened (*opened then says what).
    static int openRegular(const QByteArray &name, int flags, mode_t createMode,
                           struct stat *opened, int *systemError);
    // "a named pipe (FIFO)", "a device", "a folder"... for a file type.
    static QString kindOf(mode_t mode);

private:
    int m_fd = -1;
    qint64 m_size = 0;
    mode_t m_mode = 0;
    Refusal m_refusal = Refusal::None;
};

} // namespace tobrin
