#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

#include <optional>

namespace tobrin {

class CookieJar;

// The user's signed-in session at a LiveJournal-engine service, as the
// services' own server code defines it. The published "flat" client protocol
// (POST to /interface/flat, answers as "key\nvalue\n" lines): "getchallenge"
// hands out a challenge; "sessiongenerate" with auth_method=challenge and
// auth_response = md5_hex(challenge + md5_hex(password)) makes a session
// without the password ever being sent, and answers its "ljsession" cookie
// value ("v1:u<userid>:s<sessid>:a<auth>//<generation>"); "sessionexpire"
// with auth_method=cookie (and the X-LJ-Auth: cookie header) ends it.
// The server reads "ljsession" on its main host only; journal hosts ask for
// "ljloggedin" ("u<userid>:s<sessid>", no secret in it) on the whole domain,
// before handing out their own per-journal cookie. A "short" session lasts
// 1.5 days, a "long" one 60 days (and the service renews it while in use).
struct SessionInfo {
    QString user;      // the name that signed in; empty when not known
    QString userId;    // the service's number for the user, from the cookie
    QString domain;    // the cookie domain, without its leading dot
    QDateTime expires; // invalid: lasts only while the program runs
};

// The cookie domain for a service: its host without "www.", with a leading
// dot (every subdomain, where the journals live); an address or a host
// without a dot stands alone.
QString sessionCookieDomain(const QUrl &service);

// How long signing in or out waits for each answer of the service.
constexpr int kSessionTimeoutMs = 30000;

// Which session the service is asked for.
enum class SessionLength { Short, Long };

// The cookies a session of the service is kept in, placed as the service
// places them: "ljsession" for the service's main host and its bare domain
// only (Secure when the service is https), "ljloggedin" for every host of the
// domain and never Secure, since the services take their per-journal step
// over plain http. Both HttpOnly, lasting until expires.
QList<QNetworkCookie> sessionCookies(const QUrl &service, const QByteArray &ljsession,
                                     const QDateTime &expires);

// The words for a refused sign-in: the service's own message, and for a
// Dreamwidth service refusing the password, that it signs in with an API key.
QString signInRefused(const QUrl &service, const QString &user, const QString &why);

// The session cookies in the jar that the service would take, if any.
std::optional<SessionInfo> signedInSession(const CookieJar &jar, const QUrl &service);
// "signed in as alice at example.com until 2026-12-26 10:00 UTC".
QString describeSession(const SessionInfo &session);

// Signs in through the flat protocol and keeps the session's cookies in the
// jar. The password is used for the challenge response only. The session
// made, or nothing with the reason in *error (the service's own message for
// a wrong password).
std::optional<SessionInfo> signIn(const QUrl &service, const QString &user,
                                  const QByteArray &password, CookieJar &jar,
                                  const QByteArray &userAgent, QString *error,
                                  int timeoutMs = kSessionTimeoutMs,
                                  SessionLength length = SessionLength::Short);
// Expires the session at the service and removes its cookies from the jar.
// *ended: the session that ended, nothing when no one was signed in. False,
// with the reason, when the service could not be asked (no network, no
// protocol); its cookies are gone from the jar all the same. A service that
// no longer takes the session's cookies has ended it already: true.
bool signOut(const QUrl &service, CookieJar &jar, const QByteArray &userAgent,
             std::optional<SessionInfo> *ended, QString *error, int timeoutMs = kSessionTimeoutMs);
// "signed out alice at example.com", or "not signed in at example.com".
QString describeSignOut(const std::optional<SessionInfo> &ended, const QUrl &service);

// Whether these cookies, set by the answer from the address from, delete the
// signed-in session's cookies (ljloggedin, ljmastersession, ljsession) at
// service: the service's way of saying it no longer takes the session
// (LJ::Session::helper_url clears them on the way back from
// get_domain_session). Only the service's own hosts can say so: a cookie of
// those names that another site sets, or clears, is that site's own.
bool deletesSessionCookies(const QUrl &from, const QUrl &service,
                           const QList<QNetworkCookie> &cookies);
// Whether url is a stop of the service's per-journal session step: its
// get_domain_session on a host of the service (LiveJournal's
// /misc/get_domain_session.bml, Dreamwidth's without ".bml"), or the
// __setdomsess of a journal's host, which sets the journal's own cookie
// (LJ::Session::helper_url, setdomsess_handler).
bool isSessionStep(const QUrl &url, const QUrl &service);
// Whether these cookies, set by an answer, give a journal's session cookie
// (ljdomsess.*, LJ::Session::domain_cookie): the step took the session.
bool givesDomainSession(const QList<QNetworkCookie> &cookies);
// Removes what is left of a session the service ended from the jar, without
// asking the service; the session that was there, nothing when none was.
std::optional<SessionInfo> dropEndedSession(CookieJar &jar, const QUrl &service);

// Whether a user name can be sent as one: letters, digits, "_" and "-".
bool isValidUserName(const QString &user);

} // namespace tobrin
