#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tobrin {

// Bytes ready for the HTML parser: always well-formed UTF-8 without NUL bytes.
// When the page already was such UTF-8, `data` points into the caller's bytes
// and nothing was copied; otherwise it points into `storage`, or into the
// scratch buffer fromBytes was given.
struct ParserInput {
    QByteArray storage;
    const char *data = nullptr;
    qsizetype size = 0;
    QByteArray encoding; // the encoding the page was decoded with (canonical name)

    // Decodes the page (its encoding as HtmlEncoding::sniff decides it) and
    // hands it back as clean UTF-8: invalid bytes and NUL bytes become
    // U+FFFD, and numeric character references the parser would drop or
    // misread are replaced by what a browser shows for them.
    // NamedWrittenOut also writes named references to characters outside
    // ASCII ("&mdash;") as the characters, which the parser would give for
    // them anyway, only slower; references to markup characters stay.
    //
    // Given a scratch buffer, bytes that have to be made are written there
    // instead of into `storage` (its memory reused, none asked for while it
    // is large enough); `data` may then point into it, which must outlive
    // the parse.
    enum class References { AsWritten, NamedWrittenOut };
    static ParserInput fromBytes(const QByteArray &bytes, QByteArrayView contentType,
                                 References references = References::AsWritten,
                                 QByteArray *scratch = nullptr);
};

} // namespace tobrin
