#include "html/adultnotice.h"

#include <QStringList>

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

AdultNotice AdultNotice::fromPage(const QList<PageForm> &checkedForms, const QString &title,
                                  const QUrl &pageUrl)
{
    AdultNotice notice;
    for (const PageForm &form : checkedForms) {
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
    if (blockedTitles().contains(title.simplified()))
        notice.kind = Kind::Blocked;
    return notice;
}

} // namespace tobrin
