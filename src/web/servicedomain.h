#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace tobrin {

// What is the journal service's own, in one place for the cookie jar, the
// signed-in session and the browser's watch on it: the service's domain, the
// hosts under it, and the names of the cookies its session is kept in.

// The session's cookies as the services' server code names them
// (LJ::Session): "ljsession" on the main host, "ljmastersession" beside it,
// "ljloggedin" on every host of the domain, and each journal's own
// "ljdomsess.<journal>".
namespace sessioncookie {
inline const QByteArray kSession = QByteArrayLiteral("ljsession");
inline const QByteArray kMaster = QByteArrayLiteral("ljmastersession");
inline const QByteArray kLoggedIn = QByteArrayLiteral("ljloggedin");
inline const QByteArray kDomainPrefix = QByteArrayLiteral("ljdomsess.");
} // namespace sessioncookie

// Whether name is one of those cookies, a journal's own included.
bool isSessionCookieName(const QByteArray &name);

// The registrable domain of the service at this address: its host, in lower
// case, without "www." (the services answer on the bare domain too, and keep
// every journal on a host under it). An address, and a host of one label
// after "www.", stand as they are.
QString serviceDomain(const QUrl &service);

// Whether host (a host name, or a cookie domain with or without its leading
// dot) is the service domain home or a host under it. An address has no
// hosts under it. home empty: no service is known, and every host counts.
bool isServiceHost(const QString &host, const QString &home);

} // namespace tobrin
