#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tobrin {

// How a browser decides the encoding of an HTML page.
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
};

} // namespace tobrin
