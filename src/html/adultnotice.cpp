#include "html/adultnotice.h"

#include "html/elementrules.h"
#include "html/parserinput.h"

#include <libxml/HTMLparser.h>

#include <QStringList>

#include <climits>
#include <cstring>

namespace tobrin {

namespace {

// The titles of the services' notices that offer no form: LiveJournal's
// blocked notices keep the notice's own title, Dreamwidth's has one of its
// own (adult_content.tt, ".title.18.blocked").
const QStringList &blockedTitles()
{
    static const QStringList titles{
        QStringLiteral("Adult Content Notice"),
        QStringLiteral("Adult Content: Restricted to 18+"),
    };
    return titles;
}

// The ends of the forms' actions, as the services' server code names them.
bool isNoticeAction(const QUrl &action)
{
    const QString path = action.path(QUrl::FullyDecoded);
    for (const char *end :
         {"/adult_concepts", "/adult_explicit", "/adult_concepts.bml", "/adult_explicit.bml"}) {
        if (path.endsWith(QLatin1String(end)))
            return true;
    }
    return false;
}

struct Form {
    QString action;
    QList<QPair<QString, QString>> hidden;
    bool hasCheck = false;
    QPair<QString, QString> check;
};

// One pass over the parser's events: the page's forms and its title.
struct NoticeWalk {
    QList<Form> forms;
    bool inForm = false;
    bool inTitle = false;
    bool titleDone = false;
    QString title;

    static QString attr(const xmlChar **atts, const char *name, bool *present = nullptr)
    {
        for (const xmlChar **a = atts; a && a[0]; a += 2) {
            if (std::strcmp(reinterpret_cast<const char *>(a[0]), name) == 0) {
                if (present)
                    *present = true;
                return a[1] ? QString::fromUtf8(reinterpret_cast<const char *>(a[1])) : QString();
            }
        }
        if (present)
            *present = false;
        return {};
    }

    void start(const char *name, const xmlChar **atts)
    {
        if (std::strcmp(name, "title") == 0 && !titleDone) {
            inTitle = true;
        } else if (std::strcmp(name, "form") == 0) {
            forms.append(Form{attr(atts, "action"), {}, false, {}});
            inForm = true;
        } else if (std::strcmp(name, "input") == 0 && inForm) {
            const QString type = attr(atts, "type").trimmed().toLower();
            const QString fieldName = attr(atts, "name");
            if (fieldName.isEmpty())
                return;
            if (type == QLatin1String("hidden"))
                forms.last().hidden.append({fieldName, attr(atts, "value")});
            else if (type == QLatin1String("submit") && fieldName == QLatin1String("adult_check")
                     && !forms.last().hasCheck) {
                forms.last().hasCheck = true;
                forms.last().check = {fieldName, attr(atts, "value")};
            }
        }
    }
    void end(const char *name)
    {
        if (std::strcmp(name, "title") == 0 && inTitle) {
            inTitle = false;
            titleDone = true;
        } else if (std::strcmp(name, "form") == 0) {
            inForm = false;
        }
    }
};

NoticeWalk *walkOf(void *ctx)
{
    return static_cast<NoticeWalk *>(static_cast<htmlParserCtxtPtr>(ctx)->_private);
}

void onStart(void *ctx, const xmlChar *name, const xmlChar **atts)
{
    walkOf(ctx)->start(reinterpret_cast<const char *>(name), atts);
}

void onEnd(void *ctx, const xmlChar *name)
{
    walkOf(ctx)->end(reinterpret_cast<const char *>(name));
}

void onCharacters(void *ctx, const xmlChar *ch, int len)
{
    NoticeWalk *walk = walkOf(ctx);
    if (walk->inTitle && walk->title.size() < 1000)
        walk->title += QString::fromUtf8(reinterpret_cast<const char *>(ch), len);
}

} // namespace

QByteArray AdultNotice::formBody() const
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

AdultNotice AdultNotice::read(const QByteArray &bytes, const QByteArray &contentType,
                              const QUrl &pageUrl)
{
    AdultNotice notice;
    // Most pages are no notice: only a page that names the submit or a
    // notice's title is parsed.
    bool maybe = bytes.contains("adult_check");
    for (const QString &title : blockedTitles())
        maybe = maybe || bytes.contains(title.toUtf8());
    if (!maybe)
        return notice;

    html::initLibxml();
    const ParserInput input = ParserInput::fromBytes(bytes, contentType);
    if (input.size == 0)
        return notice;
    htmlParserCtxtPtr ctxt
        = html::createUtf8Parser(input.data, int(qMin<qsizetype>(input.size, INT_MAX)));
    if (!ctxt)
        return notice;
    NoticeWalk walk;
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = ctxt->sax->initialized;
    handler.startElement = onStart;
    handler.endElement = onEnd;
    handler.characters = onCharacters;
    *ctxt->sax = handler;
    ctxt->_private = &walk;
    ctxt->userData = ctxt;
    htmlParseDocument(ctxt);
    if (ctxt->myDoc) {
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
    }
    htmlFreeParserCtxt(ctxt);

    for (const Form &form : std::as_const(walk.forms)) {
        // An empty action posts to the page itself, as a browser does.
        const QUrl action = pageUrl.resolved(QUrl(form.action.trimmed(), QUrl::TolerantMode));
        if (!form.hasCheck || !isNoticeAction(action))
            continue;
        notice.kind = Kind::Form;
        notice.action = action.adjusted(QUrl::RemoveFragment);
        notice.fields = form.hidden;
        notice.fields.append(form.check);
        return notice;
    }
    if (blockedTitles().contains(walk.title.simplified()))
        notice.kind = Kind::Blocked;
    return notice;
}

} // namespace tobrin
