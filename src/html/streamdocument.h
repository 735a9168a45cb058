#pragma once

#include "html/pagedocument.h"
#include "html/parserinput.h"

#include <QUrl>

namespace tobrin::html {

// What the pass builds. A part not asked for costs nothing past the parse:
// the text's decisions are not taken, the hrefs not kept nor resolved.
struct StreamParts {
    bool links = true;
    bool text = true;
    QString *title = nullptr; // given: the text of the page's first <title> goes here
    // The document's notice: what an adult-content notice needs of the page's
    // forms (read only inside a form) and its first title.
    bool notice = true;
};

// The links and innerText of a page built in one pass over the HTML parser's
// events (the elements it implies and closes by itself arrive as events too),
// with no tree in between. Gives what a walk over libxml2's tree gives, to the
// character (the fuzz checks hold it to one: fuzz/treedocument.cpp): the few
// decisions that need what comes later in the page (a <base href> after the
// links, whether a table cell or row has a shown one after it, whether the
// page has a body at all) are held until it comes. utf8 is what ParserInput
// makes of the page.
PageDocument buildStreamDocument(const char *utf8, int size, const QUrl &finalUrl,
                                 const StreamParts &parts);
// The same over a page made into that UTF-8 a piece at a time as the parser
// reads it. An empty page gives an empty document.
PageDocument buildStreamDocument(ParserInput::Pieces &input, const QUrl &finalUrl,
                                 const StreamParts &parts);

} // namespace tobrin::html
