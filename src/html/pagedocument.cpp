#include "html/pagedocument.h"

#include "html/elementrules.h"
#include "html/parserinput.h"
#include "html/streamdocument.h"

namespace tobrin {

PageDocument PageDocument::fromBytes(const QByteArray &bytes, const QByteArray &contentType,
                                     const QUrl &finalUrl, Parts parts)
{
    html::initLibxml();
    PageDocument doc;
    doc.address = finalUrl;
    // The page is made into clean UTF-8 a piece at a time as the parser
    // reads it, in the thread's kept buffer: never whole beside the page
    // and its text.
    ParserInput::Pieces input(bytes, contentType, ParserInput::References::NamedWrittenOut);
    if (input.empty())
        return doc; // an empty page: no links, no text
    html::StreamParts wanted;
    wanted.links = parts != Parts::Text;
    wanted.text = parts != Parts::Links;
    QString title;
    wanted.title = &title;
    PageDocument streamed = html::buildStreamDocument(input, finalUrl, wanted);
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
