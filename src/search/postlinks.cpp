#include "search/postlinks.h"

#include <QRegularExpression>

namespace tobrin::links {

namespace {

bool isWeb(const QUrl &url)
{
    const QString scheme = url.scheme();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// Host and port compared as a browser compares origins, except that http
// and https of one host are the same place: the services serve both.
bool sameHost(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &u) {
        const int p = u.port(-1);
        const bool usual = (u.scheme() == QLatin1String("http") && p == 80)
            || (u.scheme() == QLatin1String("https") && p == 443);
        return usual ? -1 : p;
    };
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

// Leading zeros would make "0123.html" a post of its own.
QString number(const QString &digits)
{
    qsizetype i = 0;
    while (i + 1 < digits.size() && digits[i] == QLatin1Char('0'))
        ++i;
    return digits.mid(i);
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
        QStringLiteral("^/(?:~|users/)([A-Za-z0-9_-]+)/([0-9]{1,18})\\.html$"));
    const QString path = url.path(QUrl::FullyDecoded);
    if (isWeb(monthPage) && sameHost(url, monthPage)) {
        if (const QRegularExpressionMatch m = atRoot.match(path); m.hasMatch())
            return number(m.captured(1));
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
