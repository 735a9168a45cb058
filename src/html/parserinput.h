#pragma once

#include "html/keptbuffer.h"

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

    // The same clean UTF-8 made a piece at a time as a parser reads it, so
    // that a large page's decoded form is never whole in memory beside the
    // page and its text. UTF-8 and the single-byte encodings go to UTF-8 a
    // byte or a character at a time, so a piece may end before any ASCII
    // byte that no character reference goes on through (white space, '<'
    // and the like) and comes out as it would from the whole page; a page
    // in any other encoding is made whole first, as fromBytes makes it.
    class Pieces {
    public:
        Pieces(const QByteArray &bytes, QByteArrayView contentType, References references);
        Pieces(const Pieces &) = delete;
        Pieces &operator=(const Pieces &) = delete;

        // Up to max bytes of the clean UTF-8 into out; 0 at the end.
        qsizetype read(char *out, qsizetype max);
        // Whether there is nothing to read at all (an empty page).
        bool empty() const { return m_empty; }
        // No more than the page's bytes before it is made (a bound for the
        // text: a unit of it takes at least a byte of the page).
        qsizetype pageBytes() const { return m_pageBytes; }
        const QByteArray &encoding() const { return m_encoding; }

        // Bytes of the page a piece takes at least (it ends at the next
        // byte it may end before).
        static constexpr qsizetype kPieceBytes = 4096;

    private:
        bool nextPiece();

        QByteArray m_bytes; // shares the caller's
        QByteArray m_encoding;
        const char *m_next = nullptr; // the page's bytes not made yet
        const char *m_end = nullptr;
        bool m_singleByte = false;
        bool m_expandNamed = false;
        bool m_empty = true;
        qsizetype m_pageBytes = 0;
        QByteArray m_whole, m_wholeStorage; // a page made whole first
        html::KeptBuffer<QByteArray> m_piece;
        const char *m_out = nullptr; // what is made and not read yet
        qsizetype m_outLeft = 0;
    };
};

} // namespace tobrin
