#pragma once

#include "html/keptbuffer.h"

#include <QString>

namespace tobrin {

// Builds the text a browser's innerText gives, from the pieces a walk over
// the rendered part of a page hands it: text (white space collapsed as
// `white-space: normal` does, or kept as `pre` keeps it), required line
// breaks around blocks (the largest of adjacent ones wins, none at either
// end), and literal breaks and tabs (`br`, table rows and cells).
//
// The text is built in a buffer each thread keeps from one page to the next
// (html/keptbuffer.h); take() hands out a copy of just the text, so a
// document holds no more than its text either. A buffer too large to be kept
// leaves with the text instead, trimmed to it.
class InnerTextBuilder {
public:
    explicit InnerTextBuilder(qsizetype expectedSize);

    // Everything so far dropped, as a new builder would start.
    void restart(qsizetype expectedSize);

    // Text of one text node, NUL-terminated UTF-8.
    void text(const char *utf8, bool preserveWhiteSpace);
    // The same for length bytes of UTF-8. A node's text may come in pieces
    // when white space collapses; kept white space needs the whole node (a
    // "\r\n" split between two pieces would count twice).
    void text(const char *utf8, size_t length, bool preserveWhiteSpace);
    // A block boundary: `count` line breaks required here (1 for blocks, 2 for `p`).
    void requireLineBreaks(int count);
    // A literal character item ('\n' of `br` or of a row, '\t' after a cell).
    // It also ends the line for white-space purposes.
    void literal(char16_t c);
    // The edge of a formatting context that is no block (a table cell):
    // spaces do not carry across it.
    void contextBoundary();

    QString take();

private:
    void reserveMore(qsizetype units);
    void flushBeforeContent();

    html::KeptBuffer<QString> m_buffer;
    char16_t *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
    int m_pendingBreaks = 0;
    bool m_pendingSpace = false;
    bool m_lineHasContent = false;
};

} // namespace tobrin
