#include "html/htmlencoding.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringDecoder>

#include <array>
#include <cstring>
#include <memory>

namespace tobrin {

namespace {

// Every label browsers accept, with the encoding it names. Only names: the
// byte-to-character tables themselves come from QStringDecoder.
struct LabelGroup {
    const char *encoding;
    std::initializer_list<const char *> labels;
};

const LabelGroup kLabelGroups[] = {
    {"UTF-8",
     {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {"IBM866", {"866", "cp866", "csibm866", "ibm866"}},
    {"ISO-8859-2",
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
      "iso_8859-2:1987", "l2", "latin2"}},
    {"ISO-8859-3",
     {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
      "iso_8859-3:1988", "l3", "latin3"}},
    {"ISO-8859-4",
     {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
      "iso_8859-4:1988", "l4", "latin4"}},
    {"ISO-8859-5",
     {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
      "iso_8859-5", "iso_8859-5:1988"}},
    {"ISO-8859-6",
     {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
      "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
      "iso_8859-6", "iso_8859-6:1987"}},
    {"ISO-8859-7",
     {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
      "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
    {"ISO-8859-8",
     {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
      "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
    {"ISO-8859-8-I", {"csiso88598i", "iso-8859-8-i", "logical"}},
    {"ISO-8859-10",
     {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
    {"ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
    {"ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
    {"ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {"ISO-8859-16", {"iso-8859-16"}},
    {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {"KOI8-U", {"koi8-ru", "koi8-u"}},
    {"macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {"windows-874",
     {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {"windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
    {"windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
    {"windows-1252",
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
      "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
      "us-ascii", "windows-1252", "x-cp1252"}},
    {"windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
    {"windows-1254",
     {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
      "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
    {"windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
    {"windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
    {"windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
    {"windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
    {"x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
    {"GBK",
     {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
      "iso-ir-58", "x-gbk"}},
    {"gb18030", {"gb18030"}},
    {"Big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {"ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
    {"Shift_JIS",
     {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
      "x-sjis"}},
    {"EUC-KR",
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
      "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
    {"replacement",
     {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
    {"UTF-16BE", {"unicodefffe", "utf-16be"}},
    {"UTF-16LE",
     {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
    {"x-user-defined", {"x-user-defined"}},
};

const QHash<QByteArray, QByteArray> &labelMap()
{
    static const QHash<QByteArray, QByteArray> map = [] {
        QHash<QByteArray, QByteArray> m;
        for (const LabelGroup &g : kLabelGroups)
            for (const char *label : g.labels)
                m.insert(QByteArray(label), QByteArray(g.encoding));
        return m;
    }();
    return map;
}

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

constexpr bool isAsciiWhitespace(uchar c)
{
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

constexpr bool isAsciiAlpha(uchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr uchar asciiLower(uchar c)
{
    return (c >= 'A' && c <= 'Z') ? uchar(c + 0x20) : c;
}

bool startsWithNoCase(QByteArrayView s, qsizetype at, const char *lowerWord)
{
    for (qsizetype i = 0; lowerWord[i]; ++i) {
        if (at + i >= s.size() || asciiLower(uchar(s[at + i])) != uchar(lowerWord[i]))
            return false;
    }
    return true;
}

// The encoding a meta element's content attribute names ("text/html;
// charset=windows-1251"), as browsers extract it.
QByteArray encodingFromMetaContent(QByteArrayView s)
{
    qsizetype pos = 0;
    for (;;) {
        qsizetype at = -1;
        for (qsizetype i = pos; i + 7 <= s.size(); ++i) {
            if (startsWithNoCase(s, i, "charset")) {
                at = i;
                break;
            }
        }
        if (at < 0)
            return {};
        pos = at + 7;
        while (pos < s.size() && isAsciiWhitespace(uchar(s[pos])))
            ++pos;
        if (pos >= s.size())
            return {};
        if (s[pos] != '=')
            continue; // look for the next "charset" from here
        ++pos;
        while (pos < s.size() && isAsciiWhitespace(uchar(s[pos])))
            ++pos;
        if (pos >= s.size())
            return {};
        const char first = s[pos];
        if (first == '"' || first == '\'') {
            const qsizetype close = s.indexOf(first, pos + 1);
            if (close < 0)
                return {};
            return HtmlEncoding::forLabel(s.sliced(pos + 1, close - pos - 1));
        }
        qsizetype end = pos;
        while (end < s.size() && !isAsciiWhitespace(uchar(s[end])) && s[end] != ';')
            ++end;
        return HtmlEncoding::forLabel(s.sliced(pos, end - pos));
    }
}

// The prescan's "get an attribute" steps over the bytes at pos. Returns false
// when there is no further attribute (or the bytes ran out).
bool getAttribute(QByteArrayView s, qsizetype &pos, QByteArray &name, QByteArray &value)
{
    const qsizetype n = s.size();
    auto at = [&](qsizetype i) { return uchar(s[i]); };
    while (pos < n && (isAsciiWhitespace(at(pos)) || at(pos) == '/'))
        ++pos;
    if (pos >= n || at(pos) == '>')
        return false;
    name.clear();
    value.clear();
    // The name.
    for (;;) {
        if (pos >= n)
            return false;
        const uchar c = at(pos);
        if (c == '=' && !name.isEmpty()) {
            ++pos;
            goto valueStart;
        }
        if (isAsciiWhitespace(c))
            break;
        if (c == '/' || c == '>')
            return true;
        name.append(char(asciiLower(c)));
        ++pos;
    }
    // Spaces after the name.
    while (pos < n && isAsciiWhitespace(at(pos)))
        ++pos;
    if (pos >= n)
        return false;
    if (at(pos) != '=')
        return true;
    ++pos;
valueStart:
    while (pos < n && isAsciiWhitespace(at(pos)))
        ++pos;
    if (pos >= n)
        return false;
    {
        const uchar c = at(pos);
        if (c == '"' || c == '\'') {
            for (++pos; pos < n; ++pos) {
                if (at(pos) == c) {
                    ++pos;
                    return true;
                }
                value.append(char(asciiLower(at(pos))));
            }
            return false;
        }
        if (c == '>')
            return true;
        value.append(char(asciiLower(c)));
        ++pos;
    }
    for (; pos < n; ++pos) {
        const uchar c = at(pos);
        if (isAsciiWhitespace(c) || c == '>')
            return true;
        value.append(char(asciiLower(c)));
    }
    return false;
}

// An XML declaration's encoding ("<?xml version="1.0" encoding="koi8-r"?>"),
// which browsers honour when no meta names one.
QByteArray xmlDeclarationEncoding(QByteArrayView s)
{
    if (!s.startsWith("<?xml"))
        return {};
    const qsizetype gt = s.indexOf('>');
    if (gt < 0)
        return {};
    const QByteArrayView decl = s.first(gt);
    qsizetype pos = decl.indexOf("encoding", 5);
    if (pos < 0)
        return {};
    pos += 8;
    while (pos < decl.size() && uchar(decl[pos]) <= 0x20)
        ++pos;
    if (pos >= decl.size() || decl[pos] != '=')
        return {};
    ++pos;
    while (pos < decl.size() && uchar(decl[pos]) <= 0x20)
        ++pos;
    if (pos >= decl.size() || (decl[pos] != '"' && decl[pos] != '\''))
        return {};
    const char quote = decl[pos];
    const qsizetype close = decl.indexOf(quote, pos + 1);
    if (close < 0)
        return {};
    QByteArray enc = HtmlEncoding::forLabel(decl.sliced(pos + 1, close - pos - 1));
    if (enc == "UTF-16LE" || enc == "UTF-16BE")
        enc = "UTF-8";
    return enc;
}

// --- decoding to clean UTF-8 ------------------------------------------------

const char kReplacement[] = "\xEF\xBF\xBD";

void appendUtf8(QByteArray &out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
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
    c = asciiLower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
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

// True when none of the eight bytes in w is NUL, '&' or above 0x7F: such a
// run needs no attention and is passed over whole.
inline bool eightPlainBytes(quint64 w)
{
    constexpr quint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const quint64 amp = w ^ (ones * '&');
    return ((w | ((w - ones) & ~w) | ((amp - ones) & ~amp)) & highs) == 0;
}

// Makes UTF-8 the parser can take whole: each maximal invalid subpart becomes
// U+FFFD (as the Encoding standard's decoder does), NUL becomes U+FFFD so no
// text is cut short, and numeric references are mended. Copies only when
// something has to change; returns false when the input is fine as it is.
bool cleanUtf8(const char *data, qsizetype n, QByteArray &out)
{
    const auto *p = reinterpret_cast<const uchar *>(data);
    qsizetype copied = 0; // bytes of the input already in out (or unchanged)
    bool changed = false;
    auto edit = [&](qsizetype at, qsizetype consumed) {
        if (!changed) {
            out.reserve(n + n / 16 + 16);
            changed = true;
        }
        out.append(data + copied, at - copied);
        copied = at + consumed;
    };
    qsizetype i = 0;
    while (i < n) {
        // Skip eight plain bytes at a time: none of them NUL, '&' or above 0x7F.
        while (i + 8 <= n) {
            quint64 w;
            std::memcpy(&w, p + i, 8);
            if (!eightPlainBytes(w))
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const uchar c = p[i];
        if (c >= 0x80) {
            if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
                // Runs of two-byte characters (Cyrillic) in a tight loop.
                i += 2;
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
                edit(i, 1);
                out.append(kReplacement, 3);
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
            if (seen < need) {
                edit(i, j - i);
                out.append(kReplacement, 3);
            }
            i = j;
            continue;
        }
        if (c == 0) {
            edit(i, 1);
            out.append(kReplacement, 3);
            ++i;
            continue;
        }
        if (c == '&' && i + 2 < n && p[i + 1] == '#') {
            char32_t replacement = 0;
            const qsizetype len = fixNumericReference(p + i, n - i, &replacement);
            if (len > 0) {
                edit(i, len);
                appendUtf8(out, replacement);
                i += len;
                continue;
            }
        }
        ++i;
    }
    if (changed)
        out.append(data + copied, n - copied);
    return changed;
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
// numeric references as cleanUtf8 does.
QByteArray singleByteToUtf8(QByteArrayView bytes, const QByteArray &encoding)
{
    const ByteToUtf8 &table = byteToUtf8(encoding);
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    QByteArray out(n * 3 + 16, Qt::Uninitialized);
    char *o = out.data();
    qsizetype i = 0;
    while (i < n) {
        while (i + 8 <= n) {
            quint64 w;
            std::memcpy(&w, p + i, 8);
            if (!eightPlainBytes(w))
                break;
            std::memcpy(o, &w, 8);
            o += 8;
            i += 8;
        }
        if (i >= n)
            break;
        const uchar c = p[i];
        if (c >= 0x80 || c == 0) {
            std::memcpy(o, table.utf8[c], 4);
            o += table.length[c];
            ++i;
            continue;
        }
        if (c == '&' && i + 2 < n && p[i + 1] == '#') {
            char32_t replacement = 0;
            const qsizetype len = fixNumericReference(p + i, n - i, &replacement);
            if (len > 0) {
                QByteArray u;
                appendUtf8(u, replacement);
                std::memcpy(o, u.constData(), size_t(u.size()));
                o += u.size();
                i += len;
                continue;
            }
        }
        *o++ = char(c);
        ++i;
    }
    out.truncate(o - out.constData());
    return out;
}

} // namespace

QByteArray HtmlEncoding::forLabel(QByteArrayView label)
{
    qsizetype from = 0, to = label.size();
    while (from < to && isAsciiWhitespace(uchar(label[from])))
        ++from;
    while (to > from && isAsciiWhitespace(uchar(label[to - 1])))
        --to;
    if (to - from > 32 || to == from)
        return {};
    QByteArray key(label.data() + from, to - from);
    for (char &c : key)
        c = char(asciiLower(uchar(c)));
    return labelMap().value(key);
}

QByteArray HtmlEncoding::fromContentType(QByteArrayView contentType)
{
    // Parameters after the type: name=value pairs separated by ';', values
    // possibly quoted. The first charset parameter counts.
    qsizetype pos = contentType.indexOf(';');
    while (pos >= 0 && pos < contentType.size()) {
        ++pos;
        while (pos < contentType.size() && isAsciiWhitespace(uchar(contentType[pos])))
            ++pos;
        const qsizetype eq = contentType.indexOf('=', pos);
        const qsizetype semi = contentType.indexOf(';', pos);
        if (eq < 0)
            return {};
        if (semi >= 0 && semi < eq) {
            pos = semi;
            continue;
        }
        const QByteArrayView name = contentType.sliced(pos, eq - pos).trimmed();
        qsizetype v = eq + 1;
        QByteArray value;
        if (v < contentType.size() && contentType[v] == '"') {
            for (++v; v < contentType.size() && contentType[v] != '"'; ++v) {
                if (contentType[v] == '\\' && v + 1 < contentType.size())
                    ++v;
                value.append(contentType[v]);
            }
            pos = contentType.indexOf(';', v);
        } else {
            const qsizetype end = semi < 0 ? contentType.size() : semi;
            value = contentType.sliced(v, end - v).trimmed().toByteArray();
            pos = semi;
        }
        if (name.compare("charset", Qt::CaseInsensitive) == 0)
            return forLabel(value);
    }
    return {};
}

QByteArray HtmlEncoding::prescan(QByteArrayView s)
{
    const qsizetype n = s.size();
    QByteArray name, value;
    qsizetype pos = 0;
    while (pos < n) {
        if (s.sliced(pos).startsWith("<!--")) {
            // The comment ends at the first "-->" whose dashes may be those
            // that opened it ("<!-->" is a whole comment).
            const qsizetype end = s.indexOf("-->", pos + 2);
            if (end < 0)
                return xmlDeclarationEncoding(s);
            pos = end + 3;
            continue;
        }
        if (startsWithNoCase(s, pos, "<meta") && pos + 5 < n
            && (isAsciiWhitespace(uchar(s[pos + 5])) || s[pos + 5] == '/')) {
            pos += 5;
            QList<QByteArray> seen;
            bool gotPragma = false;
            int needPragma = -1; // unknown
            QByteArray charset;
            bool charsetSet = false; // an unknown label still counts as set
            while (getAttribute(s, pos, name, value)) {
                if (seen.contains(name))
                    continue;
                seen.append(name);
                if (name == "http-equiv") {
                    if (value == "content-type")
                        gotPragma = true;
                } else if (name == "content") {
                    const QByteArray enc = encodingFromMetaContent(value);
                    if (!enc.isEmpty() && !charsetSet) {
                        charset = enc;
                        charsetSet = true;
                        needPragma = 1;
                    }
                } else if (name == "charset") {
                    charset = forLabel(value);
                    charsetSet = true;
                    needPragma = 0;
                }
            }
            if (pos >= n)
                break; // the tag runs past the bytes looked at
            if (needPragma == -1 || (needPragma == 1 && !gotPragma) || charset.isEmpty()) {
                ++pos;
                continue;
            }
            if (charset == "UTF-16LE" || charset == "UTF-16BE")
                return "UTF-8";
            if (charset == "x-user-defined")
                return "windows-1252";
            return charset;
        }
        if (s[pos] == '<' && pos + 1 < n
            && (isAsciiAlpha(uchar(s[pos + 1]))
                || (s[pos + 1] == '/' && pos + 2 < n && isAsciiAlpha(uchar(s[pos + 2]))))) {
            // Any other tag: skip its name and its attributes.
            while (pos < n && !isAsciiWhitespace(uchar(s[pos])) && s[pos] != '>')
                ++pos;
            while (getAttribute(s, pos, name, value)) { }
            ++pos;
            continue;
        }
        if (s[pos] == '<' && pos + 1 < n
            && (s[pos + 1] == '!' || s[pos + 1] == '/' || s[pos + 1] == '?')) {
            const qsizetype gt = s.indexOf('>', pos + 1);
            if (gt < 0)
                break;
            pos = gt + 1;
            continue;
        }
        ++pos;
    }
    return xmlDeclarationEncoding(s);
}

QByteArray HtmlEncoding::sniff(QByteArrayView bytes, QByteArrayView contentType, int *bomLength)
{
    *bomLength = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        *bomLength = 3;
        return "UTF-8";
    }
    if (bytes.startsWith("\xFE\xFF")) {
        *bomLength = 2;
        return "UTF-16BE";
    }
    if (bytes.startsWith("\xFF\xFE")) {
        *bomLength = 2;
        return "UTF-16LE";
    }
    QByteArray enc = fromContentType(contentType);
    if (!enc.isEmpty())
        return enc;
    enc = prescan(bytes.first(qMin<qsizetype>(bytes.size(), 1024)));
    if (!enc.isEmpty())
        return enc;
    return "windows-1252";
}

ParserInput HtmlEncoding::toParserInput(const QByteArray &bytes, QByteArrayView contentType)
{
    ParserInput in;
    int bom = 0;
    in.encoding = sniff(bytes, contentType, &bom);
    const QByteArrayView body = QByteArrayView(bytes).sliced(bom);

    if (in.encoding == "UTF-8") {
        if (cleanUtf8(body.data(), body.size(), in.storage)) {
            in.data = in.storage.constData();
            in.size = in.storage.size();
        } else {
            in.storage = bytes; // shares the caller's bytes, keeps them alive
            in.data = in.storage.constData() + bom;
            in.size = body.size();
        }
        return in;
    }

    if (isSingleByte(in.encoding)) {
        in.storage = singleByteToUtf8(body, in.encoding);
        in.data = in.storage.constData();
        in.size = in.storage.size();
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
    QByteArray cleaned;
    in.storage = cleanUtf8(utf8.constData(), utf8.size(), cleaned) ? cleaned : utf8;
    in.data = in.storage.constData();
    in.size = in.storage.size();
    return in;
}

} // namespace tobrin
