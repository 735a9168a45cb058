#include "html/compactunits.h"
#include "html/htmlencoding.h"
#include "html/pagedocument.h"
#include "html/pagetitle.h"
#include "html/parserinput.h"
#include "journal/textcompare.h"
#include "treedocument.h"

#include <QStringEncoder>
#include <QTest>

#include <cstring>
#include <thread>

using tobrin::HtmlEncoding;
using tobrin::PageDocument;
using tobrin::ParserInput;

namespace {

// The address ends in a slash, so its last path segment is a directory: "123.html" resolves to
// /2011/03/123.html and "../" to /2011/. Changing it breaks the expected links below.
const QUrl kPage(QStringLiteral("https://nick.example.com/2011/03/"));

// The default content type names no charset, so a caller that leaves it out makes the encoding
// come from a byte order mark, a meta element or the default.
QString textOf(const QByteArray &html, const QByteArray &contentType = "text/html")
{
    return PageDocument::fromBytes(html, contentType, kPage).body.innerText;
}

// Keeps document order and repeats, so comparing two of these lists also catches a link that
// moved, vanished or came twice.
QStringList hrefsOf(const PageDocument &doc)
{
    QStringList out;
    for (const auto &l : doc.links)
        out << l.href;
    return out;
}

// The encoder writes no byte order mark unless asked to, which is why the UTF-16 rows put one in
// front themselves. The text must consist of characters the codec has, or the bytes no longer
// stand for it.
QByteArray inCodec(const QString &s, const char *codec)
{
    QStringEncoder enc(codec);
    return enc(s);
}

// Every character here exists in windows-1251 and KOI8-R as well as in Unicode, so one expected
// text serves all those encodings. It has single spaces and none at the ends, so white-space
// collapsing leaves it as it is.
const QString kCyrillic = QStringLiteral("Привет, мир! Ёлка и щука");

// A long paragraph of words from a few kinds of characters and the white
// space between them, the same for the same seed: long enough that the
// text goes through the decoder's and the text builder's block loops at
// every alignment, with the kinds of bytes that end a block among it.
QString longParagraph(const QStringList &words, const QStringList &gaps, unsigned seed)
{
    QString s;
    // A small generator in unsigned arithmetic, where overflow wraps by definition, so a seed
    // gives the same paragraph on every platform and a failing row can be repeated.
    unsigned x = seed;
    auto next = [&x](qsizetype n) {
        x = x * 1103515245u + 12345u;
        // The high half is used because the low bits of such a generator repeat after very few
        // steps. The result lies in 0 to n-1, and n must not be zero, so neither list may be
        // empty. With seed 1 the first x is 1103527590, its high half 16838, and 16838 % 7 is 3:
        // the fourth of seven words.
        return qsizetype((x >> 16) % unsigned(n));
    };
    for (int i = 0; i < 3000; ++i) {
        s += words.at(next(words.size()));
        // A gap follows the last word too, so a paragraph usually ends in white space that must be
        // trimmed. An empty gap joins two words into one.
        s += gaps.at(next(gaps.size()));
    }
    return s;
}

// What white-space collapsing makes of a paragraph's text: each run of
// space, tab, line feed, form feed and carriage return one space, none at
// either end. (Nothing else counts: U+00A0 and U+000B stay.)
QString collapsed(const QString &text)
{
    QString out;
    // Says that white space was passed but not yet written. Holding it back until a visible
    // character comes is what drops a run at the end.
    bool space = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == ' ' || u == '\t' || u == '\n' || u == '\f' || u == '\r') {
            // While nothing has been written the flag stays false, so leading white space leaves
            // no trace. For " a \t b " the first space is forgotten, the run after a sets the flag
            // once, b writes one space before itself, and the last space stays pending and is
            // lost: "a b".
            space = !out.isEmpty();
            continue;
        }
        if (space)
            out += u' ';
        space = false;
        out += c;
    }
    return out;
}

} // namespace

class TestPageDocument : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encodingLabels_data();
    void encodingLabels();
    void prescan_data();
    void prescan();
    void decodedText_data();
    void decodedText();
    void innerText_data();
    void innerText();
    void longText_data();
    void longText();
    void piecesMakeWhatWholeMakes_data();
    void piecesMakeWhatWholeMakes();
    void compactUnitsEveryMask();
    void noTraceOfTheLastPage_data();
    void noTraceOfTheLastPage();
    void links_data();
    void links();
    void tenThousandLinks();
    void deepNestingKeepsItsText_data();
    void deepNestingKeepsItsText();
    void hostileBytesGiveADocument();
    void failedDocument();
    void agreesWithTree_data();
    void agreesWithTree();
    void partsAsAsked_data() { agreesWithTree_data(); }
    void partsAsAsked();
    void title_data();
    void title();
    void notice_data();
    void notice();
};

// Labels and results follow the web's encoding standard, in which a label names an encoding that
// browsers really use: latin1 and ascii both mean windows-1252.
void TestPageDocument::encodingLabels_data()
{
    // Columns come before rows, and a row must stream its values in this order with exactly these
    // types. A bare string literal would be stored as a QString, hence the explicit QByteArray
    // around the values.
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("encoding");
    QTest::newRow("latin1") << QByteArray("latin1") << QByteArray("windows-1252");
    QTest::newRow("iso-8859-1") << QByteArray("ISO-8859-1") << QByteArray("windows-1252");
    QTest::newRow("ascii") << QByteArray("ascii") << QByteArray("windows-1252");
    // White space around a label and the case of its letters do not count.
    QTest::newRow("us-ascii padded") << QByteArray(" US-ASCII\t") << QByteArray("windows-1252");
    QTest::newRow("cp1251") << QByteArray("cp1251") << QByteArray("windows-1251");
    QTest::newRow("utf8") << QByteArray("utf8") << QByteArray("UTF-8");
    QTest::newRow("koi8") << QByteArray("koi8") << QByteArray("KOI8-R");
    // Without a byte order in the label, little-endian is taken.
    QTest::newRow("utf-16") << QByteArray("utf-16") << QByteArray("UTF-16LE");
    QTest::newRow("gb2312") << QByteArray("gb2312") << QByteArray("GBK");
    // Some old encodings are deliberately not decoded. They map to "replacement", and a row of the
    // decoding test shows what becomes of such a page.
    QTest::newRow("iso-2022-kr") << QByteArray("iso-2022-kr") << QByteArray("replacement");
    // An unknown label gives an empty name, which lets the search for an encoding go on to its
    // next source.
    QTest::newRow("unknown") << QByteArray("klingon-1") << QByteArray();
    QTest::newRow("empty") << QByteArray("") << QByteArray();
}

void TestPageDocument::encodingLabels()
{
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, encoding);
    // A null and an empty QByteArray compare equal, so the rows that expect no encoding accept
    // either.
    QCOMPARE(HtmlEncoding::forLabel(label), encoding);
}

// The scan reads raw bytes before any decoding, looking for an encoding the page declares about
// itself. Results are the standard names rather than the page's spelling, and empty when nothing
// usable is found.
void TestPageDocument::prescan_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("encoding");
    QTest::newRow("meta charset") << QByteArray("<html><head><meta charset=\"windows-1251\">")
                                  << QByteArray("windows-1251");
    QTest::newRow("meta charset unquoted, upper case")
        << QByteArray("<META CHARSET=KOI8-R>") << QByteArray("KOI8-R");
    QTest::newRow("http-equiv content")
        << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=cp1251\">")
        << QByteArray("windows-1251");
    // The two attributes may come in either order, so the scan can judge a meta element only after
    // it has read all of its attributes.
    QTest::newRow("content before http-equiv")
        << QByteArray("<meta content='text/html;charset=utf-8' http-equiv='content-type'>")
        << QByteArray("UTF-8");
    // A charset inside content counts only when http-equiv says content-type; without it the
    // element could be any description that happens to contain the word.
    QTest::newRow("content without pragma ignored")
        << QByteArray("<meta content=\"text/html; charset=windows-1251\"><p>x") << QByteArray();
    QTest::newRow("after a comment")
        << QByteArray("<!-- <meta charset=koi8-r> --><meta charset=windows-1251>")
        << QByteArray("windows-1251");
    // Nothing inside a comment may count, even when the page offers no other declaration.
    QTest::newRow("inside a comment only")
        << QByteArray("<!-- <meta charset=koi8-r> -->") << QByteArray();
    // The two dashes that open the comment also serve to close it here, so the meta behind it is
    // real. A scan that looked for a separate closing "-->" would run past it.
    QTest::newRow("short comment <!-->")
        << QByteArray("<!--><meta charset=koi8-r>") << QByteArray("KOI8-R");
    // The tag-like text sits in a quoted value, so the scan has to step over whole attributes and
    // not search for "<meta" anywhere in the bytes.
    QTest::newRow("in another tag's attribute")
        << QByteArray("<div title='<meta charset=koi8-r>'><meta charset=iso-8859-5>")
        << QByteArray("ISO-8859-5");
    // A meta that could be read byte by byte as ASCII cannot stand in a UTF-16 page, so the label
    // is taken as UTF-8.
    QTest::newRow("utf-16 label means utf-8")
        << QByteArray("<meta charset=utf-16>") << QByteArray("UTF-8");
    // A label nobody knows does not end the scan; the next meta still gets its chance.
    QTest::newRow("unknown label skipped")
        << QByteArray("<meta charset=bogus><meta charset=koi8-r>") << QByteArray("KOI8-R");
    // When an attribute is repeated the first value holds, as it does in the HTML parsing rules.
    QTest::newRow("duplicate attribute keeps first")
        << QByteArray("<meta charset=koi8-r charset=windows-1251>") << QByteArray("KOI8-R");
    QTest::newRow("xml declaration")
        << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?><html>")
        << QByteArray("windows-1251");
    // The tag name has to end after "meta"; a match on the first letters alone would take this
    // element for one.
    QTest::newRow("metadata is not meta")
        << QByteArray("<metadata charset=koi8-r>") << QByteArray();
}

void TestPageDocument::prescan()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, encoding);
    QCOMPARE(HtmlEncoding::prescan(head), encoding);
}

// Together these rows fix the order in which sources of the encoding are asked: byte order mark,
// then the charset of the content type, then the page's meta, then windows-1252. Others show how
// broken bytes and references turn into U+FFFD.
void TestPageDocument::decodedText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("text");

    const QByteArray para = "<p>" + kCyrillic.toUtf8() + "</p>";
    QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF") + para << QByteArray("text/html")
                               << kCyrillic;
    // The content type is wrong on purpose. If it won, each two-byte letter would come out as two
    // windows-1251 characters.
    QTest::newRow("UTF-8 BOM beats HTTP charset")
        << QByteArray("\xEF\xBB\xBF") + para << QByteArray("text/html; charset=windows-1251")
        << kCyrillic;
    const QString page = QStringLiteral("<p>") + kCyrillic + QStringLiteral("</p>");
    QTest::newRow("UTF-16LE BOM") << QByteArray("\xFF\xFE") + inCodec(page, "UTF-16LE")
                                  << QByteArray("text/html") << kCyrillic;
    // The mark decides the byte order as well as the encoding, and here too it overrides a content
    // type that says otherwise.
    QTest::newRow("UTF-16BE BOM") << QByteArray("\xFE\xFF") + inCodec(page, "UTF-16BE")
                                  << QByteArray("text/html; charset=windows-1252") << kCyrillic;
    QTest::newRow("HTTP charset windows-1251")
        << inCodec(page, "windows-1251") << QByteArray("text/html; charset=windows-1251")
        << kCyrillic;
    // The charset is found behind another parameter, in quotes and in upper case, and CP1251 is
    // only another label for windows-1251.
    QTest::newRow("HTTP charset quoted, other parameters")
        << inCodec(page, "windows-1251")
        << QByteArray("text/html; format=flowed; charset=\"CP1251\"") << kCyrillic;
    // Both encodings turn these bytes into Cyrillic letters, but into different ones, so the text
    // shows which source was believed.
    QTest::newRow("HTTP charset beats meta")
        << QByteArray("<meta charset=koi8-r>") + inCodec(page, "windows-1251")
        << QByteArray("text/html;charset=windows-1251") << kCyrillic;
    // A charset the label table does not know counts as not given. Stopping there would decode the
    // page as windows-1252.
    QTest::newRow("unknown HTTP charset falls to meta")
        << QByteArray("<meta charset=koi8-r>") + inCodec(page, "KOI8-R")
        << QByteArray("text/html; charset=nonsense") << kCyrillic;
    QTest::newRow("meta charset only")
        << QByteArray("<html><head><meta charset=\"windows-1251\"></head><body>")
            + inCodec(page, "windows-1251")
        << QByteArray("text/html") << kCyrillic;
    // No content type at all, so the meta is the only source left.
    QTest::newRow("meta http-equiv only")
        << QByteArray(
               "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">")
            + inCodec(page, "windows-1251")
        << QByteArray() << kCyrillic;
    // The commented-out meta names UTF-8, under which the windows-1251 bytes would be invalid, so
    // believing it shows at once.
    QTest::newRow("meta after a comment")
        << QByteArray("<!-- <meta charset=utf-8> --><meta charset=windows-1251>")
            + inCodec(page, "windows-1251")
        << QByteArray("text/html") << kCyrillic;
    // A meta past the first 1024 bytes is never seen: the default holds.
    QTest::newRow("meta beyond 1024 bytes ignored")
        << QByteArray("<!--") + QByteArray(1100, 'x') + "--><meta charset=windows-1251><p>\xC0\xE9"
        << QByteArray("text/html") << QStringLiteral("\u00C0\u00E9");
    // The bytes 0x93, 0x94 and 0x80 tell windows-1252 from true ISO-8859-1, where they would be
    // control characters and not curly quotes and a euro sign.
    QTest::newRow("default windows-1252")
        << QByteArray("<p>caf\xE9 \x93quoted\x94 \x80") << QByteArray()
        << QStringLiteral("caf\u00E9 \u201Cquoted\u201D \u20AC");
    QTest::newRow("latin1 label decodes as windows-1252")
        << QByteArray("<p>\x96") << QByteArray("text/html; charset=iso-8859-1")
        << QStringLiteral("\u2013");
    QTest::newRow("KOI8-R by meta") << QByteArray("<meta charset=koi8-r>") + inCodec(page, "KOI8-R")
                                    << QByteArray() << kCyrillic;
    // How many U+FFFD come out matters. 0xFF gives one; E2 82, the start of a valid sequence that
    // breaks off, gives one for both bytes; ED A0 80 would be a surrogate, so none of its bytes
    // can be used and each gives its own. The literal is split because b, c and d are hexadecimal
    // digits and would be read into the escape before them.
    QTest::newRow("invalid UTF-8 becomes U+FFFD")
        << QByteArray("<p>a\xFF"
                      "b\xE2\x82"
                      "c\xED\xA0\x80"
                      "d")
        << QByteArray("text/html; charset=utf-8")
        << QStringLiteral("a\uFFFDb\uFFFDc\uFFFD\uFFFD\uFFFDd");
    // 0xD0 promises a second byte that never comes. The decoder must still report it at the end of
    // the input instead of dropping it.
    QTest::newRow("truncated UTF-8 at the end")
        << QByteArray("<p>ab\xD0") << QByteArray("text/html; charset=utf-8")
        << QStringLiteral("ab\uFFFD");
    // The length is given because a QByteArray made from a plain literal would end at the first
    // NUL: 19 bytes for the first paragraph and 12 for the second make 31. Any edit of the literal
    // has to change that number too.
    QTest::newRow("NUL bytes do not cut the text")
        << QByteArray("<p>before\0after</p><p>more\0</p>", 31)
        << QByteArray("text/html; charset=utf-8")
        << QStringLiteral("before\uFFFDafter\n\nmore\uFFFD");
    // The same for a single-byte encoding, whose decoding is separate from that of UTF-8.
    QTest::newRow("NUL in a legacy page")
        << QByteArray("<p>\xCF\0\xF0", 6) << QByteArray("text/html; charset=windows-1251")
        << QStringLiteral("П\uFFFDр");
    // After the mark come four units for "<p>a", then D800 without its partner, then b, then half
    // a unit. The lone surrogate and the odd byte each give one U+FFFD, and the text between them
    // survives.
    QTest::newRow("UTF-16 odd byte and lone surrogate")
        << QByteArray("\xFF\xFE<\0p\0>\0a\0\x00\xD8"
                      "b\0c",
                      15)
        << QByteArray() << QStringLiteral("a\uFFFDb\uFFFD");
    // The number with twenty digits does not fit into 64 bits, so reading the digits must not wrap
    // round to a valid character. Zero and a surrogate are refused in the same way.
    QTest::newRow("reference beyond U+10FFFF")
        << QByteArray("<p>a&#x110000;b&#99999999999999999999;c&#0;d&#xD800;e") << QByteArray()
        << QStringLiteral("a\uFFFDb\uFFFDc\uFFFDd\uFFFDe");
    // Numbers from 0x80 to 0x9F are read as windows-1252 bytes: 150 is 0x96, an en dash, and 0x80
    // is the euro sign, the same character that 8364 names directly.
    QTest::newRow("C1 references mean windows-1252")
        << QByteArray("<p>&#150;&#x80;&#8364;") << QByteArray()
        << QStringLiteral("\u2013\u20AC\u20AC");
    // The bytes are plain ASCII, yet none of them may show. The whole page becomes a single
    // U+FFFD.
    QTest::newRow("replacement encoding refuses the page")
        << QByteArray("<p>secret") << QByteArray("text/html; charset=iso-2022-kr")
        << QStringLiteral("\uFFFD");
}

void TestPageDocument::decodedText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, text);
    COMPARE_TEXT(textOf(bytes, contentType), text, "innerText");
}

// Expected texts follow the browser's innerText: blocks and br elements become line breaks, white
// space collapses except in pre, and what is not shown is left out. Many rows leave elements
// unclosed, so they also depend on the parser closing them.
void TestPageDocument::innerText_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("text");
    // The markup passes through a plain C string, so a row made here cannot hold a NUL byte.
    auto row = [](const char *name, const char *html, const QString &text) {
        QTest::newRow(name) << QByteArray(html) << text;
    };
    // From the innerText getter's own tests, the ones that need no style sheet.
    row("spaces collapse", "<div>abc  def", QStringLiteral("abc def"));
    row("tabs and newlines collapse", "<div>abc\t\n\r def", QStringLiteral("abc def"));
    row("space before br dropped", "<div>abc <br>def", QStringLiteral("abc\ndef"));
    row("space after br dropped", "<div>abc<br> def", QStringLiteral("abc\ndef"));
    // A paragraph asks for two line breaks where a div asks for one, and breaks that meet do not
    // add up: the end of one paragraph and the start of the next ask for two each and give two
    // together.
    row("two paragraphs", "<div><p>abc<p>def", QStringLiteral("abc\n\ndef"));
    row("paragraph inside block", "<div>abc<div><p>123</p></div>def",
        QStringLiteral("abc\n\n123\n\ndef"));
    // Tabs stand between cells, so the empty middle cell still shows as two tabs in a row and the
    // columns keep their places.
    row("table cells", "<div><table><tr><td>abc<td><td>def</table>", QStringLiteral("abc\t\tdef"));
    // A line break stands between rows and none after the last one, so whether a row gets its
    // break depends on another row following.
    row("table rows", "<table><tr><td>a<td>b<tr><td>c<td>d</table>", QStringLiteral("a\tb\nc\td"));
    // The next row may be in another row group, so the end of thead must not make the builder
    // forget that a row is waiting for its break.
    row("rows across row groups", "<table><thead><tr><th>h</thead><tbody><tr><td>x</tbody></table>",
        QStringLiteral("h\nx"));
    row("block inside inline", "<div>abc<span>123<div>456</div>789</span>def",
        QStringLiteral("abc123\n456\n789def"));
    // A pending space outlives the tags: the spaces on both sides of <b> are one run and give one
    // space. Collapsing each piece of text by itself would give two.
    row("spaces across inline boundaries", "<div>abc <b> def </b> ghi</div>",
        QStringLiteral("abc def ghi"));
    row("leading and trailing white space", "<div>\n   abc   \n</div>  ", QStringLiteral("abc"));
    row("blocks separated by one break", "<div>a</div>\n  <div>b</div>", QStringLiteral("a\nb"));
    // A block with nothing to show, or with white space alone, still only asks for the same single
    // break, so a and b end up on neighbouring lines.
    row("empty blocks add nothing", "<div>a</div><div></div><div> </div><div>b</div>",
        QStringLiteral("a\nb"));
    // Breaks that blocks ask for are dropped at the start of the text, but one made by br is real
    // text and stays.
    row("br at the start", "<div><br>abc</div>", QStringLiteral("\nabc"));
    // Breaks from br add up, unlike those that blocks ask for.
    row("two br", "<div>a<br><br>b</div>", QStringLiteral("a\n\nb"));
    // The script's content contains something like a tag, which must be read as script text and
    // not as an element.
    row("script and style hidden",
        "<div>a<script>var x = '<b>no</b>';</script>b<style>p{color:red}</style>c</div>",
        QStringLiteral("abc"));
    row("noscript, template, title hidden",
        "<title>T</title><div>a<noscript>no script</noscript><template>tpl</template>b</div>",
        QStringLiteral("ab"));
    row("hidden attribute", "<div>a<span hidden>secret</span>b<div hidden>x</div></div>",
        QStringLiteral("ab"));
    row("form controls",
        "<form>a<select><option>o1<option>o2</select><textarea>t</textarea>"
        "<button>go</button><input value=v>b</form>",
        QStringLiteral("ab"));
    row("iframe content", "<p>a<iframe>fallback</iframe>b", QStringLiteral("ab"));
    row("pre keeps spaces", "<div>x</div><pre>  a  b\n c</pre>", QStringLiteral("x\n  a  b\n c"));
    // The parser drops a line break directly after <pre>, and a carriage return with its line feed
    // counts as one break.
    row("pre drops the newline after its tag", "<pre>\nline\r\nnext</pre>",
        QStringLiteral("line\nnext"));
    // U+00A0 is not white space for collapsing: the ordinary spaces on both sides of the middle
    // one both stay, since they are not one run.
    row("nbsp kept", "<p>a&nbsp;&nbsp;b &nbsp; c", QStringLiteral("a\u00A0\u00A0b \u00A0 c"));
    row("entities decoded", "<p>&lt;tag&gt; &amp; &quot;q&quot; &#1025;&#x451;",
        QStringLiteral("<tag> & \"q\" Ёё"));
    row("lists", "<ul><li>one</li><li>two<ol><li>three</ol></ul>after",
        QStringLiteral("one\ntwo\nthree\nafter"));
    // Headings ask for one break, not for the two of a paragraph.
    row("headings", "<h1>Title</h1><h2> Sub </h2>text", QStringLiteral("Title\nSub\ntext"));
    // Without the open attribute only the summary is shown; the next row has the same markup with
    // it.
    row("closed details shows its summary", "<details><summary>more</summary>hidden text</details>",
        QStringLiteral("more"));
    row("open details", "<details open><summary>more</summary>shown</details>",
        QStringLiteral("more\nshown"));
    row("head content is not text", "<html><head><title>t</title></head><body>b</body></html>",
        QStringLiteral("b"));
    // The parser supplies the elements that are missing around bare text.
    row("fragment without markup", "just text", QStringLiteral("just text"));
    row("comments are not text", "<p>a<!-- note -->b", QStringLiteral("ab"));
    row("image alt is not text", "<p>a<img alt=picture>b", QStringLiteral("ab"));
    // The four bytes become a surrogate pair, two units of the string that must stay together.
    row("astral characters", "<p>\xF0\x9F\x98\x80 ok", QStringLiteral("\U0001F600 ok"));
}

void TestPageDocument::innerText()
{
    QFETCH(QByteArray, html);
    QFETCH(QString, text);
    // The charset is named here because these pages do not declare one, and the rows with letters
    // outside ASCII would otherwise be read as windows-1252.
    COMPARE_TEXT(textOf(html, "text/html; charset=utf-8"), text, "innerText");
}

// The word lists differ in how many bytes their characters take in UTF-8, and the gaps in how
// often a run has to collapse. Each row has its own seed, so the same pattern of lengths does not
// come back in another row.
void TestPageDocument::longText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("codec");
    const QStringList ascii = {"a", "intel", "board,", "reading", "x1", "(notes)", "list."};
    const QStringList cyrillic = {"в", "журнал", "Ёлка", "щука,", "сегодня", "мы", "о"};
    const QStringList mixed = ascii + cyrillic + QStringList{"\u2014", "\u20ac5", "caf\u00e9"};
    // Adds a surrogate pair and a no-break space inside a word, which must not be collapsed. Words
    // of this list need UTF-8, as windows-1251 has no code for the smiley or for the accented e.
    const QStringList wide = mixed + QStringList{QString::fromUtf16(u"\U0001F600"), "a\u00a0b"};
    const QStringList single = {" "};
    // The single space is listed three times to make it the usual gap, so stretches without
    // collapsing alternate with runs.
    const QStringList white = {" ", " ", " ", "  ", "\t", "\n", " \r\n ", ""};
    QTest::newRow("ASCII, single spaces") << longParagraph(ascii, single, 1) << QByteArray("UTF-8");
    QTest::newRow("Cyrillic, single spaces")
        << longParagraph(cyrillic, single, 2) << QByteArray("UTF-8");
    QTest::newRow("Cyrillic and ASCII, any white space")
        << longParagraph(ascii + cyrillic, white, 3) << QByteArray("UTF-8");
    QTest::newRow("three- and four-byte characters among them")
        << longParagraph(wide, white, 4) << QByteArray("UTF-8");
    QTest::newRow("windows-1251, single spaces")
        << longParagraph(cyrillic + ascii, single, 5) << QByteArray("windows-1251");
    QTest::newRow("windows-1251, any white space")
        << longParagraph(cyrillic + ascii, white, 6) << QByteArray("windows-1251");
}

void TestPageDocument::piecesMakeWhatWholeMakes_data()
{
    // A unit of a page, repeated past many pieces behind a few bytes of
    // padding, so that pieces end at every place inside the unit where they
    // may (and inside references, characters and bad bytes where they must
    // not).
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<QByteArray>("contentType");
    const QByteArray utf8 = "text/html; charset=utf-8";
    const QByteArray cp1251 = "text/html; charset=windows-1251";
    QTest::newRow("UTF-8 with named and numeric references")
        << QByteArray("<p>слово&nbsp;word&mdash;x&amp;y &#150; &#x110000;&#0 end.</p>\n") << utf8;
    QTest::newRow("UTF-8 references without their semicolon")
        << QByteArray("a&nbsp b&mdash<i>&#150 &#x9F\n&ouml") << utf8;
    QTest::newRow("UTF-8 bad bytes and NUL")
        << QByteArray("ab\xC3 \xE2\x82<b>ok\xFF\x00x\xF0\x9F\x98 \xED\xA0\x80.") << utf8;
    QTest::newRow("windows-1251 with references")
        << QByteArray("<p>\xCF\xF0\xE8\xE2\xE5\xF2&nbsp;\xEC\xE8\xF0 &#128;&mdash\x00 x</p>\n")
        << cp1251;
    QTest::newRow("a word longer than a piece")
        << QByteArray(5000, 'w') + "&nbsp;" + QByteArray(3000, '\xD0') << utf8;
    QTest::newRow("windows-1251, a word longer than a piece")
        << QByteArray(4500, '\xE6') + "&#150;" << cp1251;
}

// The page made a piece at a time as the parser reads it is byte for byte
// what it is made whole, however the reads are cut.
void TestPageDocument::piecesMakeWhatWholeMakes()
{
    QFETCH(QByteArray, unit);
    QFETCH(QByteArray, contentType);
    for (int padding = 0; padding < 5; ++padding) {
        QByteArray page = "<html><body>" + QByteArray(padding, ' ');
        while (page.size() < 6 * ParserInput::Pieces::kPieceBytes)
            page += unit;
        const ParserInput whole
            = ParserInput::fromBytes(page, contentType, ParserInput::References::NamedWrittenOut);
        const QByteArray expected(whole.data, whole.size);
        for (const qsizetype readSize : {qsizetype(1), qsizetype(7), qsizetype(4000)}) {
            ParserInput::Pieces pieces(page, contentType, ParserInput::References::NamedWrittenOut);
            QByteArray made;
            char buffer[4000];
            while (const qsizetype n = pieces.read(buffer, readSize))
                made.append(buffer, n);
            QVERIFY2(made == expected,
                     qPrintable(QStringLiteral("padding %1, reads of %2: %3 bytes made, %4 whole")
                                    .arg(padding)
                                    .arg(readSize)
                                    .arg(made.size())
                                    .arg(expected.size())));
            QCOMPARE(pieces.empty(), false);
        }
    }
}

// Long text, where the decoding and the text building take their block
// paths, comes out as collapsing it character by character gives, in both
// builders; references written into it come out as their characters.
void TestPageDocument::longText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, codec);
    const QByteArray type = "text/html; charset=" + codec;
    // The words contain neither "<" nor "&", so the text can go into the page without escaping.
    const QByteArray page = "<p>" + inCodec(text, codec.constData()) + "</p>";
    // Computed by the simple loop above and not by either builder, so a mistake that both builders
    // share still shows.
    const QString expected = collapsed(text);
    COMPARE_TEXT(PageDocument::fromBytes(page, type, kPage).body.innerText, expected, "innerText");
    COMPARE_TEXT(tobrin::fuzz::treeDocument(page, type, kPage).body.innerText, expected,
                 "innerText of the tree");

    // The same with references written into it (and the references the
    // parser leaves alone, to markup characters): each row turns a piece of
    // the text into what is written and what is then shown.
    const struct {
        // The rows are applied one after another to both strings, so what one row writes must hold
        // no piece of a later row unless it holds it in both. The comma comes last, and no
        // reference contains one. As an example, "a " becomes "a&mdash;" in the page and a with a
        // dash in the expected text.
        QString piece, written, shown;
    } references[] = {
        {"\u0430 ", "\u0430&nbsp;", "\u0430\u00a0"},
        {"a ", "a&mdash;", "a\u2014"},
        {"\u0449", "&#1097;", "\u0449"},
        {"\u0436", "\u0436&#150;", "\u0436\u2013"},
        {",", "&amp;", "&"},
    };
    QString withReferences = text;
    QString shown = text;
    for (const auto &r : references) {
        withReferences.replace(r.piece, r.written);
        shown.replace(r.piece, r.shown);
    }
    const QByteArray referenced = "<p>" + inCodec(withReferences, codec.constData()) + "</p>";
    // Collapsing comes after the replacement because a piece can take a space with it: the space
    // after a turns into a no-break space or a dash and no longer belongs to a run.
    COMPARE_TEXT(PageDocument::fromBytes(referenced, type, kPage).body.innerText, collapsed(shown),
                 "innerText");
    COMPARE_TEXT(tobrin::fuzz::treeDocument(referenced, type, kPage).body.innerText,
                 collapsed(shown), "innerText of the tree");
}

// Both ways of keeping the units of a block of sixteen give, for every mask,
// the kept units in order and their count (the one this processor lacks is
// left out).
void TestPageDocument::compactUnitsEveryMask()
{
    char16_t units[16];
    // Distinct values make a unit in the wrong place visible, and as none is zero a cleared slot
    // cannot pass for a kept one.
    for (int i = 0; i < 16; ++i)
        units[i] = char16_t(0x0410 + 37 * i); // all different, none zero
    const struct {
        const char *name;
        tobrin::html::CompactUnits compact;
    } ways[] = {
        {"portable", tobrin::html::compactUnitsPortable},
        {"shuffled", tobrin::html::compactUnitsShuffled()},
    };
    for (const auto &way : ways) {
        // A null pointer means this processor cannot run that way, so it is passed over and the
        // test still succeeds.
        if (!way.compact)
            continue;
        for (unsigned keep = 0; keep < 0x10000u; ++keep) {
            char16_t expected[16], out[16];
            int count = 0;
            for (int i = 0; i < 16; ++i) {
                // Bit i of the mask stands for unit i, the lowest bit for the first. With keep
                // 0x0005, units 0 and 2 are expected side by side at the front, and the count is
                // 2.
                if (keep & (1u << i))
                    expected[count++] = units[i];
            }
            // Bits above the block's sixteen are not the block's.
            const int got = way.compact(units, keep | 0xA5A50000u, out);
            // Only the first count units are compared. What a way leaves behind them is its own
            // affair, as long as it writes no more than the sixteen units out has room for.
            if (got != count || std::memcmp(out, expected, sizeof(char16_t) * size_t(count)) != 0)
                QFAIL(qPrintable(QStringLiteral("%1: mask %2: %3 units, %4 expected")
                                     .arg(QLatin1String(way.name))
                                     .arg(keep, 4, 16, QChar(u'0'))
                                     .arg(got)
                                     .arg(count)));
        }
    }
    // Whatever the processor, there has to be a way to use; callers get no null here.
    QVERIFY(tobrin::html::compactUnits() != nullptr);
}

// The first page of a row is large or full of references, so it leaves much behind in the thread's
// buffers, and the second is small enough for leftovers to show.
void TestPageDocument::noTraceOfTheLastPage_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("type");
    const QStringList words = {"a", "intel", "журнал", "Ёлка", "щука,", "board", "мы"};
    // About three thousand words in characters of one and two bytes, with white space to collapse.
    const QByteArray large = "<p>" + longParagraph(words, {" ", "  ", "\n"}, 7).toUtf8() + "</p>";
    const QByteArray small = "<p>short &mdash; text</p><pre>  kept\n</pre>";
    QTest::newRow("a small page after a large one")
        << large << small << QByteArray("text/html; charset=utf-8");
    QTest::newRow("a small windows-1251 page after a large one")
        << large << inCodec("<p>Ёлка и щука &nbsp;</p>", "windows-1251")
        << QByteArray("text/html; charset=windows-1251");
    QTest::newRow("an empty body after a large one")
        << large << QByteArray("<body></body>") << QByteArray("text/html");
    QTest::newRow("a page with nothing to mend after one with references")
        << QByteArray("<p>" + QByteArray(40000, 'x') + "&mdash;&#150;</p>") << small
        << QByteArray("text/html");
}

// The buffers a thread keeps from one page to the next hold nothing of the
// page before: a page built after another gives what it gives on a thread
// that never built one, and its text holds no more memory than it needs.
void TestPageDocument::noTraceOfTheLastPage()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, type);
    PageDocument fresh;
    // A new thread starts with buffers of its own that have held no page. It is joined at once, so
    // the result is complete before this thread reads it.
    std::thread([&] { fresh = PageDocument::fromBytes(page, type, kPage); }).join();
    (void)PageDocument::fromBytes(before, "text/html; charset=utf-8", kPage);
    // Built right after the other page on this same thread, so its buffers have just been used
    // whatever tests ran earlier.
    const PageDocument after = PageDocument::fromBytes(page, type, kPage);
    COMPARE_TEXT(after.body.innerText, fresh.body.innerText, "innerText");
    QCOMPARE(hrefsOf(after), hrefsOf(fresh));
    QCOMPARE(after.title, fresh.title);
    // Up to 16 units of slack are allowed, since a string may get a little more room than it asked
    // for. If the text had taken over the working buffer of the large page, the room would be
    // thousands of units and a kept document would hold on to all of it.
    QVERIFY2(after.body.innerText.capacity() <= after.body.innerText.size() + 16,
             qPrintable(QStringLiteral("%1 units of text hold room for %2")
                            .arg(after.body.innerText.size())
                            .arg(after.body.innerText.capacity())));
}

void TestPageDocument::links_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QStringList>("hrefs");
    // An area counts like an a element and takes its place in document order; an a without href is
    // an anchor and no link.
    QTest::newRow("document order with area")
        << QByteArray("<p><a href='https://a.example/1'>1</a><map><area href='https://a.example/2'>"
                      "</map><a name=x>no href</a><a href='https://a.example/3'>3</a>")
        << QStringList{"https://a.example/1", "https://a.example/2", "https://a.example/3"};
    // One link for each form of relative address: file, absolute path, parent, query, fragment,
    // and another host with only the scheme taken from the page.
    QTest::newRow("relative against the final address")
        << QByteArray(
               "<a href='123.html'>p</a><a href='/2011/04/'>n</a><a href='../'>u</a>"
               "<a href='?mode=reply'>q</a><a href='#top'>f</a><a href='//other.example/x'>o</a>")
        << QStringList{"https://nick.example.com/2011/03/123.html",
                       "https://nick.example.com/2011/04/",
                       "https://nick.example.com/2011/",
                       "https://nick.example.com/2011/03/?mode=reply",
                       "https://nick.example.com/2011/03/#top",
                       "https://other.example/x"};
    // The first base that has an address applies to the whole page, so no link can be resolved for
    // good until the builder knows whether a base follows. The second base is ignored.
    QTest::newRow("base href wins, even for links before it")
        << QByteArray("<a href='x.html'>early</a><base href='/journal/'><base href='/ignored/'>"
                      "<a href='y.html'>late</a>")
        << QStringList{"https://nick.example.com/journal/x.html",
                       "https://nick.example.com/journal/y.html"};
    QTest::newRow("base href absolute")
        << QByteArray("<head><base href='http://mirror.example/j/'></head><a href='p.bml'>b</a>")
        << QStringList{"http://mirror.example/j/p.bml"};
    // Addresses with other schemes are listed too; sorting them out is left to whoever reads the
    // list.
    QTest::newRow("non-http links listed as written")
        << QByteArray("<a href='mailto:nick@example.com'>m</a><a href='javascript:void(0)'>j</a>")
        << QStringList{"mailto:nick@example.com", "javascript:void(0)"};
    // Tabs and line breaks are removed inside an address as well as at its ends, so "/b\n.html" is
    // /b.html.
    QTest::newRow("white space trimmed")
        << QByteArray("<a href='  \n/a.html\t '>a</a><a href='/b\n.html'>b</a>")
        << QStringList{"https://nick.example.com/a.html", "https://nick.example.com/b.html"};
    // Scheme and host become lower case, the port is dropped when it is the scheme's own, an empty
    // path becomes "/", the space becomes %20, letters outside ASCII are written as their UTF-8
    // bytes in percent form, and /a/./b/../c shrinks to /a/c.
    QTest::newRow("browser spelling of addresses")
        << QByteArray(
               "<a href='HTTP://Nick.Example.COM'>h</a><a href='https://x.example:443/a b'>p</a>"
               "<a href='/tag/\xD0\xBA\xD0\xBD'>t</a><a href='/a/./b/../c'>d</a>")
        << QStringList{"http://nick.example.com/", "https://x.example/a%20b",
                       "https://nick.example.com/tag/%D0%BA%D0%BD", "https://nick.example.com/a/c"};
    // Details that a shortcut could get wrong: %d0 becomes upper case; %41 turns into A while %2F
    // stays, since a slash would split the path; 127.1 is written out as four numbers; ".." is
    // resolved in the path but not in the query; a backslash is a slash in the path but %5C in the
    // query.
    QTest::newRow("spellings the quick path must leave to the full one")
        << QByteArray(
               "<a href='https://x.example/%d0%ba'>1</a><a href='/a/%41%2F'>2</a>"
               "<a href='news:comp.lang'>3</a><a href='p.html?x=1#f'>4</a>"
               "<a href='http://127.1/'>5</a><a href='https://x.example/a/../b?c=../d'>6</a>"
               "<a href='https://x.example/a\\b?c\\d'>7</a><a href='https://x.example/{q}'>8</a>")
        << QStringList{"https://x.example/%D0%BA",
                       "https://nick.example.com/a/A%2F",
                       "news:comp.lang",
                       "https://nick.example.com/2011/03/p.html?x=1#f",
                       "http://127.0.0.1/",
                       "https://x.example/b?c=../d",
                       "https://x.example/a/b?c%5Cd",
                       "https://x.example/%7Bq%7D"};
    // An empty address and an href without a value both resolve to the page itself, unlike an a
    // element with no href at all.
    QTest::newRow("empty href is the page") << QByteArray("<a href=''>self</a><a href>bare</a>")
                                            << QStringList{kPage.toString(), kPage.toString()};
    QTest::newRow("entities in href decoded") << QByteArray("<a href='/x?a=1&amp;b=2'>e</a>")
                                              << QStringList{"https://nick.example.com/x?a=1&b=2"};
    // The white space around it is still trimmed; beyond that an address that cannot be parsed is
    // passed on unchanged, not dropped.
    QTest::newRow("unresolvable stays as written")
        << QByteArray("<a href=' http://[bad '>x</a>") << QStringList{"http://[bad"};
    // Being hidden does not matter for links, as the first one shows. In script, noscript and
    // template the builder lists none.
    QTest::newRow("links in hidden parts still listed")
        << QByteArray(
               "<div hidden><a href='/h'>h</a></div><script>'<a href=/s>'</script>"
               "<noscript><a href='/n'>n</a></noscript><template><a href='/t'>t</a></template>")
        << QStringList{"https://nick.example.com/h"};
    QTest::newRow("repeated links stay repeated")
        << QByteArray("<a href='/p'>1</a><a href='/q'>2</a><a href='/p'>3</a>")
        << QStringList{"https://nick.example.com/p", "https://nick.example.com/q",
                       "https://nick.example.com/p"};
}

void TestPageDocument::links()
{
    QFETCH(QByteArray, html);
    QFETCH(QStringList, hrefs);
    const PageDocument doc = PageDocument::fromBytes(html, "text/html; charset=utf-8", kPage);
    QVERIFY(doc.loaded());
    // Joined into one text with a link on each line, so that a difference can be placed at its
    // link.
    COMPARE_TEXT(hrefsOf(doc).join(u'\n'), hrefs.join(u'\n'), "links");
}

void TestPageDocument::tenThousandLinks()
{
    QByteArray html = "<html><body>";
    // A space follows each link, so the words of neighbouring links stay apart; the one after the
    // last link is trimmed, and the text ends with its number.
    for (int i = 0; i < 10000; ++i)
        html += "<a href='/2011/03/" + QByteArray::number(i) + ".html'>post "
            + QByteArray::number(i) + "</a> ";
    const PageDocument doc = PageDocument::fromBytes(html, "text/html", kPage);
    QCOMPARE(doc.links.size(), 10000);
    QCOMPARE(doc.links.first().href, QStringLiteral("https://nick.example.com/2011/03/0.html"));
    QCOMPARE(doc.links.at(9999).href, QStringLiteral("https://nick.example.com/2011/03/9999.html"));
    QVERIFY(doc.body.innerText.startsWith(QStringLiteral("post 0 post 1 ")));
    QVERIFY(doc.body.innerText.endsWith(QStringLiteral("post 9999")));
}

void TestPageDocument::deepNestingKeepsItsText_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("closed"); // the elements closed again, or left open
    QTest::newRow("300 unclosed font") << 300 << false;
    QTest::newRow("300 closed div and span") << 300 << true;
    QTest::newRow("100,000 unclosed font") << 100000 << false;
    QTest::newRow("100,000 closed div and span") << 100000 << true;
}

// Past the parser's default nesting limit (256) text and links were lost;
// with the limit lifted every one comes through, before, inside and after
// the nesting, and nothing overflows the stack.
void TestPageDocument::deepNestingKeepsItsText()
{
    QFETCH(int, depth);
    QFETCH(bool, closed);
    QByteArray html = "<html><body><p>before the nesting</p>";
    // An opening and a closing tag take at most 13 bytes together, so 24 for each level is more
    // than enough and the string does not have to grow step by step.
    html.reserve(html.size() + depth * 24);
    // In the closed rows block and inline elements alternate, div on even levels and span on odd
    // ones, so both kinds of nesting get deep.
    for (int i = 0; i < depth; ++i)
        html += !closed ? "<font>" : (i % 2) ? "<span>" : "<div>";
    html += "<a href='/inside'>deep</a>";
    // Closed from the innermost level outwards, with the same even and odd rule, so that each end
    // tag meets its own element.
    if (closed)
        for (int i = depth - 1; i >= 0; --i)
            html += (i % 2) ? "</span>" : "</div>";
    html += "<p>after the nesting <a href='/after'>x</a></p></body></html>";
    const PageDocument doc = PageDocument::fromBytes(html, "text/html", kPage);
    QVERIFY(doc.loaded());
    QCOMPARE(doc.partial, QString());
    // On failure only 80 characters from one end are printed, which keeps the message readable
    // however long the text is.
    QVERIFY2(doc.body.innerText.startsWith(QStringLiteral("before the nesting")),
             qPrintable(doc.body.innerText.left(80)));
    QVERIFY2(doc.body.innerText.contains(QStringLiteral("deep")),
             qPrintable(doc.body.innerText.right(80)));
    QVERIFY2(doc.body.innerText.endsWith(QStringLiteral("after the nesting x")),
             qPrintable(doc.body.innerText.right(80)));
    QCOMPARE(doc.links.size(), 2);
    QCOMPARE(doc.links.at(0).href, QStringLiteral("https://nick.example.com/inside"));
    QCOMPARE(doc.links.at(1).href, QStringLiteral("https://nick.example.com/after"));
}

void TestPageDocument::hostileBytesGiveADocument()
{
    // Odd inputs must give a document, never a crash or a hang.
    const QList<QByteArray> inputs = {
        QByteArray(),
        QByteArray("\xEF\xBB\xBF"),
        QByteArray("\xFF\xFE"),
        QByteArray("\xFF\xFE<\0", 4),
        QByteArray(5000, '\0'),
        QByteArray("<meta charset=\"").append(QByteArray(2000, 'x')),
        QByteArray("<meta http-equiv=content-type content='charset=\"koi8-r"),
        QByteArray("<!--").append(QByteArray(3000, '-')),
        QByteArray("&#").append(QByteArray(500, '9')),
        QByteArray("<table>").append(QByteArray("<td>").repeated(3000)),
        QByteArray("<a href='").append(QByteArray(100000, 'a')),
        QByteArray("\x81\x40\x81", 3),
    };
    // Twelve inputs with four content types each make 48 pages. Only loading is asked of them
    // here: a page without content, even one without a single byte, is still a loaded page and not
    // a failed one.
    for (const QByteArray &in : inputs) {
        for (const QByteArray &ct : {QByteArray(), QByteArray("text/html; charset=shift_jis"),
                                     QByteArray("text/html; charset=utf-16be"),
                                     QByteArray("text/html; charset=x-user-defined")}) {
            const PageDocument doc = PageDocument::fromBytes(in, ct, kPage);
            QVERIFY(doc.loaded());
        }
    }
    // One small case of the unclosed cells is checked for its text as well, since loading alone
    // would not show cells being lost.
    const PageDocument table = PageDocument::fromBytes(
        QByteArray("<table>").append(QByteArray("<td>x").repeated(3)), "text/html", kPage);
    COMPARE_TEXT(table.body.innerText, QStringLiteral("x\tx\tx"), "innerText");
}

// A failed document carries its reason and nothing else: no links and no text that could be taken
// for those of an empty page.
void TestPageDocument::failedDocument()
{
    const PageDocument doc = PageDocument::failed(QStringLiteral("connection refused"));
    QVERIFY(!doc.loaded());
    QCOMPARE(doc.failure, QStringLiteral("connection refused"));
    QVERIFY(doc.links.isEmpty());
    QVERIFY(doc.body.innerText.isEmpty());
}

// Rows hold markup alone. What is expected is whatever the other builder makes of it, so a new
// case needs no worked-out answer, and the parts test picks it up as well.
void TestPageDocument::agreesWithTree_data()
{
    // Markup where the pass over the parser's events must hold decisions
    // until later (a cell's tab, a row's break, the base, whether there is a
    // body) or where the tree's shape is the parser's own doing.
    QTest::addColumn<QByteArray>("html");
    QTest::newRow("cells with text between")
        << QByteArray("<table><tr><td>a</td> x <td>b</td>y</tr></table>");
    // After a comes only a hidden cell. A builder that reads forward learns at the end of the row
    // whether a shown neighbour exists.
    QTest::newRow("hidden cell last")
        << QByteArray("<table><tr><td>a</td><td hidden>b</td></tr><tr><td>c</td></tr></table>");
    QTest::newRow("hidden cell between")
        << QByteArray("<table><tr><td>a</td><td hidden>b</td><td>c</td></tr></table>");
    // Four groups, one of them hidden, between rows that are shown: the break waiting after a row
    // has to pass over the hidden group.
    QTest::newRow("rows across groups") << QByteArray(
        "<table><thead><tr><td>h</td></tr></thead><tbody><tr><td>1</td><td>2</td></tr></"
        "tbody><tfoot "
        "hidden><tr><td>f</td></tr></tfoot><tbody><tr><td>3</td></tr></tbody></table>");
    QTest::newRow("row then empty group") << QByteArray(
        "<table><tbody><tr><td>1</td></tr></tbody><tbody></tbody><tr><td>2</td></tr></table>");
    QTest::newRow("row group hidden then row")
        << QByteArray("<table><tbody><tr><td>1</td></tr></tbody><tbody "
                      "hidden><tr><td>x</td></tr></tbody></table>end");
    // The inner table has cells and rows of its own, so what is pending for the outer row must be
    // set aside and be there again when b comes.
    QTest::newRow("nested tables in a cell gap")
        << QByteArray("<table><tr><td>a</td><div><table><tr><td>1</td><td>2</td></tr><tr><td>3</"
                      "td></tr></table></div><td>b</td></tr></table>");
    QTest::newRow("table never closed") << QByteArray("<table><tr><td>a<td>b<tr><td>c");
    QTest::newRow("closed details")
        << QByteArray("<details><summary>s1</summary>body<summary>s2</summary><p>p</p></"
                      "details><details open><summary>o</summary>shown</details>");
    QTest::newRow("dialog") << QByteArray("<dialog>no</dialog><dialog open>yes</dialog>");
    // The line break after the start tag in several surroundings: as one or two characters, behind
    // a comment, in a listing element, and inside a nested b.
    QTest::newRow("pre first line breaks")
        << QByteArray("<pre>\r\nline1\r\n  "
                      "line2</pre><pre>\nx</pre><pre><!--c-->\ny</pre><listing>\rz</"
                      "listing><pre><b>\nq</b></pre>");
    // Here the first line break is written as references, so it is not the literal break that
    // follows a start tag.
    QTest::newRow("pre with entities") << QByteArray("<pre>&#13;&#10;a&amp;b\r\n\r\n</pre>");
    QTest::newRow("base after links")
        << QByteArray("<a href=\"x.html\">x</a><base href=\"https://other.example/dir/\"><a "
                      "href=\"y.html\">y</a>");
    QTest::newRow("two bases") << QByteArray(
        "<base href=\"/one/\"><base href=\"/two/\"><a href=\"a\">a</a>");
    QTest::newRow("base in hidden text")
        << QByteArray("<textarea><base href=\"/no/\"></textarea><a href=\"a\">a</a>");
    QTest::newRow("no body") << QByteArray("<html><head><title>t</title></head></html>");
    QTest::newRow("head text without body")
        << QByteArray("<html><head><title>t</title><meta name=x></head><frameset><frame "
                      "src=a></frameset></html>");
    QTest::newRow("text after the body")
        << QByteArray("<html><body>in</body></html>after<p>more</p>");
    QTest::newRow("hidden root") << QByteArray("<html hidden><body>x</body></html>");
    // A second html tag inside the body brings attributes along, hidden among them, and the
    // builders must agree on whether they affect the page.
    QTest::newRow("misplaced html tag")
        << QByteArray("<html><body>x<html hidden lang=ru>y</body></html>");
    QTest::newRow("second body tag") << QByteArray("<body>a<body hidden>b</body>");
    QTest::newRow("comment and pi first") << QByteArray("<!--c--><?pi x?><!DOCTYPE html><p>t</p>");
    QTest::newRow("links without values") << QByteArray(
        "<a href>empty</a><a href=\"\">e2</a><area href=\"#m\"><a href=\"  /sp ace \">s</a>");
    QTest::newRow("links in raw text") << QByteArray(
        "<script><a href=\"/s\"></script><noscript><a href=\"/n\">n</a></noscript><xmp><a "
        "href=\"/x\"></xmp><a href=\"/ok\">ok</a>");
    QTest::newRow("br and blocks") << QByteArray("a<br>b<div>c<p>d</p>e</div><br><br>f");
    QTest::newRow("white space runs")
        << QByteArray("<p>  a \t\n b  </p>  <span> c </span>\n<b>d</b> e");
    QTest::newRow("cyrillic and astral") << QByteArray("<p>\xd0"
                                                       "\x9f"
                                                       "\xd1"
                                                       "\x80"
                                                       "\xd0"
                                                       "\xb8"
                                                       "\xd0"
                                                       "\xb2"
                                                       "\xd0"
                                                       "\xb5"
                                                       "\xd1"
                                                       "\x82"
                                                       " \xf0"
                                                       "\x9f"
                                                       "\x98"
                                                       "\x80"
                                                       " \xd0"
                                                       "\xbc"
                                                       "\xd0"
                                                       "\xb8"
                                                       "\xd1"
                                                       "\x80"
                                                       "</p>");
    QTest::newRow("select and options")
        << QByteArray("<select><option>1<option>2</select>x<button>b</button>y");
    // 3000 levels of inline elements and, in the next row, 400 tables inside each other, both well
    // beyond the parser's default limit of 256.
    QTest::newRow("deep inline") << QByteArray("<b>").repeated(3000) + "deep"
            + QByteArray("</b>").repeated(3000);
    QTest::newRow("deep cells") << QByteArray("<table><tr><td>").repeated(400) + "x";
    // The builder has named references written out before the parser sees
    // them; the tree builder leaves them to the parser. Wherever a reference
    // stands, both must come out the same.
    QTest::newRow("named references in text")
        << QByteArray("<p>a&nbsp;b&mdash;c &laquo;q&raquo; &sup2;&frac12;&there4;</p>"
                      "<p>&MDASH; &foo; &mdash x &amp;mdash; &amp;lt;b&amp;gt; &lt;i&gt;</p>"
                      "<p>&mdash.x; &mdash-x; &mdash:x; &mdash\xc3\xa9; &#8212;&mdash;&#x2014;</p>"
                      "<p>&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; &; &;x &&nbsp;</p>"
                      "<pre>\n&nbsp;&nbsp;kept</pre><p>   &nbsp;x &nbsp; </p>x&mdash");
    // References in a title, style, script, comment, attribute values, a textarea, and even in tag
    // and attribute names. Writing one out where the parser would have left it alone changes the
    // result.
    QTest::newRow("named references outside text") << QByteArray(
        "<head><title>t&mdash;t</title><style>/*&copy;*/</style>"
        "<script>var s=\"&mdash;\"; if (a&lt;b) {}</script></head>"
        "<body><!-- &mdash; --><a href=\"/p?a=1&mdash;2&copy=3&nbsp\">a</a>"
        "<a href=/x&nbsp;y&amp;z>b</a><a title=\"&hellip;\" href=\"&#47;&sect;\">c</a>"
        "<textarea>&mdash;</textarea><xmp>&mdash;<b>x</b></xmp>"
        "<p x&mdash;y=1 &nbsp;>d</p></&mdash;><a&mdash;>e<?pi &mdash;?></body>");
    // Text comes first, so the reference has to be handled before any element is open.
    QTest::newRow("named reference before any element") << QByteArray("&mdash;<p>x</p>");
    QTest::newRow("named reference last") << QByteArray("<p>x&nbsp;");
    // The text reaches the builder in thousands of small pieces, which must join up without gaps
    // or lost characters.
    QTest::newRow("many text pieces") << "<p>" + QByteArray("a&amp;").repeated(5000) + "</p>";
    QTest::newRow("long pre") << "<pre>" + QByteArray("x\r\n").repeated(4000) + "</pre>";
    // The title: all the text of the first one, wherever it stands.
    QTest::newRow("title with markup inside")
        << QByteArray("<title> a<b>b</b><!--c-->c<?pi d?>\n&amp;e&mdash;</title><title>2</title>");
    QTest::newRow("title with raw text inside")
        << QByteArray("<title>a<script>s</script><style>t</style>b</title>");
    QTest::newRow("title in the body") << QByteArray("<p>x</p><div><title>in body</title></div>");
    QTest::newRow("title never closed") << QByteArray("<title>open <p>still");
    // The title stands behind the closing html tag, so reading must not stop there.
    QTest::newRow("title after the root")
        << QByteArray("<html><body>x</body></html><title>late</title>");
    QTest::newRow("title prefixed and upper case") << QByteArray("<X:TITLE>pre</X:TITLE>");
    QTest::newRow("title running into a style")
        << QByteArray("<title>a &mdash; b<style>p{content:\"&mdash;\"}</style>");
    // The inner start tag and the two end tags leave open where the first title ends; both readers
    // have to settle it alike.
    QTest::newRow("titles nested") << QByteArray("<title>a<title>b</title>c</title>d");
}

void TestPageDocument::agreesWithTree()
{
    QFETCH(QByteArray, html);
    const QByteArray type = "text/html; charset=utf-8";
    // Agreement alone would not notice a mistake made by both, which is why other tests compare
    // with written-out texts.
    const PageDocument tree = tobrin::fuzz::treeDocument(html, type, kPage);
    const PageDocument stream = PageDocument::fromBytes(html, type, kPage);
    COMPARE_TEXT(stream.body.innerText, tree.body.innerText, "innerText");
    QCOMPARE(hrefsOf(stream), hrefsOf(tree));
    QCOMPARE(stream.partial, tree.partial);
    // The title is read here by a function of its own that takes bytes and content type without an
    // address, so it is compared separately from the two documents.
    QCOMPARE(tobrin::pageTitle(html, type), tobrin::fuzz::treeTitle(html, type));
    // Where the page came from, for the rule of post pages only.
    QCOMPARE(stream.address, kPage);
    QCOMPARE(tree.address, kPage);
}

// A document asked for one part has it as the whole document has it, and
// nothing of the other.
void TestPageDocument::partsAsAsked()
{
    QFETCH(QByteArray, html);
    const QByteArray type = "text/html; charset=utf-8";
    // Called without naming parts, the builder gives text and links, and each shorter build is
    // measured against that.
    const PageDocument both = PageDocument::fromBytes(html, type, kPage);
    const PageDocument links
        = PageDocument::fromBytes(html, type, kPage, PageDocument::Parts::Links);
    const PageDocument text = PageDocument::fromBytes(html, type, kPage, PageDocument::Parts::Text);
    QCOMPARE(hrefsOf(links), hrefsOf(both));
    QCOMPARE(links.body.innerText, QString());
    COMPARE_TEXT(text.body.innerText, both.body.innerText, "innerText");
    // The part not asked for must be empty, not merely unfinished, so a caller cannot mistake it
    // for a short result.
    QCOMPARE(hrefsOf(text), QStringList());
    // Whatever this field reports about the page has to be the same for every choice of parts.
    QCOMPARE(links.partial, both.partial);
    QCOMPARE(text.partial, both.partial);
    QCOMPARE(links.address, kPage);
    QCOMPARE(text.address, kPage);
}

void TestPageDocument::title_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("title");
    QTest::newRow("white space collapsed")
        << QByteArray("<html><head><title>\n  404 \t Not\r\nFound  </title></head></html>")
        << QByteArray("text/html") << QStringLiteral("404 Not Found");
    QTest::newRow("first of two") << QByteArray("<title>one</title><body><title>two</title>")
                                  << QByteArray() << QStringLiteral("one");
    QTest::newRow("references and markup")
        << QByteArray("<title>a&mdash;<i>b</i>&lt;c&gt;</title>") << QByteArray("text/html")
        << QStringLiteral("a\u2014b<c>");
    QTest::newRow("windows-1251") << inCodec(QStringLiteral("<title>Ошибка</title>"),
                                             "windows-1251")
                                  << QByteArray("text/html; charset=windows-1251")
                                  << QStringLiteral("Ошибка");
    // "&m" and a letter outside ASCII start no named reference: the
    // ampersand and the letters stay as written, however long the run.
    const QString unknown
        = QStringLiteral("Запись &m") + QString(120, QChar(0x044F)) + QStringLiteral("www");
    QTest::newRow("unknown reference before letters outside ASCII")
        << inCodec(QStringLiteral("<title>") + unknown + QStringLiteral("</title>"), "windows-1251")
        << QByteArray("text/html; charset=windows-1251") << unknown;
    QTest::newRow("none") << QByteArray("<html><body><h1>Oops</h1></body></html>")
                          << QByteArray("text/html") << QString();
    QTest::newRow("empty page") << QByteArray() << QByteArray("text/html") << QString();
}

// What the browser puts beside a status when a server's error page names
// itself.
void TestPageDocument::title()
{
    QFETCH(QByteArray, html);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, title);
    QCOMPARE(tobrin::pageTitle(html, contentType), title);
    // The tree's reader is held to the same written-out titles, which keeps it usable as a measure
    // in the comparison above.
    QCOMPARE(tobrin::fuzz::treeTitle(html, contentType), title);
}

void TestPageDocument::notice_data()
{
    using Kind = tobrin::AdultNotice::Kind;
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<int>("kind"); // AdultNotice::Kind
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("fields"); // name=value, in the order sent
    const auto row = [](const char *name, const QByteArray &html, Kind kind,
                        const QString &action = {}, const QStringList &fields = {}) {
        QTest::newRow(name) << html << int(kind) << action << fields;
    };
    // LiveJournal's interstitial: its heading, ret and the submit, the
    // reference in the value written out.
    row("LiveJournal's form",
        "<html><head><title>Adult Content</title></head><body><div>"
        "<table><tr><td><h1>14</h1></td><td><h1>Adult Content Notice</h1></td></tr></table>"
        "<form method='post' action='https://www.example.com/misc/adult_concepts.bml'>"
        "<input type='hidden' name='ret' value='https://nick.example.com/1.html?a=1&amp;b=2'>"
        "<input type='submit' name='adult_check' value='Yes, I am at least 14 years old.'>"
        "</form></div></body></html>",
        Kind::Form, "https://www.example.com/misc/adult_concepts.bml",
        {"ret=https://nick.example.com/1.html?a=1&b=2",
         "adult_check=Yes, I am at least 14 years old."});
    // Dreamwidth's, after a search form of the page's own, with a relative
    // action and a fragment; a field without a value sends an empty one.
    row("Dreamwidth's form after another",
        "<body><h1 class=text-center>Discretion Advised: 18+ Content</h1><form "
        "action='/search'><input type=hidden name=journal value=nick>"
        "<input type=submit name=go value=Go></form>"
        "<form method=post action='../../journal/adult_explicit#top'>"
        "<input type=hidden name=lj_form_auth value='c0:1:2'><INPUT TYPE=' Hidden ' name=ret>"
        "<input type=hidden name=journalid value=4411><input type=hidden name=entryid value=0>"
        "<input type=text name=note value=x><input type=hidden value=unnamed>"
        "<input type=submit name=adult_check value=Yes><input type=submit name=adult_check "
        "value=Again></form>",
        Kind::Form, "https://nick.example.com/journal/adult_explicit",
        {"lj_form_auth=c0:1:2", "ret=", "journalid=4411", "entryid=0", "adult_check=Yes"});
    row("read where nothing shows",
        "<body><h1>Adult Content Notice</h1><div hidden><form action=/misc/adult_explicit.bml>"
        "<input type=submit name=adult_check value=Y></form></div>",
        Kind::Form, "https://nick.example.com/misc/adult_explicit.bml", {"adult_check=Y"});
    row("a form the page never closes",
        "<body><h1>\n  Discretion\tAdvised </h1><form action=/journal/adult_concepts>"
        "<input type=hidden name=ret value=r><p>More<input type=submit name=adult_check value=Y>",
        Kind::Form, "https://nick.example.com/journal/adult_concepts", {"ret=r", "adult_check=Y"});
    row("the submit of another form",
        "<body><form action=/comment.bml>"
        "<input type=submit name=adult_check value=Y></form>",
        Kind::None);
    row("the submit after the form ended",
        "<body><form action=/misc/adult_concepts.bml><input type=hidden name=ret value=r>"
        "</form><input type=submit name=adult_check value=Y>",
        Kind::None);
    row("the action without its submit",
        "<body><form action=/misc/adult_concepts.bml><input type=hidden name=adult_check>"
        "<input type=submit name=ok value=Y></form>",
        Kind::None);
    row("a blocked notice",
        "<html><head><title>Adult Content Notice</title></head><body><h1>18</h1>"
        "<h1>Adult Content Notice</h1><p>You must be at least 18 years old.</p></body></html>",
        Kind::Blocked);
    row("Dreamwidth's blocked notice, white space in its heading",
        "<title>x</title><body><h1>\n Adult Content:\t<b>Restricted</b>  to 18+ </h1>Sorry.",
        Kind::Blocked);
    row("Dreamwidth's notice whose form is gone: nothing to confirm",
        "<body><h1>Discretion Advised</h1><p>Sorry.", Kind::None);
    // What a journal's page holds is the journal's, whatever it quotes.
    row("a post quoting a notice's form",
        "<title>nick: Notices</title><body><h1>nick</h1><div class='entry'><p>It said:</p>"
        "<h1>Adult Content Notice</h1><form method=post action=/misc/adult_concepts.bml>"
        "<input type=hidden name=ret value=r><input type=submit name=adult_check value=Y>"
        "</form></div>",
        Kind::None);
    row("a form inside a comment is not the notice's",
        "<body><h1>Adult Content Notice</h1><div id=comments><div class=comment-body>"
        "<form action=/journal/adult_concepts><input type=submit name=adult_check value=Y>"
        "</form></div></div>",
        Kind::Blocked);
    row("a post titled exactly like the blocked notice",
        "<title>Adult Content Notice</title><body><div class='b-singlepost-body'>"
        "<h1>Adult Content Notice</h1><p>Herons at dusk.</p></div>",
        Kind::None);
    row("the notice's heading only in its title",
        "<title>Adult Content: Restricted to 18+</title><body>Sorry.", Kind::None);
    row("the notice's title in the body only", "<title>Herons</title><body>Adult Content Notice",
        Kind::None);
    row("the notice's title second", "<title>Herons</title><title>Adult Content Notice</title>",
        Kind::None);
    row("a page with no forms", "<title>x</title><body><p>a <b>b</b></p>", Kind::None);
}

// The one pass reads a notice whichever parts of the page are asked for.
void TestPageDocument::notice()
{
    QFETCH(QByteArray, html);
    QFETCH(int, kind);
    QFETCH(QString, action);
    QFETCH(QStringList, fields);
    // Asking for links or text alone must not switch off the search for a notice, so each row is
    // built three times.
    for (const PageDocument::Parts parts :
         {PageDocument::Parts::Both, PageDocument::Parts::Links, PageDocument::Parts::Text}) {
        // The notice is taken out of a temporary document into an object of its own and stays
        // valid after the document is gone.
        const tobrin::AdultNotice notice
            = PageDocument::fromBytes(html, "text/html; charset=utf-8", kPage, parts).notice;
        QCOMPARE(int(notice.kind), kind);
        QCOMPARE(notice.action.toString(), action);
        // Written as name=value in the order found, so one comparison covers names, values and the
        // order in which they would be sent.
        QStringList sent;
        for (const auto &[name, value] : notice.fields)
            sent.append(name + QLatin1Char('=') + value);
        QCOMPARE(sent, fields);
    }
}

// Starts the tests with a core application only, so no display is needed. The generated file
// included below it holds the meta-object code of the class, which must follow the class because
// it is defined here and not in a header.
QTEST_GUILESS_MAIN(TestPageDocument)
#include "test_pagedocument.moc"
