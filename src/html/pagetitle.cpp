#include "html/pagetitle.h"

#include "html/elementrules.h"
#include "html/parserinput.h"
#include "html/streamdocument.h"

#include <climits>

namespace tobrin {

QString pageTitle(const QByteArray &bytes, const QByteArray &contentType)
{
    html::initLibxml();
    // References are left to the parser: a title may run on into a script or
    // a style (when it is not closed), whose raw text keeps them as written.
    const ParserInput input
        = ParserInput::fromBytes(bytes, contentType, ParserInput::References::AsWritten);
    if (input.size == 0)
        return {};
    QString title;
    html::StreamParts wanted;
    wanted.links = false;
    wanted.text = false;
    wanted.title = &title;
    wanted.notice = false;
    html::buildStreamDocument(input.data, int(qMin<qsizetype>(input.size, INT_MAX)), QUrl(),
                              wanted);
    return title;
}

} // namespace tobrin
