#pragma once

#include <libxml/HTMLparser.h>

// What the page document's builder shares with the tree builder the fuzz
// checks compare it with (fuzz/treedocument.cpp): what each element means to
// the text and the links, and how the parser is set up. Only for src/html/ and
// that oracle.
namespace tobrin::html {

// What an element is to the readers of the page: the text (how it is
// displayed by default) and the links (whether its content exists as
// elements in a browser's document at all).
enum ElementFlag : unsigned {
    HidesText = 1u << 0,  // display: none, or content a browser never renders
    HidesLinks = 1u << 1, // content a browser keeps as raw text or inert
    Block = 1u << 2,      // one required line break before and after
    Paragraph = 1u << 3,  // two
    LineBreak = 1u << 4,  // br
    Cell = 1u << 5,       // td, th
    Row = 1u << 6,        // tr
    RowGroup = 1u << 7,   // thead, tbody, tfoot
    Preserve = 1u << 8,   // white space kept
    Link = 1u << 9,       // a, area
    Base = 1u << 10,
    Details = 1u << 11,
    Summary = 1u << 12,
    Dialog = 1u << 13,
    // Set per element during the walk:
    IsBody = 1u << 14,
    ClosedDetails = 1u << 15,
};

using Flags = unsigned;

// The flags of an element by its (lower-case) name; 0 for one that is none
// of these.
Flags classify(const xmlChar *name);

// A parser for bytes that are UTF-8 because we made them so, set up alike for
// both builders; nullptr when none can be made. Free it with
// htmlFreeParserCtxt. The parser reads the bytes where they lie, a few KiB
// at a time: they must outlive it.
htmlParserCtxtPtr createUtf8Parser(const char *data, int size);
// The same for UTF-8 that read(context, buffer, length) hands out a piece
// at a time (the bytes written; 0 at the end), while the parser lives.
htmlParserCtxtPtr createUtf8Parser(xmlInputReadCallback read, void *context);

// Whether the parser read the page to its end.
bool parsedWhole(htmlParserCtxtPtr ctxt);

// The note of a document whose page the parser stopped in.
const char *partialNote();

void initLibxml();

} // namespace tobrin::html
