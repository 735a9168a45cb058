#include "html/pagetitle.h"

#include "html/parserinput.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>
#include <mutex>

namespace tobrin {

namespace {

// The first <title> in document order. The walk is iterative: a page nested
// thousands deep must not exhaust the stack.
const xmlNode *findTitle(const xmlDoc *doc)
{
    const xmlNode *n = doc->children;
    while (n) {
        if (n->type == XML_ELEMENT_NODE && n->name
            && xmlStrcasecmp(n->name, reinterpret_cast<const xmlChar *>("title")) == 0)
            return n;
        if (n->children && n->type == XML_ELEMENT_NODE) {
            n = n->children;
            continue;
        }
        while (n && !n->next)
            n = n->parent && n->parent->type == XML_ELEMENT_NODE ? n->parent : nullptr;
        if (n)
            n = n->next;
    }
    return nullptr;
}

} // namespace

QString pageTitle(const QByteArray &bytes, const QByteArray &contentType)
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    const ParserInput input = ParserInput::fromBytes(bytes, contentType);
    if (input.size == 0)
        return {};
    htmlDocPtr doc
        = htmlReadMemory(input.data, int(qMin<qsizetype>(input.size, INT_MAX)), nullptr, "UTF-8",
                         HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
                             | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE);
    if (!doc)
        return {};
    QString text;
    if (const xmlNode *title = findTitle(doc)) {
        xmlChar *content = xmlNodeGetContent(title);
        if (content) {
            text = QString::fromUtf8(reinterpret_cast<const char *>(content)).simplified();
            xmlFree(content);
        }
    }
    xmlFreeDoc(doc);
    return text;
}

} // namespace tobrin
