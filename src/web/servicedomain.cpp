#include "web/servicedomain.h"

#include <QHostAddress>

namespace tobrin {

bool isSessionCookieName(const QByteArray &name)
{
    return name == sessioncookie::kSession || name == sessioncookie::kMaster
        || name == sessioncookie::kLoggedIn || name.startsWith(sessioncookie::kDomainPrefix);
}

QString serviceDomain(const QUrl &service)
{
    // An address never starts with "www.", and a host of one label keeps it.
    const QString host = service.host().toLower();
    if (host.startsWith(QLatin1String("www.")) && host.count(QLatin1Char('.')) >= 2)
        return host.mid(4);
    return host;
}

bool isServiceHost(const QString &host, const QString &home)
{
    QString d = host.toLower();
    if (d.startsWith(QLatin1Char('.')))
        d.remove(0, 1);
    if (home.isEmpty() || d == home)
        return true;
    return QHostAddress(home).isNull() && d.endsWith(QLatin1Char('.') + home);
}

} // namespace tobrin
