#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <csignal>
#include <mutex>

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

CodePoint codePointAt(const QString &text, qsizetype i)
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
QByteArray encodeAsciiWithReferences(const QString &text)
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

// One character at a time: only for when the encoder did not give one byte
// per character, which a single-byte code page always should.
QByteArray encodeEachCharacter(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const CodePoint cp = codePointAt(text, i);
        bool stored = false;
        if (!cp.loneSurrogate && cp.units == 1) {
            QStringEncoder encode("windows-1251", QStringConverter::Flag::Stateless);
            QStringDecoder decode("windows-1251", QStringConverter::Flag::Stateless);
            const QChar one = text.at(i);
            const QByteArray bytes = encode(QStringView(&one, 1));
            if (!encode.hasError() && bytes.size() == 1) {
                const QString back = decode(bytes);
                if (back.size() == 1 && back.at(0) == one) {
                    out += bytes;
                    stored = true;
                }
            }
        }
        if (!stored)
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

// systemError: errno as the failed open left it (0 when unknown); it only
// picks the words, the checks of the file and folder decide the rest.
QString whyNotCreated(const QString &path, const QFile &file, int systemError)
{
    const QFileInfo info(path);
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    const QString detail = file.errorString();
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

QString whyNotAppended(const QString &path, const QFile &file)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("a folder now stands in its place");
    if (!info.exists())
        return QStringLiteral("the file was removed after its last block was written");
    return QStringLiteral("it could not be opened to add the next block (%1)")
        .arg(file.errorString());
}

} // namespace

QByteArray encodeWindows1251(const QString &text)
{
    QStringEncoder encode("windows-1251", QStringConverter::Flag::Stateless);
    QStringDecoder decode("windows-1251", QStringConverter::Flag::Stateless);
    if (!encode.isValid() || !decode.isValid())
        return encodeAsciiWithReferences(text);

    // Encode the whole text at once and decode it back: a single-byte code
    // page gives exactly one byte per character (a substitute byte for one it
    // cannot hold, a best-fit byte for some), so walking text and bytes side
    // by side finds every character that did not come back as itself.
    const QByteArray bytes = encode(text);
    const QString back = decode(bytes);
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size(); i += codePointAt(text, i).units)
        ++characters;
    if (bytes.size() != characters || back.size() != bytes.size())
        return encodeEachCharacter(text);

    if (!encode.hasError() && back == text)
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

bool writeTextBlock(const QString &path, const QString &text, bool rewrite, QString *error)
{
    ignoreFileSizeSignal();

    const QByteArray bytes = encodeWindows1251(text);
    QFile file(path);
    // Unbuffered: every write goes to the system at once, so its failure is
    // seen here and not at some later flush.
    const QIODevice::OpenMode mode = rewrite
        ? QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered
        // ExistingOnly: an append must never quietly create a new, headless file.
        : QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly
            | QIODevice::Unbuffered;
    errno = 0;
    if (!file.open(mode)) {
        const int systemError = errno;
        setError(error,
                 rewrite ? whyNotCreated(path, file, systemError) : whyNotAppended(path, file));
        return false;
    }

    // Where this block begins: a block that cannot be written whole is taken
    // back, so the file stays complete up to its last block.
    const qint64 blockStart = rewrite ? 0 : file.size();
    qsizetype written = 0;
    while (written < bytes.size()) {
        // A write cut short (the disk filled up part way) is retried for the
        // rest, so the second attempt reports why.
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            const QString detail = file.errorString();
            const QString what = file.error() == QFileDevice::ResourceError
                ? QStringLiteral("the disk is full")
                : QStringLiteral("the disk is full or the file has grown beyond what is allowed");
            setError(error,
                     QStringLiteral("%1: writing stopped after %2 of %3 bytes of a block (%4)")
                         .arg(what)
                         .arg(written)
                         .arg(bytes.size())
                         .arg(detail));
            file.resize(blockStart);
            file.close();
            return false;
        }
        written += qsizetype(n);
    }

    file.close();
    if (file.error() != QFileDevice::NoError) {
        setError(error,
                 QStringLiteral("the file could not be closed after writing (%1)")
                     .arg(file.errorString()));
        return false;
    }
    return true;
}

} // namespace tobrin
