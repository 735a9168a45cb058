#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tobrin {

// Bytes ready for the HTML parser: always well-formed UTF-8 without NUL bytes.
// When the page already was such UTF-8, `data` points into the caller's bytes
// and nothing was copied; otherwise it points into `storage`.
struct ParserInput {
    QByteArray storage;
    const char *data = nullptr;
    qsizetype size = 0;
    QByteArray encoding; // the encoding the page was decoded with (canonical name)
};

// How a browser decides the encoding of an HTML page, and the decoding itself.
class HtmlEncoding {
public:
    // The canonical encoding name for a label ("latin1" -> "windows-1252"),
    // or empty when the label names no encoding a browser knows.
    static QByteArray forLabel(QByteArrayView label);

    // The charset parameter of a Content-Type header, mapped to its encoding;
    // empty when there is none or it names nothing known.
    static QByteArray fromContentType(QByteArrayView contentType);

    // The meta prescan of a page's first bytes: the encoding that a <meta>
    // (or an XML declaration) in them names, or empty.
    static QByteArray prescan(QByteArrayView head);

    // The whole decision: byte order mark, then the HTTP charset, then the
    // prescan of the first 1024 bytes, then windows-1252. bomLength says how
    // many leading bytes the mark took.
    static QByteArray sniff(QByteArrayView bytes, QByteArrayView contentType, int *bomLength);

    // Decodes the page and hands it back as clean UTF-8: invalid bytes and
    // NUL bytes become U+FFFD, and numeric character references the parser
    // would drop or misread are replaced by what a browser shows for them.
    static ParserInput toParserInput(const QByteArray &bytes, QByteArrayView contentType);
};

} // namespace tobrin
