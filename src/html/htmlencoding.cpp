/*
 * Settles which character encoding a page's bytes are to be read in. HtmlEncoding::sniff tries its
 * sources in order of authority: a byte order mark, the Content-Type text, the tags at the start
 * of the page, an XML declaration, and at last windows-1252, so its answer is never empty. Labels
 * found in text go through forLabel, which turns the many spellings into one name; an empty result
 * there means that the source settled nothing and the next may be tried. The one piece of shared
 * state is the label map, built at first use and unchanged afterwards.
 */
#include "html/htmlencoding.h"

#include <QHash>
#include <QList>

namespace tobrin {

namespace {

// Every label browsers accept, with the encoding it names. Only names: the
// byte-to-character tables themselves come from QStringDecoder.
struct LabelGroup {
    // The name callers get back. prescan and the XML reader compare it by exact case with
    // "UTF-16LE", "UTF-16BE" and "x-user-defined", so a respelling here must be made there too.
    const char *encoding;
    std::initializer_list<const char *> labels;
};

// Labels must be written in lower case: forLabel lowers the page's label before the lookup, so one
// with a capital here would never be found.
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
        // Were a label listed in two groups, the later group would win, because insert replaces
        // the value of a key already present.
        for (const LabelGroup &g : kLabelGroups)
            for (const char *label : g.labels)
                m.insert(QByteArray(label), QByteArray(g.encoding));
        return m;
    }();
    return map;
}

constexpr bool isAsciiWhitespace(uchar c)
{
    // The vertical tab (0x0B) is left out on purpose of the definition: HTML does not count it as
    // white space.
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

constexpr bool isAsciiAlpha(uchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr uchar asciiLower(uchar c)
{
    // Bytes from 0x80 up pass unchanged and no locale is consulted, so text in a still unknown
    // encoding is not altered. 'K' (0x4B) becomes 'k' (0x6B).
    return (c >= 'A' && c <= 'Z') ? uchar(c + 0x20) : c;
}

// lowerWord must already be in lower case, since only the bytes of s are lowered. Running off the
// end of s counts as no match, so callers need not check the length first.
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
        // The bound keeps all seven letters of "charset" inside s; a shorter rest ends the search
        // with nothing found.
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
        // A "charset" without '=' is passed over, not fatal. In "charset charset=koi8-r" the first
        // match leaves pos at 8, on the second word, and the next round finds the label there.
        if (s[pos] != '=')
            continue; // look for the next "charset" from here
        ++pos;
        while (pos < s.size() && isAsciiWhitespace(uchar(s[pos])))
            ++pos;
        if (pos >= s.size())
            return {};
        const char first = s[pos];
        if (first == '"' || first == '\'') {
            // A quoted label needs its closing quote of the same kind; without one the whole
            // attribute names no encoding, rather than a guess from the rest.
            const qsizetype close = s.indexOf(first, pos + 1);
            if (close < 0)
                return {};
            return HtmlEncoding::forLabel(s.sliced(pos + 1, close - pos - 1));
        }
        // An unquoted label ends at white space or ';', so "charset=koi8-r; x" gives "koi8-r".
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
    // Contract with prescan: when the result is false, pos is either on the '>' that closes the
    // tag or at the end of the bytes. prescan tells a finished tag from a cut one by that alone.
    const qsizetype n = s.size();
    // Does no bounds check; each use comes after a test of pos against n. The cast keeps bytes
    // from 0x80 up from turning negative.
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
        // An '=' in first place belongs to the name, so the loop always moves on and a name is
        // never empty when its value starts.
        if (c == '=' && !name.isEmpty()) {
            ++pos;
            goto valueStart;
        }
        if (isAsciiWhitespace(c))
            break;
        // An attribute without a value. The delimiter is left unread for the next call, which
        // skips a '/' and stops at a '>'.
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
                // Values are lowered as well as names, which is why prescan can compare with
                // "content-type" directly. A '>' inside quotes is plain text here and does not end
                // the tag.
                value.append(char(asciiLower(at(pos))));
            }
            return false;
        }
        // As in "charset=>": the attribute exists with an empty value, and pos stays on the '>' to
        // end the tag at the next call.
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
    // The bytes ended inside an unquoted value. It may be cut short ("windows-125"), so it is not
    // reported as an attribute.
    return false;
}

// An XML declaration's encoding ("<?xml version="1.0" encoding="koi8-r"?>"),
// which browsers honour when no meta names one.
QByteArray xmlDeclarationEncoding(QByteArrayView s)
{
    // Only at the very first byte and in this exact case; even a space before it rules the
    // declaration out.
    if (!s.startsWith("<?xml"))
        return {};
    const qsizetype gt = s.indexOf('>');
    if (gt < 0)
        return {};
    const QByteArrayView decl = s.first(gt);
    // Searches from just past "<?xml" and only up to the first '>', so the word "encoding" later
    // in the page cannot match.
    qsizetype pos = decl.indexOf("encoding", 5);
    if (pos < 0)
        return {};
    pos += 8;
    // Wider than isAsciiWhitespace: any control byte up to 0x20 is skipped here.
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
    // The declaration was just read one byte per character, which UTF-16 text would not allow, so
    // a claim of UTF-16 cannot be true and UTF-8 is taken instead.
    if (enc == "UTF-16LE" || enc == "UTF-16BE")
        enc = "UTF-8";
    return enc;
}

} // namespace

// Trims and lowers the label, then looks it up: " KOI8-R " becomes "koi8-r" and gives "KOI8-R". An
// unknown label gives an empty result.
QByteArray HtmlEncoding::forLabel(QByteArrayView label)
{
    qsizetype from = 0, to = label.size();
    while (from < to && isAsciiWhitespace(uchar(label[from])))
        ++from;
    while (to > from && isAsciiWhitespace(uchar(label[to - 1])))
        --to;
    // No label in the table comes near 32 bytes, so a longer one is refused before it is copied
    // and hashed.
    if (to - from > 32 || to == from)
        return {};
    QByteArray key(label.data() + from, to - from);
    for (char &c : key)
        c = char(asciiLower(uchar(c)));
    return labelMap().value(key);
}

// Without a ';' there are no parameters, pos starts at -1 and the result is empty.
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
        // A parameter without '=' is stepped over, because the '=' found belongs to a later one.
        // In "text/html; x; charset=koi8-r" the ';' after x comes before the '=', so the loop
        // restarts from it.
        if (semi >= 0 && semi < eq) {
            pos = semi;
            continue;
        }
        const QByteArrayView name = contentType.sliced(pos, eq - pos).trimmed();
        qsizetype v = eq + 1;
        QByteArray value;
        if (v < contentType.size() && contentType[v] == '"') {
            for (++v; v < contentType.size() && contentType[v] != '"'; ++v) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (contentType[v] == '\\' && v + 1 < contentType.size())
                    ++v;
                value.append(contentType[v]);
            }
            // Searching from the closing quote keeps a ';' inside the quotes from being taken for
            // a separator. With none left, pos becomes -1 and ends the loop.
            pos = contentType.indexOf(';', v);
        } else {
            const qsizetype end = semi < 0 ? contentType.size() : semi;
            value = contentType.sliced(v, end - v).trimmed().toByteArray();
            pos = semi;
        }
        // Returns even when the label is unknown; later charset parameters are not looked at, and
        // sniff goes on to the page itself.
        if (name.compare("charset", Qt::CaseInsensitive) == 0)
            return forLabel(value);
    }
    return {};
}

// Walks the bytes tag by tag rather than searching for "charset", so a meta inside a comment or a
// quoted attribute is not mistaken for a real one. Each way out without a usable meta falls back
// to the XML declaration.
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
        // The byte after the word must be a space or '/', so that "<metadata" is handled as any
        // other tag.
        if (startsWithNoCase(s, pos, "<meta") && pos + 5 < n
            && (isAsciiWhitespace(uchar(s[pos + 5])) || s[pos + 5] == '/')) {
            pos += 5;
            QList<QByteArray> seen;
            bool gotPragma = false;
            // Becomes 1 when the encoding came from content, which counts only beside
            // http-equiv="content-type", and 0 when it came from a charset attribute, which stands
            // alone.
            int needPragma = -1; // unknown
            QByteArray charset;
            bool charsetSet = false; // an unknown label still counts as set
            while (getAttribute(s, pos, name, value)) {
                // The first of two attributes with the same name wins.
                if (seen.contains(name))
                    continue;
                seen.append(name);
                if (name == "http-equiv") {
                    if (value == "content-type")
                        gotPragma = true;
                } else if (name == "content") {
                    const QByteArray enc = encodingFromMetaContent(value);
                    // A charset attribute beats content in either order: this test keeps content
                    // from replacing it, while the charset branch overwrites without asking.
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
            // No usable encoding in this meta: step over its '>' and keep looking. With
            // charset=foo the label is unknown and charset is empty, so the tag is passed over
            // even if its content names a known encoding.
            if (needPragma == -1 || (needPragma == 1 && !gotPragma) || charset.isEmpty()) {
                ++pos;
                continue;
            }
            // This meta was found by matching single ASCII bytes, so the page cannot be in UTF-16
            // whatever it says.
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
            // Reading the attributes, not just seeking '>', keeps the scan in step: in <a
            // title="<meta charset=koi8-r>"> the inner text is consumed as a value.
            while (getAttribute(s, pos, name, value)) { }
            ++pos;
            continue;
        }
        // Doctypes, processing instructions and end tags without a letter have no attributes to
        // respect and end at the first '>'.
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

// bomLength must point to an int; it gets the number of leading bytes that are the mark and not
// text, 0 when there is none. The mark is tested first and so overrules a Content-Type that says
// otherwise.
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
    // Only the first 1024 bytes are scanned, so a meta that starts later, or is cut by that limit,
    // has no effect.
    enc = prescan(bytes.first(qMin<qsizetype>(bytes.size(), 1024)));
    if (!enc.isEmpty())
        return enc;
    return "windows-1252";
}

} // namespace tobrin
