#include "web/servicesession.h"

#include "platform/eventwait.h"
#include "web/cookiejar.h"
#include "web/networkpacer.h"
#include "web/servicedomain.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHash>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace tobrin {

namespace {

// What the server's sessions last (LJ::Session::session_length).
constexpr qint64 kShortSessionSecs = 60 * 60 * 36;
constexpr qint64 kLongSessionSecs = 60 * 60 * 24 * 60;
// A flat answer is a handful of lines; anything far larger is not one.
constexpr qint64 kMaxAnswerBytes = 64 * 1024;

// The key/value lines of a flat protocol answer.
using FlatAnswer = QHash<QString, QString>;

// Server text shown to the user: printable, one line, short.
QString shownText(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.isPrint())
            out += c;
        else if (c == QLatin1Char('\t'))
            out += QLatin1Char(' ');
    }
    out = out.simplified();
    if (out.size() > 300)
        out = out.left(300) + QStringLiteral("...");
    return out;
}

QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

QUrl interfaceUrl(const QUrl &service)
{
    QUrl url = service;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("interface/flat"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString hostOf(const QUrl &service)
{
    return service.host().toLower();
}

// Whether a cookie of this domain is sent to host.
bool domainMatches(const QString &cookieDomain, const QString &host)
{
    const QString d = cookieDomain.toLower();
    if (!d.startsWith(QLatin1Char('.')))
        return d == host;
    return host.endsWith(d) || host == d.mid(1);
}

// The cookies that speak for the session itself (the others follow it).
bool isSessionName(const QByteArray &name)
{
    return name == sessioncookie::kSession || name == sessioncookie::kMaster;
}

// The session's cookies out of the jar, and the name kept beside them.
void forgetSession(CookieJar &jar, const QUrl &service, const SessionInfo &session)
{
    jar.removeIf([&](const QNetworkCookie &c) {
        return isSessionCookieName(c.name()) && isServiceHost(c.domain(), serviceDomain(service));
    });
    jar.setSignedInUser(QLatin1Char('.') + session.domain, QString());
    jar.setSignedInUser(session.domain, QString());
    jar.setSignedInUser(hostOf(service), QString());
    jar.setSignedInUser(sessionCookieDomain(service), QString());
}

// "dreamwidth.org" and its hosts: the service that takes an API key in
// place of the password since 2020.
bool isDreamwidth(const QUrl &service)
{
    const QString host = hostOf(service);
    return host == QLatin1String("dreamwidth.org")
        || host.endsWith(QLatin1String(".dreamwidth.org"));
}

// Posts the form and reads the flat answer; nothing, with the reason in
// *error, when no such answer came.
std::optional<FlatAnswer> flatRequest(QNetworkAccessManager &network, const QUrl &url,
                                      const QList<QPair<QByteArray, QByteArray>> &form,
                                      bool cookieAuth, const QByteArray &userAgent, int timeoutMs,
                                      QString *error)
{
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QByteArray body;
    for (const auto &[key, value] : form) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(QString::fromLatin1(key)) + '='
            + QUrl::toPercentEncoding(QString::fromUtf8(value));
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("User-Agent", userAgent);
    if (cookieAuth)
        request.setRawHeader("X-LJ-Auth", "cookie");
    request.setTransferTimeout(timeoutMs);
    // Only to the same place or a safer one: the form goes nowhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);

    // The services' bot policy holds for these requests too.
    while (const int wait = NetworkPacer::shared().tryStart(hostOf(url)))
        waitWithEvents(wait);

    bool tooLarge = false;
    QPointer<QNetworkReply> reply = network.post(request, body);
    QObject::connect(reply, &QNetworkReply::requestSent, reply,
                     [host = hostOf(url)] { NetworkPacer::shared().markSent(host); });
    // The network layer holds no more than a flat answer may be.
    reply->setReadBufferSize(kMaxAnswerBytes + 1);
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (reply->bytesAvailable() > kMaxAnswerBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    // A bound of its own, above the transfer timeout, so no wait is endless.
    guard.start(timeoutMs + 5000);
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished()) {
        reply->abort();
        delete reply;
        return failed(
            QStringLiteral("no answer from %1 within %2 s").arg(url.host()).arg(timeoutMs / 1000));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An aborted reply is closed: nothing to read.
    const QByteArray data = tooLarge ? QByteArray() : reply->read(kMaxAnswerBytes + 1);
    // Errors below 100 are the connection's own (refused, closed, timed out);
    // the others name an HTTP status that did come.
    const int transport = int(reply->error());
    const QString reason = shownText(reply->errorString());
    delete reply;
    if (tooLarge)
        return failed(QStringLiteral("the service at %1 has no flat client protocol (%2 "
                                     "answered more than %3 KiB)")
                          .arg(url.host(), url.path())
                          .arg(kMaxAnswerBytes / 1024));
    if (!status.isValid() || (transport > 0 && transport < 100))
        return failed(QStringLiteral("cannot reach %1: %2").arg(url.host(), reason));
    if (status.toInt() != 200)
        return failed(QStringLiteral("the service at %1 has no flat client protocol (%2 "
                                     "answered HTTP %3)")
                          .arg(url.host(), url.path())
                          .arg(status.toInt()));
    QList<QByteArray> lines = data.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    FlatAnswer answer;
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2)
        answer.insert(QString::fromUtf8(lines[i]).trimmed(),
                      QString::fromUtf8(lines[i + 1]).trimmed());
    if (!answer.contains(QStringLiteral("success")))
        return failed(QStringLiteral("the service at %1 has no flat client protocol (%2 "
                                     "answered something else)")
                          .arg(url.host(), url.path()));
    return answer;
}

// Whether the service did what was asked; false, with its own message for
// the refusal in *why, when it did not. The old server's flat wrappers of
// sessiongenerate and sessionexpire answer "success OK" even after a
// failure, with the error in "errmsg": that message counts, not the flag.
bool accepted(const FlatAnswer &a, QString *why)
{
    if (const QString msg = a.value(QStringLiteral("errmsg")); !msg.isEmpty()) {
        *why = shownText(msg);
        return false;
    }
    if (a.value(QStringLiteral("success")) != QLatin1String("OK")) {
        *why = QStringLiteral("the service refused without saying why");
        return false;
    }
    return true;
}

std::unique_ptr<QNetworkAccessManager> sessionNetwork()
{
    auto network = std::make_unique<QNetworkAccessManager>();
    CookieJar::useShared(*network);
    return network;
}

QString whenText(const QDateTime &when)
{
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

} // namespace

bool isValidUserName(const QString &user)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return re.match(user).hasMatch();
}

QString sessionCookieDomain(const QUrl &service)
{
    const QString domain = serviceDomain(service);
    // An address or a host without a dot has no hosts under it.
    if (!QHostAddress(domain).isNull() || !domain.contains(QLatin1Char('.')))
        return domain;
    return QLatin1Char('.') + domain;
}

std::optional<SessionInfo> signedInSession(const CookieJar &jar, const QUrl &service)
{
    const QString host = hostOf(service);
    std::optional<QNetworkCookie> best;
    for (const QNetworkCookie &c : jar.cookies()) {
        if (!isSessionName(c.name()) || !domainMatches(c.domain(), host) || c.value().isEmpty())
            continue;
        // The one that lasts longest speaks for the session.
        if (!best || c.isSessionCookie()
            || (!best->isSessionCookie() && c.expirationDate() > best->expirationDate()))
            best = c;
    }
    if (!best)
        return std::nullopt;
    SessionInfo info;
    info.domain
        = best->domain().startsWith(QLatin1Char('.')) ? best->domain().mid(1) : best->domain();
    info.user = jar.signedInUser(best->domain());
    static const QRegularExpression idRe(QStringLiteral("(?:^|:)u(\\d{1,20})(?::|//|$)"));
    if (const auto m = idRe.match(QString::fromLatin1(best->value())); m.hasMatch())
        info.userId = m.captured(1);
    if (!best->isSessionCookie())
        info.expires = best->expirationDate().toUTC();
    return info;
}

QString describeSession(const SessionInfo &s)
{
    QString who = !s.user.isEmpty() ? s.user
        : !s.userId.isEmpty()       ? QStringLiteral("user number %1").arg(s.userId)
                                    : QStringLiteral("an unnamed user");
    const QString until = s.expires.isValid() ? QStringLiteral("until %1").arg(whenText(s.expires))
                                              : QStringLiteral("for as long as this program runs");
    return QStringLiteral("signed in as %1 at %2 %3").arg(who, s.domain, until);
}

QList<QNetworkCookie> sessionCookies(const QUrl &service, const QByteArray &ljsession,
                                     const QDateTime &expires)
{
    const bool secure = service.scheme().toLower() == QLatin1String("https");
    const auto make
        = [&](const QByteArray &name, const QByteArray &v, const QString &domain, bool isSecure) {
              QNetworkCookie c(name, v);
              c.setDomain(domain);
              c.setPath(QStringLiteral("/"));
              c.setExpirationDate(expires);
              c.setHttpOnly(true);
              c.setSecure(isSecure);
              return c;
          };
    // Host-only cookies: the journals' hosts never see the session's secret.
    QList<QNetworkCookie> cookies{
        make(sessioncookie::kSession, ljsession, hostOf(service), secure)};
    // The bare domain, which the service's own pages answer on too.
    if (const QString bare = serviceDomain(service); bare != hostOf(service))
        cookies.append(make(sessioncookie::kSession, ljsession, bare, secure));
    static const QRegularExpression idsRe(
        QStringLiteral("(?:^|:)u(\\d{1,20}):s(\\d{1,20})(?::|//|$)"));
    if (const auto m = idsRe.match(QString::fromLatin1(ljsession)); m.hasMatch())
        cookies.append(make(sessioncookie::kLoggedIn,
                            QStringLiteral("u%1:s%2").arg(m.captured(1), m.captured(2)).toLatin1(),
                            sessionCookieDomain(service), false));
    return cookies;
}

QString signInRefused(const QUrl &service, const QString &user, const QString &why)
{
    QString text = QStringLiteral("the service refused to sign in %1: %2").arg(user, why);
    if (why == QLatin1String("Invalid password") && isDreamwidth(service))
        text += QStringLiteral("; %1 signs in with an API key, not the account's password: make "
                               "one on its \"Manage / Email Post\" page and type it in place of "
                               "the password")
                    .arg(hostOf(service));
    return text;
}

std::optional<SessionInfo> signIn(const QUrl &service, const QString &user,
                                  const QByteArray &password, CookieJar &jar,
                                  const QByteArray &userAgent, QString *error, int timeoutMs,
                                  SessionLength length)
{
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!isValidUserName(user)) {
        return failed(QStringLiteral("\"%1\" is not a user name (letters, digits, _ and - only)")
                          .arg(shownText(user)));
    }
    if (password.isEmpty()) {
        return failed(QStringLiteral("no password given"));
    }
    const auto network = sessionNetwork();
    const QUrl url = interfaceUrl(service);

    QString why;
    const std::optional<FlatAnswer> challenge
        = flatRequest(*network, url, {{"mode", "getchallenge"}}, false, userAgent, timeoutMs, &why);
    if (!challenge) {
        return failed(QStringLiteral("cannot sign in: %1").arg(why));
    }
    const QByteArray chal = challenge->value(QStringLiteral("challenge")).toLatin1();
    if (!accepted(*challenge, &why) || chal.isEmpty() || chal.size() > 1024) {
        return failed(QStringLiteral("cannot sign in: the service gave no challenge%1")
                          .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }

    const bool longSession = length == SessionLength::Long;
    // md5(challenge + md5(password)): the password itself never leaves.
    const QByteArray response = md5Hex(chal + md5Hex(password));
    const std::optional<FlatAnswer> session
        = flatRequest(*network, url,
                      {{"mode", "sessiongenerate"},
                       {"ver", "1"},
                       {"user", user.toUtf8()},
                       {"auth_method", "challenge"},
                       {"auth_challenge", chal},
                       {"auth_response", response},
                       {"expiration", longSession ? "long" : "short"}},
                      false, userAgent, timeoutMs, &why);
    if (!session) {
        return failed(QStringLiteral("cannot sign in: %1").arg(why));
    }
    const QByteArray value
        = session->value(QString::fromLatin1(sessioncookie::kSession)).toLatin1();
    if (!accepted(*session, &why)) {
        return failed(signInRefused(service, user, why));
    }
    static const QRegularExpression valueRe(QStringLiteral("^[\\x21-\\x3A\\x3C-\\x7E]{1,1024}$"));
    if (!valueRe.match(QString::fromLatin1(value)).hasMatch()) {
        return failed(QStringLiteral("cannot sign in: the service answered no usable session"));
    }

    const QDateTime expires = QDateTime::currentDateTimeUtc()
                                  .addSecs(longSession ? kLongSessionSecs : kShortSessionSecs)
                                  .toUTC();
    jar.merge(sessionCookies(service, value, expires));
    // Kept beside the main host's cookie, which speaks for the session.
    const QString domain = hostOf(service);
    jar.setSignedInUser(domain, user);

    SessionInfo info;
    info.user = user;
    info.domain = domain;
    info.expires = expires;
    return info;
}

bool signOut(const QUrl &service, CookieJar &jar, const QByteArray &userAgent,
             std::optional<SessionInfo> *ended, QString *error, int timeoutMs)
{
    const std::optional<SessionInfo> session = signedInSession(jar, service);
    if (ended)
        *ended = session;
    if (!session)
        return true;

    QString atService;
    QByteArray sessionId;
    for (const QNetworkCookie &c : jar.cookies()) {
        static const QRegularExpression sRe(QStringLiteral(":s(\\d{1,20})(?::|//|$)"));
        if (isSessionName(c.name()) && domainMatches(c.domain(), hostOf(service)))
            if (const auto m = sRe.match(QString::fromLatin1(c.value())); m.hasMatch())
                sessionId = m.captured(1).toLatin1();
    }
    if (session->user.isEmpty() || sessionId.isEmpty()) {
        atService = QStringLiteral("the user name of this session is not known here, so the "
                                   "service was not asked to end it");
    } else {
        const auto network = sessionNetwork();
        // The session's own cookies authenticate this request.
        // A refusal in the protocol's own words means the service no longer
        // takes these cookies: the session has ended there already (it
        // expired, or was ended from elsewhere), which is what was asked.
        // Only no flat answer at all is a failure at the service.
        flatRequest(*network, interfaceUrl(service),
                    {{"mode", "sessionexpire"},
                     {"ver", "1"},
                     {"user", session->user.toUtf8()},
                     {"auth_method", "cookie"},
                     {"expire_id_" + sessionId, "1"}},
                    true, userAgent, timeoutMs, &atService);
    }

    forgetSession(jar, service, *session);
    if (atService.isEmpty())
        return true;
    if (error)
        *error = QStringLiteral("removed the session cookies%1 at %2, but %3")
                     .arg(session->user.isEmpty() ? QString() : QLatin1Char(' ') + session->user,
                          session->domain, atService);
    return false;
}

bool deletesSessionCookies(const QUrl &from, const QUrl &service,
                           const QList<QNetworkCookie> &cookies)
{
    const QString home = serviceDomain(service);
    if (home.isEmpty() || !isServiceHost(from.host(), home))
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return std::any_of(cookies.cbegin(), cookies.cend(), [&](const QNetworkCookie &c) {
        const QByteArray n = c.name();
        // No Domain attribute: the answering host's own, a host of the service.
        return (isSessionName(n) || n == sessioncookie::kLoggedIn) && !c.isSessionCookie()
            && c.expirationDate() <= now
            && (c.domain().isEmpty() || isServiceHost(c.domain(), home));
    });
}

bool isSessionStep(const QUrl &url, const QUrl &service)
{
    const QString path = url.path();
    const bool step = path == QLatin1String("/misc/get_domain_session.bml")
        || path == QLatin1String("/misc/get_domain_session")
        || path.endsWith(QLatin1String("/__setdomsess"));
    return step && isServiceHost(url.host(), serviceDomain(service));
}

bool givesDomainSession(const QList<QNetworkCookie> &cookies)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return std::any_of(cookies.cbegin(), cookies.cend(), [&](const QNetworkCookie &c) {
        return c.name().startsWith(sessioncookie::kDomainPrefix) && !c.value().isEmpty()
            && (c.isSessionCookie() || c.expirationDate() > now);
    });
}

std::optional<SessionInfo> dropEndedSession(CookieJar &jar, const QUrl &service)
{
    const std::optional<SessionInfo> session = signedInSession(jar, service);
    if (session)
        forgetSession(jar, service, *session);
    return session;
}

QString describeSignOut(const std::optional<SessionInfo> &ended, const QUrl &service)
{
    if (!ended)
        return QStringLiteral("not signed in at %1").arg(hostOf(service));
    return QStringLiteral("signed out%1 at %2")
        .arg(ended->user.isEmpty() ? QString() : QLatin1Char(' ') + ended->user, ended->domain);
}

} // namespace tobrin
