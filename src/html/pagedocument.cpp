/*
 * Turns the bytes of a response into a PageDocument: they become clean UTF-8 first, then a single
 * build over that input gives the parts asked for and the title.
 */
#include "html/pagedocument.h"

#include "html/elementrules.h"
#include "html/keptbuffer.h"
#include "html/parserinput.h"
#include "html/streamdocument.h"

#include <climits>

namespace tobrin {

PageDocument PageDocument::fromBytes(const QByteArray &bytes, const QByteArray &contentType,
                                     const QUrl &finalUrl, Parts parts)
{
    html::initLibxml();
    PageDocument doc;
    doc.address = finalUrl;
    // The page as clean UTF-8 is made in the thread's kept buffer.
    html::KeptBuffer<QByteArray> scratch;
    // The input may point into scratch, so scratch has to outlive the build below.
    const ParserInput input = ParserInput::fromBytes(
        bytes, contentType, ParserInput::References::NamedWrittenOut, &scratch.get());
    if (input.size == 0)
        return doc; // an empty page: no links, no text
    // Clamped before narrowing, since a size above INT_MAX could turn negative as an int.
    const int size = int(qMin<qsizetype>(input.size, INT_MAX));
    html::StreamParts wanted;
    // Each test excludes the opposite part, so Both sets both flags.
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
