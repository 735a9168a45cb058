#include "html/elementrules.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <QtGlobal>

#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace tobrin::html {

namespace {

const std::unordered_map<std::string_view, Flags> &elementTable()
{
    static const std::unordered_map<std::string_view, Flags> table = [] {
        std::unordered_map<std::string_view, Flags> t;
        // Not rendered by default, or rendered as something that is not text.
        for (const char *n : {"head",     "title",    "base",    "basefont", "datalist", "link",
                              "meta",     "param",    "rp",      "style",    "script",   "template",
                              "noscript", "noframes", "noembed", "input",    "select",   "option",
                              "optgroup", "button",   "iframe",  "frame",    "canvas",   "video",
                              "audio",    "object",   "embed",   "img",      "map"})
            t[n] = HidesText;
        // "map" holds areas (hidden) but may hold ordinary content too.
        t["map"] = 0;
        t["object"] = 0; // its content is the fallback shown when nothing loads
        t["embed"] = HidesText;
        for (const char *n :
             {"html",       "body",    "address",  "blockquote", "center",  "div",    "figure",
              "figcaption", "footer",  "form",     "header",     "hr",      "legend", "main",
              "search",     "dir",     "dd",       "dl",         "dt",      "menu",   "ol",
              "ul",         "li",      "fieldset", "article",    "aside",   "h1",     "h2",
              "h3",         "h4",      "h5",       "h6",         "hgroup",  "nav",    "section",
              "table",      "caption", "frameset", "address",    "optgroup"})
            t[n] |= Block;
        t["p"] = Block | Paragraph;
        for (const char *n : {"pre", "listing", "plaintext"})
            t[n] = Block | Preserve;
        t["xmp"] = Block | Preserve | HidesLinks;
        t["textarea"] = HidesText | HidesLinks | Preserve;
        // Raw text and inert content: no elements inside in a browser.
        for (const char *n :
             {"script", "style", "title", "iframe", "noembed", "noframes", "noscript", "template"})
            t[n] |= HidesLinks;
        t["br"] = LineBreak;
        t["td"] = Cell;
        t["th"] = Cell;
        t["tr"] = Row;
        t["thead"] = RowGroup;
        t["tbody"] = RowGroup;
        t["tfoot"] = RowGroup;
        t["a"] = Link;
        t["area"] = Link | HidesText;
        t["base"] |= Base;
        t["details"] = Block | Details;
        t["summary"] = Block | Summary;
        t["dialog"] = Block | Dialog;
        return t;
    }();
    return table;
}

} // namespace

Flags classify(const xmlChar *name)
{
    if (!name)
        return 0;
    const auto &table = elementTable();
    const auto it = table.find(std::string_view(reinterpret_cast<const char *>(name)));
    return it == table.end() ? 0 : it->second;
}

// The parser is told the input is UTF-8 by the encoding's number rather than
// its name: the name would put a converter in front of the parser (a copy
// that costs a fifth of the parse), the number is what the parser itself uses
// when a page says utf-8. It is also told to ignore what the page's own meta
// says, so our decision stands. The "huge" option lifts the parser's nesting
// limit (256 elements deep by default, past which it stops and the rest of
// the page is lost); both builders keep their own stacks, so any depth is
// safe.
//
// The parser reads the bytes through a read function, a few KiB at a time,
// into a window of its own that it moves on as it reads: its memory input
// would copy the whole page first (a second page in memory, written into
// fresh memory: a twentieth of the parse on a large page). The parser's
// static input reads in place but mislays its position when it moves on.
namespace {

struct Utf8Reader {
    const char *data;
    size_t left;
};

int readUtf8(void *context, char *buffer, int length)
{
    auto *reader = static_cast<Utf8Reader *>(context);
    const size_t n = qMin(reader->left, size_t(qMax(length, 0)));
    std::memcpy(buffer, reader->data, n);
    reader->data += n;
    reader->left -= n;
    return int(n);
}

int closeUtf8(void *context)
{
    delete static_cast<Utf8Reader *>(context);
    return 0;
}

} // namespace

namespace {

htmlParserCtxtPtr readingParser(xmlInputReadCallback read, xmlInputCloseCallback close,
                                void *context)
{
    htmlParserCtxtPtr ctxt = htmlNewParserCtxt();
    xmlParserInputBufferPtr buffer = ctxt
        ? xmlParserInputBufferCreateIO(read, close, context, XML_CHAR_ENCODING_NONE)
        : nullptr;
    if (!buffer) {
        if (close)
            close(context);
        if (ctxt)
            htmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
    if (!input) {
        xmlFreeParserInputBuffer(buffer); // closes the context
        htmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    if (inputPush(ctxt, input) < 0) { // the input is freed with it
        htmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    htmlCtxtUseOptions(ctxt,
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
                           | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC | HTML_PARSE_COMPACT
                           | XML_PARSE_HUGE); // (the HTML list has no name of its own for it)
    ctxt->html = 1;
    xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
    return ctxt;
}

} // namespace

htmlParserCtxtPtr createUtf8Parser(const char *data, int size)
{
    if (!data || size <= 0)
        return nullptr;
    return readingParser(readUtf8, closeUtf8, new Utf8Reader{data, size_t(size)});
}

htmlParserCtxtPtr createUtf8Parser(xmlInputReadCallback read, void *context)
{
    return readingParser(read, nullptr, context);
}

bool parsedWhole(htmlParserCtxtPtr ctxt)
{
    // In recovery mode an ordinary error leaves the parser going; only a
    // halt (a limit, no memory) turns its events off.
    return ctxt->disableSAX == 0 && ctxt->errNo != XML_ERR_NO_MEMORY;
}

const char *partialNote()
{
    return "the page could not be read whole: the parser stopped before its end, so text and "
           "links after that point are missing";
}

void initLibxml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

} // namespace tobrin::html
