#include "html/streamdocument.h"

#include "html/adultnotice.h"
#include "html/elementrules.h"
#include "html/innertext.h"
#include "html/linkresolver.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tobrin::html {

namespace {

bool named(const xmlChar *name, const char *what)
{
    return name && std::strcmp(reinterpret_cast<const char *>(name), what) == 0;
}

// The name the tree gives an element: a prefixed name ("v:td") is split as
// a namespace prefix and its local part, which the tree keeps as the name.
const xmlChar *localName(const xmlChar *name)
{
    if (!name || name[0] == ':')
        return name;
    const xmlChar *colon
        = reinterpret_cast<const xmlChar *>(std::strchr(reinterpret_cast<const char *>(name), ':'));
    if (!colon || colon[1] == 0)
        return name;
    return colon + 1;
}

// The text builder's calls, held back in document order while a decision
// before them is still open (a cell's tab, a row's line break), then played
// out once it is made. With nothing open they go straight to the builder.
class HeldText {
public:
    explicit HeldText(qsizetype expectedSize) : m_text(expectedSize) { }

    void text(const char *utf8, size_t length, bool preserve)
    {
        if (m_held.empty()) {
            m_text.text(utf8, length, preserve);
            return;
        }
        m_held.emplace_back(preserve ? Call::KeptText : Call::Text);
        m_held.back().text.assign(utf8, length);
    }
    void requireLineBreaks(int count)
    {
        if (m_held.empty())
            m_text.requireLineBreaks(count);
        else
            m_held.emplace_back(Call::Breaks, 0, count);
    }
    void literal(char16_t c)
    {
        if (m_held.empty())
            m_text.literal(c);
        else
            m_held.emplace_back(Call::Literal, c);
    }
    void contextBoundary()
    {
        if (m_held.empty())
            m_text.contextBoundary();
        else
            m_held.emplace_back(Call::Boundary);
    }

    // A character that goes here only if what comes later says so; the id
    // names it to decide().
    qint64 maybeLiteral(char16_t c)
    {
        m_held.emplace_back(Call::Undecided, c);
        return m_first + qint64(m_held.size()) - 1;
    }
    void decide(qint64 id, bool yes)
    {
        const qint64 at = id - m_first;
        if (at < 0 || at >= qint64(m_held.size()) || m_held[size_t(at)].kind != Call::Undecided)
            return;
        m_held[size_t(at)].kind = yes ? Call::Literal : Call::Nothing;
        while (!m_held.empty() && m_held.front().kind != Call::Undecided) {
            play(m_held.front());
            m_held.pop_front();
            ++m_first;
        }
    }

    // Everything so far is dropped (it turned out to lie outside the body).
    void discard(qsizetype expectedSize)
    {
        m_first += qint64(m_held.size());
        m_held.clear();
        m_text.restart(expectedSize);
    }

    QString take() { return m_text.take(); }

private:
    struct Call {
        enum Kind : unsigned char { Text, KeptText, Breaks, Literal, Boundary, Undecided, Nothing };
        explicit Call(Kind k, char16_t ch = 0, int n = 0) : kind(k), c(ch), count(n) { }
        Kind kind;
        char16_t c;
        int count;
        std::string text;
    };

    void play(const Call &c)
    {
        switch (c.kind) {
        case Call::Text:
        case Call::KeptText:
            m_text.text(c.text.data(), c.text.size(), c.kind == Call::KeptText);
            break;
        case Call::Breaks:
            m_text.requireLineBreaks(c.count);
            break;
        case Call::Literal:
            m_text.literal(c.c);
            break;
        case Call::Boundary:
            m_text.contextBoundary();
            break;
        case Call::Undecided:
        case Call::Nothing:
            break;
        }
    }

    InnerTextBuilder m_text;
    std::deque<Call> m_held;
    qint64 m_first = 0; // the id of m_held's front
};

// One open element.
struct Frame {
    Flags flags = 0;
    bool preLike = false;  // pre or listing: a line break first in it is markup
    bool htmlTop = false;  // an html element at the top of the document
    bool rowGroup = false; // thead, tbody, tfoot by name
    bool hidden = false;   // has a hidden attribute
    bool hadChild = false;
    bool sawSummary = false; // of a closed details: its first summary came
    bool form = false;       // a form whose fields the notice reads
    bool entry = false;      // an entry or a comment, as a notice tells them
    bool heading = false;    // a top heading outside any entry, whose text a notice reads
    // Decisions that wait for a later child of this element: the tab after
    // a cell (a shown cell follows), the line break after a row (a shown row
    // follows), and that of a row of an earlier row group child (a shown row
    // follows, directly or in a later row group without hidden).
    qint64 cellTab = -1;
    std::vector<qint64> rowBreaks;
    std::vector<qint64> groupRowBreaks;
};

// The walk over the tree (fuzz/treedocument.cpp, the oracle the fuzz checks
// compare with), made of the parser's events: the same counters, the same
// calls to the text builder, in the same order.
class StreamWalk {
public:
    // Room for the text is made once the body is found: before, most of
    // what comes (the head) is no text at all.
    StreamWalk(qsizetype expectedText, const StreamParts &parts)
        : m_expected(expectedText), m_text(256), m_wantLinks(parts.links), m_wantText(parts.text),
          m_wantNotice(parts.notice), m_wantTitle(parts.title != nullptr || parts.notice)
    {
        m_stack.reserve(64);
    }

    void start(const xmlChar *name, const xmlChar **atts)
    {
        endTextNode();
        if (m_parserDepth == 0) {
            // An element with nothing open: the tree makes the first one
            // the root; a later one becomes the root's last child while the
            // document's first node is that root, else a node at the top
            // after everything (the parser puts a doctype first).
            if (m_first == DocFirst::None)
                m_first = DocFirst::Element;
            else if (m_first == DocFirst::Other && m_rootParked) {
                m_rootParked = false;
                leaveTop();
            }
        }
        ++m_parserDepth;
        Frame *parent = m_stack.empty() ? nullptr : &m_stack.back();
        if (parent)
            parent->hadChild = true;

        const Slot &kind = cachedKind(name);
        Flags f = kind.flags;
        const xmlChar *href = nullptr;
        bool hasHref = false, open = false, hidden = false, named = false;
        if (atts) {
            for (const xmlChar **a = atts; a[0]; a += 2) {
                const char *an = reinterpret_cast<const char *>(a[0]);
                if (an[0] == 'c' || an[0] == 'i') {
                    named = named || std::strcmp(an, "class") == 0 || std::strcmp(an, "id") == 0;
                } else if (an[0] == 'h') {
                    if (std::strcmp(an, "hidden") == 0)
                        hidden = true;
                    else if (!hasHref && std::strcmp(an, "href") == 0) {
                        hasHref = true;
                        href = a[1];
                    }
                } else if (an[0] == 'o' && std::strcmp(an, "open") == 0) {
                    open = true;
                }
            }
        }
        if (hidden)
            f |= HidesText;
        NoticeMark notice;
        if (m_wantNotice
            && (kind.form || (kind.input && m_inForm) || (m_inEntry == 0 && (kind.h1 || named))))
            notice = noticeElement(kind.form, kind.input, kind.h1, atts);

        // What this element decides for the ones before it.
        if (parent) {
            const bool shownCell = (f & Cell) && !hidden;
            const bool shownRow = (f & Row) && !hidden;
            if (shownCell && parent->cellTab >= 0) {
                m_text.decide(parent->cellTab, true);
                parent->cellTab = -1;
            }
            if (shownRow) {
                decideAll(parent->rowBreaks, true);
                decideAll(parent->groupRowBreaks, true);
                if (parent->rowGroup && !parent->hidden && m_stack.size() >= 2)
                    decideAll(m_stack[m_stack.size() - 2].groupRowBreaks, true);
            }
        }

        Frame frame;
        frame.preLike = kind.preLike;
        frame.htmlTop = !parent && kind.html;
        frame.rowGroup = (f & RowGroup) != 0;
        frame.hidden = hidden;
        frame.form = notice.form;
        frame.entry = notice.entry;
        frame.heading = notice.heading;

        if ((f & Details) && !open)
            f |= ClosedDetails;
        if ((f & Dialog) && !open)
            f |= HidesText;
        if (parent && (parent->flags & ClosedDetails)) {
            // A closed details shows its first summary only.
            if (!(f & Summary) || parent->sawSummary)
                f |= HidesText;
            if (f & Summary)
                parent->sawSummary = true;
        }
        if (!m_bodyFound && parent && parent->htmlTop && kind.body) {
            // The page has a body: what came before it is no text after
            // all. (Until now it was taken as the text of a page without
            // one.) Only the root is open, and every decision before is made.
            m_bodyFound = true;
            f |= IsBody;
            m_text.discard(m_expected);
            for (Frame &up : m_stack) {
                up.cellTab = -1;
                up.rowBreaks.clear();
                up.groupRowBreaks.clear();
            }
        }
        if (f & HidesText)
            ++m_textOff;
        if (f & HidesLinks)
            ++m_linksOff;
        if (f & Preserve)
            ++m_preserve;
        if (m_linksOff == 0 && hasHref && m_wantLinks) {
            if (f & Link)
                addHref(href);
            else if ((f & Base) && !m_hasBase) {
                m_hasBase = true;
                m_base = href ? reinterpret_cast<const char *>(href) : "";
            }
        }
        if (showing() && !(f & IsBody)) {
            if (f & Block)
                m_text.requireLineBreaks((f & Paragraph) ? 2 : 1);
            if (f & (Cell | Row))
                m_text.contextBoundary();
            if (f & LineBreak)
                m_text.literal(u'\n');
        }
        frame.flags = f;
        m_stack.push_back(std::move(frame));
        if (kind.title && m_wantTitle && m_titleAt < 0)
            m_titleAt = qsizetype(m_stack.size()) - 1;
    }

    void end()
    {
        endTextNode();
        if (m_parserDepth > 0)
            --m_parserDepth;
        if (m_parserDepth == 0 && m_stack.size() == 1 && m_first == DocFirst::Element) {
            // The root ends for the parser, but elements that come later
            // still become its children: it is left once nothing more can.
            m_rootParked = true;
            return;
        }
        leaveTop();
    }

    // A doctype, wherever it stands: the tree puts it before everything
    // else, so it does not part the text around it.
    void doctype() { m_first = DocFirst::Other; }

private:
    void leaveTop()
    {
        if (m_stack.empty())
            return;
        // Left in place until the end: nothing below pushes a frame.
        Frame &frame = m_stack.back();
        const size_t below = m_stack.size() - 1;
        if (qsizetype(below) == m_titleAt) {
            m_titleAt = -1;
            m_wantTitle = false; // the first title is the page's
        }
        Frame *parent = below == 0 ? nullptr : &m_stack[below - 1];
        const Flags f = frame.flags;
        if (showing() && !(f & IsBody)) {
            if (f & Cell) {
                m_text.contextBoundary();
                const qint64 tab = m_text.maybeLiteral(u'\t');
                if (parent)
                    parent->cellTab = tab;
                else
                    m_text.decide(tab, false);
            }
            if (f & Row) {
                m_text.contextBoundary();
                const qint64 br = m_text.maybeLiteral(u'\n');
                if (parent)
                    parent->rowBreaks.push_back(br);
                else
                    m_text.decide(br, false);
            }
            if (f & Block)
                m_text.requireLineBreaks((f & Paragraph) ? 2 : 1);
        }
        if (f & Preserve)
            --m_preserve;
        if (f & HidesLinks)
            --m_linksOff;
        if (f & HidesText)
            --m_textOff;
        if (f & IsBody)
            ++m_textOff;
        if (frame.form)
            endForm();
        if (frame.entry)
            --m_inEntry;
        if (frame.heading)
            endHeading();

        // Nothing of this element's comes any more.
        if (frame.cellTab >= 0)
            m_text.decide(frame.cellTab, false);
        if (frame.rowGroup && parent) {
            parent->groupRowBreaks.insert(parent->groupRowBreaks.end(), frame.rowBreaks.begin(),
                                          frame.rowBreaks.end());
        } else {
            decideAll(frame.rowBreaks, false);
        }
        decideAll(frame.groupRowBreaks, false);
        m_stack.pop_back();
    }

public:
    void characters(const xmlChar *ch, int len)
    {
        if (m_parserDepth == 0 || m_stack.empty() || len <= 0)
            return; // no element to hold it: the tree keeps none either
        if (m_titleAt >= 0)
            m_title.append(reinterpret_cast<const char *>(ch), size_t(len));
        if (m_inHeading)
            m_heading.append(
                reinterpret_cast<const char *>(ch),
                std::min(size_t(len),
                         size_t(AdultNotice::kMaxHeadingBytes)
                             - std::min(m_heading.size(), size_t(AdultNotice::kMaxHeadingBytes))));
        Frame &parent = m_stack.back();
        if (!m_inText) {
            m_inText = true;
            m_textFirst = !parent.hadChild;
            parent.hadChild = true;
            m_textShown = showing() && !(parent.flags & ClosedDetails);
            m_textKept = m_preserve > 0;
            m_textPending.clear();
        }
        if (!m_textShown)
            return;
        const char *p = reinterpret_cast<const char *>(ch);
        if (m_textKept)
            m_textPending.append(p, size_t(len)); // the node goes out whole
        else
            m_text.text(p, size_t(len), false);
    }

    // A node that is neither element nor text (comment, processing
    // instruction, CDATA).
    void otherNode()
    {
        endTextNode();
        if (m_parserDepth == 0) {
            if (m_first == DocFirst::None)
                m_first = DocFirst::Other; // a node of the document itself
            return;
        }
        if (!m_stack.empty())
            m_stack.back().hadChild = true;
    }

    // Raw text (of a script or style), a node of its own in the tree, which
    // is part of a title's content all the same.
    void rawText(const xmlChar *ch, int len)
    {
        if (m_titleAt >= 0 && m_parserDepth > 0 && len > 0)
            m_title.append(reinterpret_cast<const char *>(ch), size_t(len));
        otherNode();
    }

    void finish()
    {
        endTextNode();
        // A parser that stopped early leaves elements open; the tree holds
        // them as they were, and the walk leaves each.
        while (!m_stack.empty())
            leaveTop();
    }

    QString takeText() { return m_text.take(); }
    // The text of the page's first title, white space collapsed as a tab shows it.
    QString title() const { return QString::fromUtf8(m_title).simplified(); }
    // The forms with an adult_check submit, in page order.
    const QList<AdultNotice::PageForm> &checkedForms() const { return m_checkedForms; }
    // The first top headings outside any entry, white space collapsed.
    const QStringList &headings() const { return m_headings; }
    size_t hrefCount() const { return m_hrefEnds.size(); }
    // The i-th href as written; none when the attribute had no value.
    std::optional<std::string_view> href(size_t i) const
    {
        const size_t from = i == 0 ? 0 : m_hrefEnds[i - 1].end;
        if (!m_hrefEnds[i].given)
            return std::nullopt;
        return std::string_view(m_hrefBytes).substr(from, m_hrefEnds[i].end - from);
    }
    bool hasBase() const { return m_hasBase; }
    const std::string &base() const { return m_base; }

private:
    void endTextNode()
    {
        if (!m_inText)
            return;
        m_inText = false;
        if (!m_textShown || !m_textKept)
            return;
        const char *content = m_textPending.c_str();
        size_t length = m_textPending.size();
        // A line break right after <pre> (or <listing>) belongs to the
        // markup, not to the text.
        if (m_textFirst && m_stack.back().preLike) {
            if (content[0] == '\r' && content[1] == '\n') {
                content += 2;
                length -= 2;
            } else if (content[0] == '\n' || content[0] == '\r') {
                content += 1;
                length -= 1;
            }
        }
        m_text.text(content, length, true);
    }

    // Whether what comes now is text: shown, and the text asked for.
    bool showing() const { return m_textOff == 0 && m_wantText; }

    void decideAll(std::vector<qint64> &ids, bool yes)
    {
        for (const qint64 id : ids)
            m_text.decide(id, yes);
        ids.clear();
    }

    static QString attribute(const xmlChar **atts, const char *name)
    {
        for (const xmlChar **a = atts; a && a[0]; a += 2) {
            if (std::strcmp(reinterpret_cast<const char *>(a[0]), name) == 0)
                return a[1] ? QString::fromUtf8(reinterpret_cast<const char *>(a[1])) : QString();
        }
        return {};
    }

    // What an element is to a notice: a form, whose end ends its fields; an
    // entry or a comment (AdultNotice::marksEntry), until whose end nothing
    // counts as the page's own; a top heading, whose text is read.
    struct NoticeMark {
        bool form = false;
        bool entry = false;
        bool heading = false;
    };

    // A form, a field of the form open now, or an element outside any entry
    // that may start one or be a heading, as a notice reads them. Kept out of
    // start(), which most elements pass through without it.
    Q_NEVER_INLINE NoticeMark noticeElement(bool isForm, bool isInput, bool isH1,
                                            const xmlChar **atts)
    {
        NoticeMark mark;
        if (m_inEntry == 0) {
            for (const xmlChar **a = atts; a && a[0] && !mark.entry; a += 2) {
                const char *an = reinterpret_cast<const char *>(a[0]);
                if (a[1] && (std::strcmp(an, "class") == 0 || std::strcmp(an, "id") == 0))
                    mark.entry = AdultNotice::marksEntry(reinterpret_cast<const char *>(a[1]));
            }
            if (mark.entry)
                ++m_inEntry;
            else if (isH1 && !m_inHeading && m_headings.size() < AdultNotice::kMaxHeadings) {
                m_inHeading = true;
                m_heading.clear();
                mark.heading = true;
            }
        }
        if (isForm) {
            endForm(); // a form inside a form: the outer one takes no more fields
            m_form = AdultNotice::PageForm{attribute(atts, "action"), {}, false, {}, m_inEntry > 0};
            m_inForm = true;
            mark.form = true;
            return mark;
        }
        if (!isInput || !m_inForm)
            return mark;
        const QString fieldName = attribute(atts, "name");
        if (fieldName.isEmpty())
            return mark;
        const QString type = attribute(atts, "type").trimmed().toLower();
        if (type == QLatin1String("hidden")) {
            m_form.hidden.append({fieldName, attribute(atts, "value")});
        } else if (type == QLatin1String("submit") && fieldName == QLatin1String("adult_check")
                   && !m_form.hasCheck) {
            m_form.hasCheck = true;
            m_form.check = {fieldName, attribute(atts, "value")};
        }
        return mark;
    }

    Q_NEVER_INLINE void endHeading()
    {
        m_inHeading = false;
        m_headings.append(QString::fromUtf8(m_heading).simplified());
    }

    Q_NEVER_INLINE void endForm()
    {
        if (!m_inForm)
            return;
        m_inForm = false;
        if (m_form.hasCheck)
            m_checkedForms.append(std::move(m_form));
        m_form = {};
    }

    void addHref(const xmlChar *href)
    {
        if (href)
            m_hrefBytes.append(reinterpret_cast<const char *>(href));
        m_hrefEnds.push_back(HrefEnd{m_hrefBytes.size(), href != nullptr});
    }

    // Element names come from the parser's dictionary, one pointer per name,
    // so a small table by pointer spares most lookups by name (and the
    // search for a prefix in each).
    struct Slot {
        const xmlChar *name = nullptr;
        Flags flags = 0;
        bool preLike = false; // pre or listing
        bool html = false;
        bool body = false;
        bool title = false;
        bool form = false;
        bool input = false;
        bool h1 = false;
    };
    const Slot &cachedKind(const xmlChar *name)
    {
        const size_t slot = (reinterpret_cast<uintptr_t>(name) >> 3) % kCacheSlots;
        Slot &s = m_cache[slot];
        if (s.name != name) {
            s.name = name;
            name = localName(name);
            s.flags = classify(name);
            s.preLike = named(name, "pre") || named(name, "listing");
            s.html = named(name, "html");
            s.body = named(name, "body");
            s.title = xmlStrcasecmp(name, reinterpret_cast<const xmlChar *>("title")) == 0;
            s.form = name[0] == 'f' && named(name, "form");
            s.input = name[0] == 'i' && named(name, "input");
            s.h1 = name[0] == 'h' && named(name, "h1");
        }
        return s;
    }

    static constexpr size_t kCacheSlots = 251;
    Slot m_cache[kCacheSlots];

    const qsizetype m_expected;
    HeldText m_text;
    std::vector<Frame> m_stack;
    // As the tree walk counts, but from 0: until a body turns up, the page
    // is taken as one without, whose whole content is text.
    int m_textOff = 0;
    int m_linksOff = 0;
    int m_preserve = 0;
    bool m_bodyFound = false;

    // The text node being read: the parser may hand it in pieces.
    bool m_inText = false;
    bool m_textFirst = false; // first child of its element
    bool m_textShown = false;
    bool m_textKept = false; // white space kept: held until the node ends
    std::string m_textPending;

    // The hrefs one after another in one string (a page has thousands; one
    // allocation each would cost more than reading them), and where each ends.
    struct HrefEnd {
        size_t end;
        bool given; // false for an href without a value
    };
    std::string m_hrefBytes;
    std::vector<HrefEnd> m_hrefEnds;

    // The parser's own depth (the tree's open node), the kind of the
    // document's first node, and whether the root ended for the parser but
    // is kept open here for later elements.
    enum class DocFirst { None, Element, Other };
    int m_parserDepth = 0;
    DocFirst m_first = DocFirst::None;
    bool m_rootParked = false;
    bool m_hasBase = false;
    std::string m_base;

    // The first title element, while it is open: its place on the stack,
    // and its content so far (all its text, in whatever element).
    const bool m_wantLinks;
    const bool m_wantText;
    const bool m_wantNotice;
    bool m_wantTitle;
    qsizetype m_titleAt = -1;
    std::string m_title;

    // The form open now, while a notice is read, and those done that have
    // the notice's submit.
    bool m_inForm = false;
    AdultNotice::PageForm m_form;
    QList<AdultNotice::PageForm> m_checkedForms;
    // How many entries or comments are open, and the top heading being read
    // outside them, and those read.
    int m_inEntry = 0;
    bool m_inHeading = false;
    std::string m_heading;
    QStringList m_headings;
};

StreamWalk *walkOf(void *ctx)
{
    return static_cast<StreamWalk *>(static_cast<htmlParserCtxtPtr>(ctx)->_private);
}

void onStart(void *ctx, const xmlChar *name, const xmlChar **atts)
{
    walkOf(ctx)->start(name, atts);
}

void onEnd(void *ctx, const xmlChar *)
{
    walkOf(ctx)->end();
}

void onCharacters(void *ctx, const xmlChar *ch, int len)
{
    walkOf(ctx)->characters(ch, len);
}

void onRawText(void *ctx, const xmlChar *ch, int len)
{
    walkOf(ctx)->rawText(ch, len);
}

void onComment(void *ctx, const xmlChar *)
{
    walkOf(ctx)->otherNode();
}

void onInstruction(void *ctx, const xmlChar *, const xmlChar *)
{
    walkOf(ctx)->otherNode();
}

void onDoctype(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
{
    walkOf(ctx)->doctype();
}

void onIgnorable(void *, const xmlChar *, int)
{
    // The tree keeps no node for white space the parser calls ignorable.
}

// The document out of the parser's events; pageBytes bounds the text.
PageDocument buildWith(htmlParserCtxtPtr ctxt, qsizetype pageBytes, const QUrl &finalUrl,
                       const StreamParts &parts)
{
    PageDocument doc;
    if (!ctxt)
        return doc;
    // Room for as many units as the page has bytes: the text never needs
    // more (a unit takes at least a byte, a break at least a tag), and it
    // is never grown by a copy; what is not written is never touched.
    StreamWalk walk(pageBytes, parts);
    // The parser's own handler builds a tree; this one only walks.
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = ctxt->sax->initialized;
    handler.startElement = onStart;
    handler.endElement = onEnd;
    if (parts.text || parts.title || parts.notice) {
        // Both or neither: without a raw text handler the parser hands raw
        // text to the characters handler.
        handler.characters = onCharacters;
        handler.cdataBlock = onRawText;
    }
    handler.comment = onComment;
    handler.processingInstruction = onInstruction;
    handler.ignorableWhitespace = onIgnorable;
    handler.internalSubset = onDoctype;
    *ctxt->sax = handler;
    ctxt->_private = &walk;
    ctxt->userData = ctxt;
    htmlParseDocument(ctxt);
    const bool whole = parsedWhole(ctxt);
    if (ctxt->myDoc) {
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
    }
    htmlFreeParserCtxt(ctxt);
    walk.finish();
    if (!whole)
        doc.partial = QString::fromLatin1(partialNote());
    doc.body.innerText = walk.takeText();
    if (parts.title || parts.notice) {
        const QString title = walk.title();
        if (parts.title)
            *parts.title = title;
        if (parts.notice)
            doc.notice = AdultNotice::fromPage(walk.checkedForms(), walk.headings(), finalUrl);
    }
    if (!parts.links)
        return doc;

    const LinkResolver links(finalUrl,
                             walk.hasBase() ? QString::fromStdString(walk.base()) : QString());
    PageLinkList list(links, walk.hrefCount());
    for (size_t i = 0; i < walk.hrefCount(); ++i) {
        if (const std::optional<std::string_view> raw = walk.href(i))
            list.add(*raw);
        else
            list.add(QStringLiteral("")); // an href without a value
    }
    doc.links = list.take();
    return doc;
}

int readPieces(void *context, char *buffer, int length)
{
    return int(static_cast<ParserInput::Pieces *>(context)->read(buffer, qMax(length, 0)));
}

} // namespace

PageDocument buildStreamDocument(const char *utf8, int size, const QUrl &finalUrl,
                                 const StreamParts &parts)
{
    initLibxml();
    return buildWith(createUtf8Parser(utf8, size), size, finalUrl, parts);
}

PageDocument buildStreamDocument(ParserInput::Pieces &input, const QUrl &finalUrl,
                                 const StreamParts &parts)
{
    initLibxml();
    if (input.empty())
        return {};
    return buildWith(createUtf8Parser(readPieces, &input), input.pageBytes(), finalUrl, parts);
}

} // namespace tobrin::html
