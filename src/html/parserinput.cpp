#include "html/parserinput.h"

#include "html/htmlencoding.h"
#include "html/wordscan.h"

#include <libxml/HTMLparser.h>

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringDecoder>

#include <array>
#include <cstring>
#include <memory>

namespace tobrin {

namespace {

// The converter name under which Qt (through ICU) decodes an encoding the
// way browsers do; the browsers' GBK, Big5 and EUC-KR are the wider
// supersets of the old standards.
const char *decoderName(const QByteArray &encoding)
{
    if (encoding == "GBK")
        return "gb18030";
    if (encoding == "Big5")
        return "Big5-HKSCS";
    if (encoding == "EUC-KR")
        return "windows-949";
    if (encoding == "Shift_JIS")
        return "windows-31j";
    if (encoding == "ISO-8859-8-I")
        return "ISO-8859-8";
    return encoding.constData();
}

bool isMultiByte(const QByteArray &encoding)
{
    return encoding == "GBK" || encoding == "gb18030" || encoding == "Big5" || encoding == "EUC-JP"
        || encoding == "ISO-2022-JP" || encoding == "Shift_JIS" || encoding == "EUC-KR";
}

const char kReplacement[] = "\xEF\xBF\xBD";

// The UTF-8 of one code point into out; returns its length (1 to 4).
int encodeUtf8(char32_t cp, char (&out)[4])
{
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// What browsers show for the references &#128; to &#159;: the characters
// windows-1252 has there (taken from its decoder), not C1 controls.
const std::array<char32_t, 32> &c1References()
{
    static const std::array<char32_t, 32> table = [] {
        std::array<char32_t, 32> t{};
        QByteArray bytes(32, '\0');
        for (int i = 0; i < 32; ++i)
            bytes[i] = char(0x80 + i);
        QStringDecoder dec("windows-1252", QStringConverter::Flag::Stateless);
        const QString s = dec(bytes);
        for (int i = 0; i < 32; ++i)
            t[i] = (s.size() == 32) ? char32_t(s.at(i).unicode()) : char32_t(0x80 + i);
        return t;
    }();
    return table;
}

constexpr int hexValue(uchar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A numeric character reference at p[0..n) ("&#..."): its length and the
// character to put in its place, when the parser would get it wrong (drop an
// out-of-range one, keep a C1 control). Returns 0 when it can stay as it is.
qsizetype fixNumericReference(const uchar *p, qsizetype n, char32_t *replacement)
{
    qsizetype i = 2;
    const bool hex = i < n && (p[i] == 'x' || p[i] == 'X');
    if (hex)
        ++i;
    const qsizetype digitsFrom = i;
    char32_t value = 0;
    for (; i < n; ++i) {
        const int d = hex ? hexValue(p[i]) : ((p[i] >= '0' && p[i] <= '9') ? p[i] - '0' : -1);
        if (d < 0)
            break;
        value = value * (hex ? 16 : 10) + char32_t(d);
        if (value > 0x10FFFF)
            value = 0x110000; // saturate: any longer run of digits stays out of range
    }
    if (i == digitsFrom)
        return 0; // "&#" followed by no digit is plain text
    if (i < n && p[i] == ';')
        ++i;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        *replacement = 0xFFFD;
        return i;
    }
    if (value >= 0x80 && value <= 0x9F) {
        const char32_t mapped = c1References()[value - 0x80];
        if (mapped == value)
            return 0;
        *replacement = mapped;
        return i;
    }
    return 0;
}

// The UTF-8 of a named character reference ("&name;") as the parser would
// put it in the text or an attribute value: looked up in the parser's own
// table, so that the same names mean the same characters. Only references
// to characters outside ASCII are given: "&amp;", "&lt;" and the like stay,
// since what they stand for is markup. Returns the length of the reference
// (0 when it stays as written) and puts its UTF-8 into utf8.
//
// Why at all: the parser looks each reference up by walking its table of
// 253 names, which on a page full of &nbsp; and &mdash; is a tenth of the
// whole parse. Written out here, each distinct name is looked up once per
// thread. Where the parser keeps references as they are (in scripts, styles
// and comments) nothing of it is ever shown or followed.
qsizetype expandNamedReference(const uchar *p, qsizetype n, char (&utf8)[4], int *length)
{
    // The names of the table are letters and digits; anything else after
    // the letters ('.', '-', ':', a letter outside ASCII) makes a longer
    // name for the parser, which is left for it to read.
    constexpr qsizetype kLongestName = 31;
    qsizetype j = 1;
    while (j < n && j <= kLongestName + 1
           && ((p[j] >= 'a' && p[j] <= 'z') || (p[j] >= 'A' && p[j] <= 'Z')
               || (j > 1 && p[j] >= '0' && p[j] <= '9')))
        ++j;
    if (j == 1 || j > kLongestName + 1 || j >= n || p[j] != ';')
        return 0;

    // A small table per thread, by name; a name that meets another in its
    // slot is looked up again (there are few names in use on one page).
    struct Slot {
        char name[kLongestName + 1];
        unsigned char nameLength; // 0: empty
        unsigned char length;     // of utf8; 0: the reference stays as written
        char utf8[4];
    };
    thread_local Slot slots[64] = {};
    const qsizetype nameLength = j - 1;
    unsigned hash = 2166136261u;
    for (qsizetype k = 1; k < j; ++k)
        hash = (hash ^ p[k]) * 16777619u;
    Slot &slot = slots[(hash ^ (hash >> 16)) % 64];
    if (slot.nameLength != nameLength || std::memcmp(slot.name, p + 1, size_t(nameLength)) != 0) {
        std::memcpy(slot.name, p + 1, size_t(nameLength));
        slot.name[nameLength] = '\0';
        slot.nameLength = static_cast<unsigned char>(nameLength);
        slot.length = 0;
        const htmlEntityDesc *entity
            = htmlEntityLookup(reinterpret_cast<const xmlChar *>(slot.name));
        if (entity && entity->value >= 0x80 && entity->value <= 0x10FFFF
            && !(entity->value >= 0xD800 && entity->value <= 0xDFFF))
            slot.length
                = static_cast<unsigned char>(encodeUtf8(char32_t(entity->value), slot.utf8));
    }
    if (slot.length == 0)
        return 0;
    std::memcpy(utf8, slot.utf8, 4);
    *length = slot.length;
    return j + 1;
}

// A character reference at p[0..n) (p[0] is '&') that is written out before
// the parser sees it: a numeric one the parser would get wrong, or (with
// expandNamed) a named one to a character outside ASCII. Returns its length
// and puts the UTF-8 to write in its place into utf8 (*length bytes), which
// is never longer than the reference; 0 when it stays as written.
qsizetype referenceToWrite(const uchar *p, qsizetype n, bool expandNamed, char (&utf8)[4],
                           int *length)
{
    if (n > 2 && p[1] == '#') {
        char32_t replacement = 0;
        const qsizetype len = fixNumericReference(p, n, &replacement);
        if (len > 0)
            *length = encodeUtf8(replacement, utf8);
        return len;
    }
    return expandNamed ? expandNamedReference(p, n, utf8, length) : 0;
}

// Makes UTF-8 the parser can take whole: each maximal invalid subpart becomes
// U+FFFD (as the Encoding standard's decoder does), NUL becomes U+FFFD so no
// text is cut short, and numeric references are mended. Copies only when
// something has to change; returns false when the input is fine as it is.
bool cleanUtf8(const char *data, qsizetype n, QByteArray &out, bool expandNamed)
{
    const auto *p = reinterpret_cast<const uchar *>(data);
    qsizetype copied = 0; // bytes of the input already in out (or unchanged)
    // Written through a pointer into out, sized ahead: an append per edit
    // cost more than the edits on a page full of references. Null until the
    // first edit: nothing changed.
    char *o = nullptr;
    char *limit = nullptr;
    // The plain bytes since the last edit, then `with` in place of the
    // `consumed` bytes at `at`.
    auto edit = [&](qsizetype at, qsizetype consumed, const char *with, qsizetype withLength) {
        const qsizetype plain = at - copied;
        if (limit - o < plain + withLength) {
            // References only shrink the page, a bad byte grows it by two.
            const qsizetype used = o ? o - out.constData() : 0;
            out.resize(qMax(used + plain + withLength + n / 16 + 16,
                            o ? 2 * out.size() : n + n / 16 + 16));
            o = out.data() + used;
            limit = out.data() + out.size();
        }
        std::memcpy(o, data + copied, size_t(plain));
        o += plain;
        std::memcpy(o, with, size_t(withLength));
        o += withLength;
        copied = at + consumed;
    };
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        i = html::wordscan::skipPlainText(p, i, n);
#endif
        // Skip plain bytes eight at a time (none of them NUL, '&' or above
        // 0x7F), up to the first one that needs a look.
        while (i + 8 <= n) {
            const quint64 special = html::wordscan::specialBytes(html::wordscan::load(p + i));
            if (special) {
                i += html::wordscan::firstMarked(special);
                break;
            }
            i += 8;
        }
        if (i >= n)
            break;
        const uchar c = p[i];
        if (c >= 0x80) {
            if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
                // Runs of two-byte characters (Cyrillic), four at a time.
                i += 2;
                while (i + 8 <= n) {
                    const int chars
                        = html::wordscan::twoByteCharacters(html::wordscan::load(p + i));
                    i += 2 * chars;
                    if (chars < 4)
                        break;
                }
                while (i + 1 < n && p[i] >= 0xC2 && p[i] <= 0xDF && (p[i + 1] & 0xC0) == 0x80)
                    i += 2;
                continue;
            }
            // A well-formed sequence stays as it is; the first byte that
            // breaks it ends the invalid part.
            int need = 0;
            uchar lower = 0x80, upper = 0xBF;
            if (c >= 0xC2 && c <= 0xDF) {
                need = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                need = 2;
                if (c == 0xE0)
                    lower = 0xA0;
                if (c == 0xED)
                    upper = 0x9F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                need = 3;
                if (c == 0xF0)
                    lower = 0x90;
                if (c == 0xF4)
                    upper = 0x8F;
            } else {
                edit(i, 1, kReplacement, 3);
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            int seen = 0;
            while (seen < need && j < n && p[j] >= lower && p[j] <= upper) {
                lower = 0x80;
                upper = 0xBF;
                ++j;
                ++seen;
            }
            if (seen < need)
                edit(i, j - i, kReplacement, 3);
            i = j;
            continue;
        }
        if (c == 0) {
            edit(i, 1, kReplacement, 3);
            ++i;
            continue;
        }
        if (c == '&') {
            char utf8[4];
            int length = 0;
            const qsizetype len = referenceToWrite(p + i, n - i, expandNamed, utf8, &length);
            if (len > 0) {
                edit(i, len, utf8, length);
                i += len;
                continue;
            }
        }
        ++i;
    }
    if (!o)
        return false;
    edit(n, 0, kReplacement, 0);
    out.truncate(o - out.constData());
    return true;
}

// Qt's UTF-16 decoder passes unpaired surrogates through; the parser must
// never see them.
void replaceLoneSurrogates(QString &s)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s.at(i).unicode();
        if (u < 0xD800 || u > 0xDFFF)
            continue;
        if (u <= 0xDBFF && i + 1 < n && s.at(i + 1).unicode() >= 0xDC00
            && s.at(i + 1).unicode() <= 0xDFFF) {
            ++i;
            continue;
        }
        s[i] = QChar(0xFFFD);
    }
}

QString decodeLegacy(QByteArrayView bytes, const QByteArray &encoding)
{
    if (encoding == "x-user-defined") {
        // Not a table: the upper half maps onto U+F780.. one for one.
        QString s(bytes.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const uchar b = uchar(bytes[i]);
            s[i] = QChar(b < 0x80 ? char16_t(b) : char16_t(0xF780 + b - 0x80));
        }
        return s;
    }
    QStringDecoder decoder(decoderName(encoding));
    if (!decoder.isValid())
        decoder = QStringDecoder("windows-1252");
    if (!isMultiByte(encoding))
        return decoder(bytes);
    // A multi-byte converter keeps a truncated last character pending and
    // never reports it; a closing line feed forces it out as an error.
    QByteArray closed;
    closed.reserve(bytes.size() + 1);
    closed.append(bytes.data(), bytes.size());
    closed.append('\n');
    QString s = decoder(closed);
    if (s.endsWith(u'\n'))
        s.chop(1);
    // ICU marks an invalid sequence with SUB (U+001A) in these encodings;
    // when the page held no SUB byte of its own, each one is such a mark.
    if (!bytes.contains('\x1A'))
        s.replace(QChar(0x1A), QChar(0xFFFD));
    return s;
}

bool isSingleByte(const QByteArray &encoding)
{
    return !isMultiByte(encoding) && encoding != "UTF-8" && encoding != "UTF-16LE"
        && encoding != "UTF-16BE" && encoding != "replacement";
}

// The UTF-8 of each byte of a single-byte encoding, as QStringDecoder decodes
// it, so that a page goes to UTF-8 in one pass without a QString between.
struct ByteToUtf8 {
    char utf8[256][4];
    uchar length[256];
};

const ByteToUtf8 &byteToUtf8(const QByteArray &encoding)
{
    static QMutex mutex;
    static QHash<QByteArray, std::shared_ptr<const ByteToUtf8>> cache;
    const QMutexLocker lock(&mutex);
    auto &entry = cache[encoding];
    if (!entry) {
        auto table = std::make_shared<ByteToUtf8>();
        QByteArray all(256, '\0');
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        const QString decoded = decodeLegacy(all, encoding);
        for (int b = 0; b < 256; ++b) {
            // One character per byte is what a single-byte decoder gives;
            // anything else counts as an undecodable byte.
            QString one = decoded.size() == 256 ? QString(decoded.at(b))
                                                : decodeLegacy(all.sliced(b, 1), encoding);
            // ICU marks an undecodable byte with SUB in some tables.
            if (one.size() != 1 || one.at(0).isSurrogate() || b == 0
                || (one.at(0).unicode() == 0x1A && b != 0x1A))
                one = QString(QChar(0xFFFD));
            const QByteArray u = one.toUtf8();
            table->length[b] = uchar(u.size());
            std::memcpy(table->utf8[b], u.constData(), size_t(u.size()));
        }
        entry = table;
    }
    return *entry;
}

// A single-byte page to clean UTF-8 in one pass, mending NUL bytes and
// character references as cleanUtf8 does.
void singleByteToUtf8(QByteArrayView bytes, const QByteArray &encoding, bool expandNamed,
                      QByteArray &out)
{
    const ByteToUtf8 &table = byteToUtf8(encoding);
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    out.resize(n * 3 + 16); // within its capacity, nothing is allocated
    char *o = out.data();
    qsizetype i = 0;
    while (i < n) {
        // Plain bytes go over eight at a time; all eight are copied, but
        // only those before the first one that needs a look count.
        while (i + 8 <= n) {
            const quint64 special = html::wordscan::specialBytes(html::wordscan::load(p + i));
            std::memcpy(o, p + i, 8);
            if (special) {
                const int plain = html::wordscan::firstMarked(special);
                o += plain;
                i += plain;
                break;
            }
            o += 8;
            i += 8;
        }
        if (i >= n)
            break;
        uchar c = p[i];
        if (c >= 0x80 || c == 0) {
            // Text of the upper half (words and the spaces and signs between
            // them) eight bytes at a time, every byte through the table
            // (which keeps ASCII as it is), up to a '&' or eight bytes of
            // plain ASCII: no decision per byte, so none at each word's end.
            while (i + 8 <= n) {
                const quint64 w = html::wordscan::load(p + i);
                if ((w & html::wordscan::kHighs) == 0
                    || html::wordscan::bytesBelow(w ^ (html::wordscan::kOnes * '&'), 1) != 0)
                    break;
                for (int k = 0; k < 8; ++k) {
                    const uchar b = p[i + k];
                    std::memcpy(o, table.utf8[b], 4);
                    o += table.length[b];
                }
                i += 8;
            }
            if (i >= n)
                break;
            c = p[i];
            if (c < 0x80 && c != 0)
                continue;
            // A word of letters from the upper half, in one loop.
            do {
                std::memcpy(o, table.utf8[c], 4);
                o += table.length[c];
                ++i;
            } while (i < n && ((c = p[i]) >= 0x80 || c == 0));
            continue;
        }
        if (c == '&') {
            char utf8[4];
            int length = 0;
            const qsizetype len = referenceToWrite(p + i, n - i, expandNamed, utf8, &length);
            if (len > 0) {
                std::memcpy(o, utf8, size_t(length));
                o += length;
                i += len;
                continue;
            }
        }
        *o++ = char(c);
        ++i;
    }
    out.truncate(o - out.constData());
}

} // namespace

ParserInput ParserInput::fromBytes(const QByteArray &bytes, QByteArrayView contentType,
                                   References references, QByteArray *scratch)
{
    const bool expandNamed = references == References::NamedWrittenOut;
    ParserInput in;
    int bom = 0;
    in.encoding = HtmlEncoding::sniff(bytes, contentType, &bom);
    const QByteArrayView body = QByteArrayView(bytes).sliced(bom);
    // Where made bytes go: resize(0) keeps a buffer's memory, clear() would not.
    QByteArray &made = scratch ? *scratch : in.storage;
    made.resize(0);

    if (in.encoding == "UTF-8") {
        if (cleanUtf8(body.data(), body.size(), made, expandNamed)) {
            in.data = made.constData();
            in.size = made.size();
        } else {
            in.storage = bytes; // shares the caller's bytes, keeps them alive
            in.data = in.storage.constData() + bom;
            in.size = body.size();
        }
        return in;
    }

    if (isSingleByte(in.encoding)) {
        singleByteToUtf8(body, in.encoding, expandNamed, made);
        in.data = made.constData();
        in.size = made.size();
        return in;
    }

    QString text;
    if (in.encoding == "replacement") {
        // Encodings browsers refuse to decode at all (a known attack path).
        if (!body.isEmpty())
            text = QString(QChar(0xFFFD));
    } else if (in.encoding == "UTF-16LE" || in.encoding == "UTF-16BE") {
        QStringDecoder decoder(in.encoding == "UTF-16LE" ? QStringConverter::Utf16LE
                                                         : QStringConverter::Utf16BE,
                               QStringConverter::Flag::Stateless);
        text = decoder(body);
        replaceLoneSurrogates(text);
    } else {
        text = decodeLegacy(body, in.encoding);
    }
    const QByteArray utf8 = text.toUtf8();
    if (cleanUtf8(utf8.constData(), utf8.size(), made, expandNamed)) {
        in.data = made.constData();
        in.size = made.size();
    } else {
        in.storage = utf8;
        in.data = in.storage.constData();
        in.size = in.storage.size();
    }
    return in;
}

namespace {

// Whether a piece of the page may end just before c: an ASCII byte that no
// character reference goes on through (nor the name or digits of one), and
// that ends any character before it, so both sides come out as they would
// from the whole page.
constexpr bool piecesPartBefore(uchar c)
{
    return c < 0x80
        && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#'
             || c == ';' || c == '&');
}

} // namespace

ParserInput::Pieces::Pieces(const QByteArray &bytes, QByteArrayView contentType,
                            References references)
    : m_bytes(bytes), m_expandNamed(references == References::NamedWrittenOut)
{
    int bom = 0;
    m_encoding = HtmlEncoding::sniff(bytes, contentType, &bom);
    m_pageBytes = bytes.size() - bom;
    m_empty = m_pageBytes == 0;
    if (m_encoding == "UTF-8" || isSingleByte(m_encoding)) {
        m_singleByte = m_encoding != "UTF-8";
        m_next = m_bytes.constData() + bom;
        m_end = m_bytes.constData() + m_bytes.size();
        return;
    }
    const ParserInput whole = fromBytes(bytes, contentType, references, &m_whole);
    m_wholeStorage = whole.storage; // keeps what data points into alive
    m_out = whole.data;
    m_outLeft = whole.size;
    m_empty = whole.size == 0;
}

bool ParserInput::Pieces::nextPiece()
{
    if (m_next == m_end)
        return false;
    const char *stop = m_end;
    if (m_end - m_next > kPieceBytes) {
        stop = m_next + kPieceBytes;
        while (stop < m_end && !piecesPartBefore(uchar(*stop)))
            ++stop;
    }
    const qsizetype n = stop - m_next;
    QByteArray &made = m_piece.get();
    made.resize(0);
    if (m_singleByte) {
        singleByteToUtf8(QByteArrayView(m_next, n), m_encoding, m_expandNamed, made);
        m_out = made.constData();
        m_outLeft = made.size();
    } else if (cleanUtf8(m_next, n, made, m_expandNamed)) {
        m_out = made.constData();
        m_outLeft = made.size();
    } else {
        m_out = m_next; // clean as it is: read where it lies
        m_outLeft = n;
    }
    m_next = stop;
    return true;
}

qsizetype ParserInput::Pieces::read(char *out, qsizetype max)
{
    while (m_outLeft == 0) {
        if (!nextPiece())
            return 0;
    }
    const qsizetype n = qMin(max, m_outLeft);
    std::memcpy(out, m_out, size_t(n));
    m_out += n;
    m_outLeft -= n;
    return n;
}

} // namespace tobrin
