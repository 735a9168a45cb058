#include "html/pagedocument.h"

#include "html/elementrules.h"
#include "html/parserinput.h"
#include "html/streamdocument.h"

#include <climits>

namespace tobrin {

namespace {

// The bytes made for the parser (the page as clean UTF-8) are written into a
// buffer each thread keeps from one page to the next: fresh memory of a
// page's size, asked for and given back each time, costs the system a fault
// for every 4 KiB of it, a twentieth of the whole build. A buffer grown past
// this is given back after its page, so that a rare huge page does not stay
// in every worker thread's memory (which is freed when the pool lets an idle
// thread go).
constexpr qsizetype kKeptScratchBytes = 4 * 1024 * 1024;

class ParserScratch {
public:
    ParserScratch() : m_bytes(std::move(kept())) { }
    ~ParserScratch()
    {
        if (m_bytes.capacity() <= kKeptScratchBytes)
            kept() = std::move(m_bytes);
    }
    ParserScratch(const ParserScratch &) = delete;
    ParserScratch &operator=(const ParserScratch &) = delete;

    QByteArray *bytes() { return &m_bytes; }

private:
    static QByteArray &kept()
    {
        thread_local QByteArray buffer;
        return buffer;
    }
    QByteArray m_bytes;
};

} // namespace

PageDocument PageDocument::fromBytes(const QByteArray &bytes, const QByteArray &contentType,
                                     const QUrl &finalUrl, Parts parts)
{
    html::initLibxml();
    PageDocument doc;
    doc.address = finalUrl;
    ParserScratch scratch;
    const ParserInput input = ParserInput::fromBytes(
        bytes, contentType, ParserInput::References::NamedWrittenOut, scratch.bytes());
    if (input.size == 0)
        return doc; // an empty page: no links, no text
    const int size = int(qMin<qsizetype>(input.size, INT_MAX));
    html::StreamParts wanted;
    wanted.links = parts != Parts::Text;
    wanted.text = parts != Parts::Links;
    QString title;
    wanted.title = &title;
    PageDocument streamed = html::buildStreamDocument(input.data, size, finalUrl, wanted);
    streamed.title = title;
    streamed.address = finalUrl;
    return streamed;
}

PageDocument PageDocument::failed(const QString &reason)
{
    PageDocument d;
    d.failure = reason;
    return d;
}

} // namespace tobrin
