#pragma once

#include <QString>

namespace tobrin {

// The bytes TextFile writes for text: windows-1251 with no byte-order mark,
// a character that code page cannot hold as an HTML numeric character
// reference (&#NNNN;, one reference for a surrogate pair).
QByteArray encodeWindows1251(const QString &text);

// A text file written block by block in windows-1251 (see encodeWindows1251)
// through one descriptor held for the file's whole life.
//
// Only a regular file is ever written, and never through a symbolic link:
// a link (dangling or not), a named pipe, a device, a socket or a folder at
// the name is refused with words that say what stands there, and nothing is
// opened or written anywhere else. While open, the file holds an exclusive
// lock, so a second writer of the same file is refused at once and the first
// one's content is left alone. Before every block the name is checked to
// still lead to this very file: a file removed, or another file or a link put
// in its place, stops the writing with the reason, and the file keeps what was
// written before. Every block is written whole or taken back.
class TextFile {
public:
    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;

    // Creates the file (or empties the existing regular file of that name,
    // once the lock is held). False, with the reason in words in *error.
    bool create(const QString &path, QString *error);
    // Opens an existing regular file to add blocks at its end.
    bool openExisting(const QString &path, QString *error);
    // Appends one block. False, with the reason in *error, when the file is
    // no longer the one opened or the block could not be written whole.
    bool write(const QString &text, QString *error);
    // Releases the file and its lock.
    void close();
    bool isOpen() const { return m_fd >= 0; }

private:
    bool open(const QString &path, bool create, QString *error);
    bool stillOurs(QString *error) const;

    int m_fd = -1;
    QString m_path;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

} // namespace tobrin
