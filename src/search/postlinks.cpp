#include "search/postlinks.h"

#include "web/samehost.h"

#include <QRegularExpression>

namespace tobrin::links {

namespace {

bool isWeb(const QUrl &url)
{
    const QString scheme = url.scheme();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// Leading zeros would make "0123.html" a post of its own.
QString number(const QString &digits)
{
    qsizetype i = 0;
    while (i + 1 < digits.size() && digits[i] == QLatin1Char('0'))
        ++i;
    return digits.mid(i);
}

// The first segment of the month page's path ("/NAME/2005/03/" on a shared
// host), as a user name: the journal the page belongs to when the journal
// lives under a path of its host.
QString firstSegmentUser(const QUrl &monthPage)
{
    static const QRegularExpression first(QStringLiteral("^/([A-Za-z0-9_-]+)/"));
    const QRegularExpressionMatch m = first.match(monthPage.path(QUrl::FullyDecoded));
    return m.hasMatch() ? PostLinks::canonicalUser(m.captured(1)) : QString();
}

} // namespace

PostLinks::PostLinks(const QString &serviceAddress, const QString &nick)
    : m_service(serviceAddress.trimmed(), QUrl::TolerantMode), m_user(canonicalUser(nick))
{
}

QString PostLinks::canonicalUser(const QString &name)
{
    QString user = name.trimmed().toLower();
    user.replace(QLatin1Char('-'), QLatin1Char('_'));
    return user;
}

QString PostLinks::postNumber(const QUrl &url, const QUrl &monthPage) const
{
    static const QRegularExpression atRoot(QStringLiteral("^/([0-9]{1,18})\\.html$"));
    static const QRegularExpression underUser(
        QStringLiteral("^/(?:~|users/|community/)([A-Za-z0-9_-]+)/([0-9]{1,18})\\.html$"));
    // A journal under a path of a shared host ("community.SERVICE/NAME/"):
    // its month page's path starts with the name, and so do its posts.
    static const QRegularExpression underName(
        QStringLiteral("^/([A-Za-z0-9_-]+)/([0-9]{1,18})\\.html$"));
    const QString path = url.path(QUrl::FullyDecoded);
    if (isWeb(monthPage) && sameHost(url, monthPage)) {
        // On a shared host the posts at its root are not the journal's.
        if (!m_user.isEmpty() && firstSegmentUser(monthPage) == m_user) {
            const QRegularExpressionMatch m = underName.match(path);
            if (m.hasMatch() && canonicalUser(m.captured(1)) == m_user)
                return number(m.captured(2));
        } else if (const QRegularExpressionMatch m = atRoot.match(path); m.hasMatch()) {
            return number(m.captured(1));
        }
    }
    if (isWeb(m_service) && sameHost(url, m_service) && !m_user.isEmpty()) {
        const QRegularExpressionMatch m = underUser.match(path);
        if (m.hasMatch() && canonicalUser(m.captured(1)) == m_user)
            return number(m.captured(2));
    }
    return {};
}

QString PostLinks::visit(const QString &href, const QUrl &monthPage)
{
    const QUrl url(href, QUrl::TolerantMode);
    if (!url.isValid() || !isWeb(url))
        return {};
    const QString post = postNumber(url, monthPage);
    if (post.isEmpty() || m_seen.contains(post))
        return {};
    m_seen.insert(post);
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

} // namespace tobrin::links
