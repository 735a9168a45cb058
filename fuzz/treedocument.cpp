#include "treedocument.h"

#include "html/elementrules.h"
#include "html/innertext.h"
#include "html/linkresolver.h"
#include "html/parserinput.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

namespace tobrin::fuzz {

namespace {

using namespace tobrin::html;

bool isNamed(const xmlNode *n, const char *name)
{
    return n->type == XML_ELEMENT_NODE && n->name
        && std::strcmp(reinterpret_cast<const char *>(n->name), name) == 0;
}

bool hasAttribute(const xmlNode *n, const char *name)
{
    for (const xmlAttr *a = n->properties; a; a = a->next) {
        if (a->name && std::strcmp(reinterpret_cast<const char *>(a->name), name) == 0)
            return true;
    }
    return false;
}

bool isShownCell(const xmlNode *n)
{
    return (isNamed(n, "td") || isNamed(n, "th")) && !hasAttribute(n, "hidden");
}

bool isShownRow(const xmlNode *n)
{
    return isNamed(n, "tr") && !hasAttribute(n, "hidden");
}

// Whether a cell has a rendered cell after it in its row (which makes it end in a tab).
bool cellHasFollower(const xmlNode *cell)
{
    for (const xmlNode *s = cell->next; s; s = s->next) {
        if (isShownCell(s))
            return true;
    }
    return false;
}

// Whether a row has a rendered row after it in its table (which makes it end in a line break).
bool rowHasFollower(const xmlNode *row)
{
    for (const xmlNode *s = row->next; s; s = s->next) {
        if (isShownRow(s))
            return true;
    }
    const xmlNode *group = row->parent;
    if (!group || !(classify(group->name) & RowGroup) || group->type != XML_ELEMENT_NODE)
        return false;
    for (const xmlNode *g = group->next; g; g = g->next) {
        if (isShownRow(g))
            return true;
        if (g->type == XML_ELEMENT_NODE && (classify(g->name) & RowGroup)
            && !hasAttribute(g, "hidden")) {
            for (const xmlNode *r = g->children; r; r = r->next) {
                if (isShownRow(r))
                    return true;
            }
        }
    }
    return false;
}

// The value of an attribute node as the parser stored it ("" for a bare name).
const char *attributeValue(const xmlAttr *a)
{
    if (a->children && a->children->type == XML_TEXT_NODE && !a->children->next
        && a->children->content)
        return reinterpret_cast<const char *>(a->children->content);
    return nullptr; // several pieces or none: the caller asks for the whole content
}

// The body element: the first body child of the root element.
const xmlNode *findBody(const xmlDoc *doc)
{
    for (const xmlNode *top = doc->children; top; top = top->next) {
        if (!isNamed(top, "html"))
            continue;
        for (const xmlNode *c = top->children; c; c = c->next) {
            if (isNamed(c, "body"))
                return c;
        }
    }
    return nullptr;
}

// One walk over the tree, in document order, for both the links and the text.
// Iterative (children, next and parent pointers, and a stack of flags), so no
// depth of nesting can exhaust the call stack.
class TreeWalk {
public:
    TreeWalk(const xmlDoc *doc, qsizetype expectedText)
        : m_text(expectedText), m_body(findBody(doc))
    {
        // Outside the body nothing is text, unless the page has no body, in
        // which case its whole content stands in for it.
        m_textOff = m_body ? 1 : 0;
        m_stack.reserve(64);
    }

    void run(const xmlDoc *doc)
    {
        const xmlNode *n = doc->children;
        while (n) {
            bool down = false;
            if (n->type == XML_ELEMENT_NODE)
                down = enter(n);
            else if (n->type == XML_TEXT_NODE)
                textNode(n);
            if (down && n->children) {
                n = n->children;
                continue;
            }
            if (n->type == XML_ELEMENT_NODE)
                leave(n);
            while (n && !n->next) {
                n = n->parent;
                if (!n || n->type != XML_ELEMENT_NODE) {
                    n = nullptr;
                    break;
                }
                leave(n);
            }
            if (n)
                n = n->next;
        }
    }

    std::vector<const xmlAttr *> hrefs; // of the links, in document order
    const xmlAttr *baseHref = nullptr;
    InnerTextBuilder &text() { return m_text; }

private:
    bool enter(const xmlNode *n)
    {
        Flags f = classify(n->name);
        const xmlAttr *href = nullptr;
        bool open = false;
        for (const xmlAttr *a = n->properties; a; a = a->next) {
            const char *name = reinterpret_cast<const char *>(a->name);
            if (!name)
                continue;
            if (name[0] == 'h') {
                if (std::strcmp(name, "hidden") == 0)
                    f |= HidesText;
                else if (!href && std::strcmp(name, "href") == 0)
                    href = a;
            } else if (name[0] == 'o' && std::strcmp(name, "open") == 0) {
                open = true;
            }
        }
        if ((f & Details) && !open)
            f |= ClosedDetails;
        if ((f & Dialog) && !open)
            f |= HidesText;
        if (!m_stack.empty() && (m_stack.back() & ClosedDetails)) {
            // A closed details shows its first summary only.
            if (!(f & Summary) || m_sawSummary.back())
                f |= HidesText;
            if (f & Summary)
                m_sawSummary.back() = true;
        }
        if (n == m_body) {
            f |= IsBody;
            --m_textOff;
        }
        if (f & ClosedDetails)
            m_sawSummary.push_back(false);
        if (f & HidesText)
            ++m_textOff;
        if (f & HidesLinks)
            ++m_linksOff;
        if (f & Preserve)
            ++m_preserve;
        if (m_linksOff == 0 && href) {
            if (f & Link)
                hrefs.push_back(href);
            else if ((f & Base) && !baseHref)
                baseHref = href;
        }
        if (m_textOff == 0 && !(f & IsBody)) {
            if (f & Block)
                m_text.requireLineBreaks((f & Paragraph) ? 2 : 1);
            if (f & (Cell | Row))
                m_text.contextBoundary();
            if (f & LineBreak)
                m_text.literal(u'\n');
        }
        m_stack.push_back(f);
        // A subtree that neither shows text nor holds links is skipped whole.
        return m_textOff == 0 || m_linksOff == 0;
    }

    void leave(const xmlNode *n)
    {
        if (m_stack.empty())
            return;
        const Flags f = m_stack.back();
        m_stack.pop_back();
        if (m_textOff == 0 && !(f & IsBody)) {
            if (f & Cell) {
                m_text.contextBoundary();
                if (cellHasFollower(n))
                    m_text.literal(u'\t');
            }
            if (f & Row) {
                m_text.contextBoundary();
                if (rowHasFollower(n))
                    m_text.literal(u'\n');
            }
            if (f & Block)
                m_text.requireLineBreaks((f & Paragraph) ? 2 : 1);
        }
        if (f & ClosedDetails)
            m_sawSummary.pop_back();
        if (f & Preserve)
            --m_preserve;
        if (f & HidesLinks)
            --m_linksOff;
        if (f & HidesText)
            --m_textOff;
        if (f & IsBody)
            ++m_textOff;
    }

    void textNode(const xmlNode *n)
    {
        if (m_textOff != 0 || !n->content)
            return;
        if (!m_stack.empty() && (m_stack.back() & ClosedDetails))
            return;
        const char *content = reinterpret_cast<const char *>(n->content);
        if (m_preserve > 0) {
            // A line break right after <pre> (or <listing>) belongs to the
            // markup, not to the text.
            const xmlNode *parent = n->parent;
            if (parent && !n->prev && (isNamed(parent, "pre") || isNamed(parent, "listing"))) {
                if (content[0] == '\r' && content[1] == '\n')
                    content += 2;
                else if (content[0] == '\n' || content[0] == '\r')
                    content += 1;
            }
        }
        m_text.text(content, m_preserve > 0);
    }

    InnerTextBuilder m_text;
    const xmlNode *m_body;
    std::vector<Flags> m_stack;
    std::vector<bool> m_sawSummary;
    int m_textOff = 0;
    int m_linksOff = 0;
    int m_preserve = 0;
};

QString attributeText(const xmlAttr *a)
{
    if (const char *v = attributeValue(a))
        return QString::fromUtf8(v);
    xmlChar *whole = xmlNodeGetContent(reinterpret_cast<const xmlNode *>(a));
    const QString s = whole ? QString::fromUtf8(reinterpret_cast<const char *>(whole)) : QString();
    xmlFree(whole);
    return s;
}

// Parses the page into libxml2's tree. *whole is false when the parser
// stopped before the end of the page (out of memory, say).
xmlDocPtr parseUtf8(const char *data, int size, bool *whole)
{
    *whole = false;
    htmlParserCtxtPtr ctxt = html::createUtf8Parser(data, size);
    if (!ctxt)
        return nullptr;
    htmlParseDocument(ctxt);
    *whole = html::parsedWhole(ctxt);
    xmlDocPtr doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    // As the parser's own read functions hand over the dictionary.
    if (ctxt->dictNames && doc && doc->dict == ctxt->dict)
        ctxt->dict = nullptr;
    htmlFreeParserCtxt(ctxt);
    return doc;
}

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

PageDocument treeDocument(const QByteArray &bytes, const QByteArray &contentType,
                          const QUrl &finalUrl)
{
    html::initLibxml();
    PageDocument doc;
    doc.address = finalUrl;
    const ParserInput input
        = ParserInput::fromBytes(bytes, contentType, ParserInput::References::AsWritten);
    if (input.size == 0)
        return doc; // an empty page: no links, no text
    const int size = int(qMin<qsizetype>(input.size, INT_MAX));
    bool whole = false;
    xmlDocPtr tree = parseUtf8(input.data, size, &whole);
    if (!whole)
        doc.partial = QString::fromLatin1(html::partialNote());
    if (!tree)
        return doc;

    TreeWalk walk(tree, input.size / 2);
    walk.run(tree);
    doc.body.innerText = walk.text().take();

    const LinkResolver links(finalUrl, walk.baseHref ? attributeText(walk.baseHref) : QString());
    PageLinkList list(links, walk.hrefs.size());
    for (const xmlAttr *a : walk.hrefs) {
        if (const char *raw = attributeValue(a))
            list.add(std::string_view(raw));
        else
            list.add(attributeText(a));
    }
    doc.links = list.take();
    xmlFreeDoc(tree);
    return doc;
}

QString treeTitle(const QByteArray &bytes, const QByteArray &contentType)
{
    html::initLibxml();
    const ParserInput input
        = ParserInput::fromBytes(bytes, contentType, ParserInput::References::AsWritten);
    if (input.size == 0)
        return {};
    // Parsed as the page document's tree is: the whole page handed to the
    // parser as UTF-8 at once. htmlReadMemory with "UTF-8" would put a
    // converter in front of the parser, whose buffer is reallocated while the
    // parser reads, and libxml2's reading of a reference's name starts over
    // where it stands when that buffer moves: of "&m" and a hundred letters
    // from outside ASCII only the end would be left. By the HTML parser's
    // rules such a name matches no named reference, so the ampersand and the
    // letters after it stay as written, which is what the stream walk keeps.
    bool whole = false;
    xmlDocPtr doc = parseUtf8(input.data, int(qMin<qsizetype>(input.size, INT_MAX)), &whole);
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

} // namespace tobrin::fuzz
