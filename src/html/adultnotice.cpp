#include "html/adultnotice.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace tobrin {

namespace {

// The headings of the services' notices, which are their titles too: every
// one of LiveJournal's (adult_content.bml.text, ".title") and Dreamwidth's
// for a notice with a form (adult_content.tt.text, ".title.nsfw",
// ".title.18").
const QStringList &noticeHeadings()
{
    static const QStringList headings{
        QStringLiteral("Adult Content Notice"),
        QStringLiteral("Discretion Advised"),
        QStringLiteral("Discretion Advised: 18+ Content"),
        QStringLiteral("Adult Content: Restricted to 18+"),
    };
    return headings;
}

// Those that a notice without a form keeps: LiveJournal's blocked notices
// keep the notice's own, Dreamwidth's has one of its own
// (".title.18.blocked").
const QStringList &blockedHeadings()
{
    static const QStringList headings{
        QStringLiteral("Adult Content Notice"),
        QStringLiteral("Adult Content: Restricted to 18+"),
    };
    return headings;
}

bool anyOf(const QStringList &headings, const QStringList &known)
{
    return std::any_of(headings.cbegin(), headings.cend(),
                       [&](const QString &h) { return known.contains(h); });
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

bool AdultNotice::marksEntry(const char *classOrId)
{
    // Read for most elements of every page: byte scans, no copies.
    return ::strcasestr(classOrId, "entry") || ::strcasestr(classOrId, "comment")
        || ::strcasestr(classOrId, "singlepost");
}

AdultNotice AdultNotice::fromPage(const QList<PageForm> &checkedForms, const QStringList &headings,
                                  const QUrl &pageUrl)
{
    AdultNotice notice;
    // Without the service's own words at its top, a form or a title is a
    // page's like any other.
    if (!anyOf(headings, noticeHeadings()))
        return notice;
    for (const PageForm &form : checkedForms) {
        // An empty action posts to the page itself, as a browser does.
        const QUrl action = pageUrl.resolved(QUrl(form.action.trimmed(), QUrl::TolerantMode));
        if (!form.hasCheck || form.inEntry || !isNoticeAction(action))
            continue;
        notice.kind = Kind::Form;
        notice.action = action.adjusted(QUrl::RemoveFragment);
        notice.fields = form.hidden;
        notice.fields.append(form.check);
        return notice;
    }
    if (anyOf(headings, blockedHeadings()))
        notice.kind = Kind::Blocked;
    return notice;
}

} // namespace tobrin
