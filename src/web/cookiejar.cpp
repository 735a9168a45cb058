#include "web/cookiejar.h"

#include "platform/filelock.h"
#include "platform/safefile.h"
#include "platform/settingsstore.h"
#include "web/servicedomain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMap>
#include <QNetworkAccessManager>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <sys/stat.h>

namespace tobrin {

namespace {

constexpr char kHttpOnlyPrefix[] = "#HttpOnly_";
// A comment line of ours: the user who signed in for a cookie domain.
constexpr char kUserPrefix[] = "# tobrin-signed-in\t";
constexpr char kHeader[] = "# Netscape HTTP Cookie File\n"
                           "# Written by tobrin; kept in the format curl and wget read.\n"
                           "\n";
constexpr qsizetype kMaxLineBytes = 16 * 1024;
// No date past this: QDateTime and the file's readers agree up to here.
constexpr qint64 kMaxExpiry = 253402300799; // 9999-12-31 23:59:59 UTC
// How long a write waits for another program's write of the jar.
constexpr int kLockWaitMs = 10000;

// The longest line and file the writer makes out of cookies the reader
// takes, so that whatever this program wrote, it reads back.
constexpr qsizetype kMaxWrittenLine = qsizetype(sizeof(kHttpOnlyPrefix) - 1)
    + CookieJar::kMaxDomainBytes + sizeof("\tFALSE\t") - 1 + CookieJar::kMaxPathBytes
    + sizeof("\tFALSE\t") - 1 + 12 /* kMaxExpiry */ + 2 /* tabs */ + CookieJar::kMaxCookieBytes + 1;
constexpr qsizetype kMaxUserLine = qsizetype(sizeof(kUserPrefix) - 1) + CookieJar::kMaxDomainBytes
    + 1 + CookieJar::kMaxUserBytes + 1;
static_assert(kMaxWrittenLine <= kMaxLineBytes);
// At most one user line for each domain a kept cookie has.
static_assert(qint64(sizeof(kHeader))
                  + qint64(CookieJar::kMaxCookies) * (kMaxWrittenLine + kMaxUserLine)
              <= CookieJar::kMaxFileBytes);

QByteArray keyOf(const QNetworkCookie &c)
{
    return c.name() + '\t' + c.domain().toLatin1().toLower() + '\t' + c.path().toLatin1();
}

// A cookie domain as one name for its bound: ".example.com" and
// "example.com" count together.
QString boundDomain(const QString &domain)
{
    const QString d = domain.toLower();
    return d.startsWith(QLatin1Char('.')) ? d.mid(1) : d;
}

bool isTrueFalse(const QByteArray &v, bool *out)
{
    if (v.compare("TRUE", Qt::CaseInsensitive) == 0) {
        *out = true;
        return true;
    }
    if (v.compare("FALSE", Qt::CaseInsensitive) == 0) {
        *out = false;
        return true;
    }
    return false;
}

bool validDomain(const QByteArray &d)
{
    if (d.isEmpty() || d.size() > CookieJar::kMaxDomainBytes || d == ".")
        return false;
    for (const char c : d) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '.' || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// A cookie name is an HTTP token.
bool validName(const QByteArray &n)
{
    if (n.isEmpty() || n.size() > 256)
        return false;
    for (const char ch : n) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || std::strchr("()<>@,;:\\\"/[]?={}", c))
            return false;
    }
    return true;
}

// What may stand in a Cookie header without changing its meaning.
bool validValue(const QByteArray &v)
{
    if (v.size() > 8192)
        return false;
    for (const char ch : v) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F || c == ';')
            return false;
    }
    return true;
}

bool validPath(const QByteArray &p)
{
    if (!p.startsWith('/') || p.size() > CookieJar::kMaxPathBytes)
        return false;
    for (const char ch : p) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || c == ';')
            return false;
    }
    return true;
}

bool validUser(const QString &u)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return re.match(u).hasMatch();
}

bool isExpired(const QNetworkCookie &c, const QDateTime &now)
{
    return !c.isSessionCookie() && c.expirationDate() <= now;
}

QString dataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// Equal as the file holds them: the expiry in whole seconds.
bool sameOnFile(const QNetworkCookie &a, const QNetworkCookie &b)
{
    return a.value() == b.value() && a.isSecure() == b.isSecure()
        && a.isHttpOnly() == b.isHttpOnly()
        && a.expirationDate().toSecsSinceEpoch() == b.expirationDate().toSecsSinceEpoch();
}

std::unique_ptr<CookieJar> &sharedSlot()
{
    static std::unique_ptr<CookieJar> jar;
    return jar;
}

} // namespace

CookieJar::CookieJar(const QString &path, QObject *parent)
    : QNetworkCookieJar(parent), m_path(path.isEmpty() ? defaultPath() : path)
{
    load();
}

CookieJar::~CookieJar() = default;

QString CookieJar::defaultPath()
{
    return dataHome() + QStringLiteral("/tobrin/cookies.txt");
}

CookieJar &CookieJar::shared()
{
    std::unique_ptr<CookieJar> &jar = sharedSlot();
    if (!jar || jar->filePath() != defaultPath()) {
        jar = std::make_unique<CookieJar>();
        // The service the settings name; a front end with an address of its
        // own (the terminal's --service) sets that instead.
        jar->setService(QUrl(SettingsStore().journalServiceAddress()));
    } else
        jar->sync(); // the other program may have signed in or out meanwhile
    return *jar;
}

void CookieJar::useShared(QNetworkAccessManager &network)
{
    CookieJar &jar = shared();
    network.setCookieJar(&jar);
    // The manager made itself the jar's parent; the jar outlives it.
    jar.setParent(nullptr);
}

void CookieJar::setService(const QUrl &service)
{
    m_home = tobrin::serviceDomain(service);
    m_unsent.clear();
    for (const QNetworkCookie &c : allCookies())
        if (!c.isSessionCookie() && !isServiceHost(c.domain(), m_home))
            m_unsent.insert(keyOf(c));
}

bool CookieJar::saved(QString *error) const
{
    if (m_writeError.isEmpty())
        return true;
    if (error)
        *error = m_writeError;
    return false;
}

QStringList CookieJar::takeWarnings()
{
    QStringList w = m_warnings;
    m_warnings.clear();
    return w;
}

QList<QNetworkCookie> CookieJar::cookies() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> live;
    for (const QNetworkCookie &c : allCookies()) {
        if (!isExpired(c, now))
            live.append(c);
    }
    return live;
}

void CookieJar::merge(const QList<QNetworkCookie> &cookies)
{
    ++m_batch;
    for (QNetworkCookie c : cookies) {
        // A cookie for no host could never be sent, nor written.
        if (c.domain().isEmpty())
            continue;
        if (c.path().isEmpty())
            c.setPath(QStringLiteral("/"));
        insertCookie(c);
    }
    --m_batch;
    save();
}

QString CookieJar::signedInUser(const QString &domain) const
{
    return m_users.value(domain.toLower());
}

void CookieJar::setSignedInUser(const QString &domain, const QString &user)
{
    if (user.isEmpty() || !validUser(user))
        m_users.remove(domain.toLower());
    else
        m_users.insert(domain.toLower(), user);
    save();
}

bool CookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    QList<QNetworkCookie> offered = cookieList;
    if (!isServiceHost(url.host(), m_home)) {
        // Another site's cookies (a link led off the service): for this run
        // only, never written to the jar. A removal stays a removal.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (QNetworkCookie &c : offered)
            if (!c.isSessionCookie() && c.expirationDate() > now)
                c.setExpirationDate(QDateTime());
    }
    ++m_batch;
    const bool added = QNetworkCookieJar::setCookiesFromUrl(offered, url);
    --m_batch;
    save();
    return added;
}

bool CookieJar::insertCookie(const QNetworkCookie &cookie)
{
    // Larger than a browser keeps, and than the file's reader takes.
    if (cookie.name().size() + cookie.value().size() > kMaxCookieBytes)
        return false;
    ++m_batch;
    const bool inserted = QNetworkCookieJar::insertCookie(cookie);
    if (inserted) {
        markUsed(cookie);
        m_unsent.remove(keyOf(cookie)); // set anew here: this program's own
    }
    --m_batch;
    save();
    return inserted;
}

bool CookieJar::updateCookie(const QNetworkCookie &cookie)
{
    if (cookie.name().size() + cookie.value().size() > kMaxCookieBytes)
        return false;
    ++m_batch;
    const bool updated = QNetworkCookieJar::updateCookie(cookie);
    --m_batch;
    save();
    return updated;
}

bool CookieJar::deleteCookie(const QNetworkCookie &cookie)
{
    const bool deleted = QNetworkCookieJar::deleteCookie(cookie);
    if (deleted)
        save();
    return deleted;
}

qsizetype CookieJar::cookieHeaderBytes(const QList<QNetworkCookie> &cookies)
{
    qsizetype bytes = 0;
    for (const QNetworkCookie &c : cookies)
        bytes += (bytes ? 2 : 0) + c.name().size() + 1 + c.value().size();
    return bytes;
}

QList<QNetworkCookie> CookieJar::cookiesForUrl(const QUrl &url) const
{
    QList<QNetworkCookie> sent = QNetworkCookieJar::cookiesForUrl(url);
    if (!m_unsent.isEmpty())
        sent.removeIf([this](const QNetworkCookie &c) { return m_unsent.contains(keyOf(c)); });
    if (const qsizetype whole = cookieHeaderBytes(sent); whole > kMaxCookieHeaderBytes) {
        // Most worth sending first: the session's own, then by last use.
        QList<QNetworkCookie> byWorth = sent;
        std::stable_sort(byWorth.begin(), byWorth.end(),
                         [this](const QNetworkCookie &a, const QNetworkCookie &b) {
                             const bool sa = isSignInCookie(a), sb = isSignInCookie(b);
                             if (sa != sb)
                                 return sa;
                             return m_lastUse.value(keyOf(a)) > m_lastUse.value(keyOf(b));
                         });
        QSet<QByteArray> kept;
        qsizetype bytes = 0;
        for (const QNetworkCookie &c : byWorth) {
            const qsizetype more = (bytes ? 2 : 0) + c.name().size() + 1 + c.value().size();
            if (bytes + more > kMaxCookieHeaderBytes)
                continue;
            bytes += more;
            kept.insert(keyOf(c));
        }
        const qsizetype left = sent.size() - kept.size();
        // In the order the network stack gave them.
        sent.removeIf([&](const QNetworkCookie &c) { return !kept.contains(keyOf(c)); });
        const QString host = url.host().toLower();
        if (!m_trimmedHosts.contains(host) && m_trimmedHosts.size() < kMaxNamedWarnings) {
            m_trimmedHosts.insert(host);
            m_warnings.append(
                QStringLiteral("the cookies for %1 would make a Cookie header of %2 bytes, more "
                               "than servers take; %3 used longest ago %4 left out of its "
                               "requests")
                    .arg(host)
                    .arg(whole)
                    .arg(left == 1 ? QStringLiteral("the one") : QStringLiteral("the %1").arg(left),
                         left == 1 ? QStringLiteral("was") : QStringLiteral("were")));
        }
    }
    for (const QNetworkCookie &c : sent)
        markUsed(c);
    return sent;
}

bool CookieJar::validateCookie(const QNetworkCookie &cookie, const QUrl &url) const
{
    if (!QNetworkCookieJar::validateCookie(cookie, url))
        return false;
    // An address has no subdomains: a Domain attribute on its cookie
    // (".0.0.1" from 127.0.0.1) would hand it to other addresses.
    const QString host = url.host().toLower();
    return QHostAddress(host).isNull() || cookie.domain().toLower() == host;
}

void CookieJar::markUsed(const QNetworkCookie &cookie) const
{
    m_lastUse.insert(keyOf(cookie), ++m_useClock);
}

bool CookieJar::isSignInCookie(const QNetworkCookie &cookie) const
{
    return isSessionCookieName(cookie.name()) && isServiceHost(cookie.domain(), m_home);
}

void CookieJar::enforceBounds()
{
    QList<QNetworkCookie> all = allCookies();
    if (all.size() <= kMaxPerDomain)
        return; // within every bound
    // Most worth keeping first: the session's own cookies, then by last use.
    std::vector<qsizetype> order(size_t(all.size()));
    std::iota(order.begin(), order.end(), 0);
    std::vector<quint64> use(order.size());
    std::vector<bool> session(order.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        use[size_t(i)] = m_lastUse.value(keyOf(all[i]));
        session[size_t(i)] = isSignInCookie(all[i]);
    }
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (session[size_t(a)] != session[size_t(b)])
            return bool(session[size_t(a)]);
        return use[size_t(a)] > use[size_t(b)];
    });
    QHash<QString, int> perDomain;
    int total = 0;
    std::vector<bool> keep(order.size(), false);
    for (const qsizetype i : order) {
        int &inDomain = perDomain[boundDomain(all[i].domain())];
        if (inDomain >= kMaxPerDomain || total >= kMaxCookies)
            continue;
        ++inDomain;
        ++total;
        keep[size_t(i)] = true;
    }
    if (total == all.size())
        return;
    QList<QNetworkCookie> kept;
    kept.reserve(total);
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (keep[size_t(i)])
            kept.append(all[i]);
        else
            m_lastUse.remove(keyOf(all[i]));
    }
    setAllCookies(kept);
}

QList<QNetworkCookie> CookieJar::parse(const QByteArray &text, QStringList *warnings)
{
    QList<QNetworkCookie> out;
    QHash<QByteArray, qsizetype> at; // name, domain, path -> index in out
    const QList<QByteArray> lines = text.split('\n');
    int warned = 0;
    int lastNamed = 0;
    const auto warn = [&](int lineNo, const QString &why) {
        // A file of a million bad lines is told in a few.
        if (warnings && ++warned <= kMaxNamedWarnings) {
            warnings->append(QStringLiteral("line %1: %2").arg(lineNo).arg(why));
            lastNamed = lineNo;
        }
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNo = int(i + 1);
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        bool httpOnly = false;
        if (line.startsWith(kHttpOnlyPrefix)) {
            httpOnly = true;
            line = line.mid(qsizetype(sizeof(kHttpOnlyPrefix) - 1));
        } else if (line.startsWith('#') || line.trimmed().isEmpty()) {
            continue;
        }
        if (line.size() > kMaxLineBytes) {
            warn(lineNo, QStringLiteral("longer than %1 bytes, skipped").arg(kMaxLineBytes));
            continue;
        }
        QList<QByteArray> f = line.split('\t');
        // Some writers leave the value field out when it is empty.
        if (f.size() == 6)
            f.append(QByteArray());
        if (f.size() != 7) {
            warn(lineNo, QStringLiteral("%1 fields instead of 7, skipped").arg(f.size()));
            continue;
        }
        QByteArray domain = f[0].toLower();
        bool subdomains = false;
        bool secure = false;
        bool numberOk = false;
        const qint64 expires = f[4].toLongLong(&numberOk);
        QString why;
        if (!validDomain(domain))
            why = QStringLiteral("the domain is not a host name");
        else if (!isTrueFalse(f[1], &subdomains))
            why = QStringLiteral("the second field is neither TRUE nor FALSE");
        else if (!validPath(f[2]))
            why = QStringLiteral("the path does not start with / or holds spaces or controls");
        else if (!isTrueFalse(f[3], &secure))
            why = QStringLiteral("the secure field is neither TRUE nor FALSE");
        else if (!numberOk || expires < 0)
            why = QStringLiteral("the expiry is not a whole number of seconds");
        else if (!validName(f[5]))
            why = QStringLiteral("the cookie name is empty or not a token");
        else if (!validValue(f[6]))
            why = QStringLiteral("the cookie value holds controls, ';' or non-ASCII bytes");
        else if (f[5].size() + f[6].size() > kMaxCookieBytes)
            why = QStringLiteral("the cookie is larger than %1 bytes").arg(kMaxCookieBytes);
        if (!why.isEmpty()) {
            warn(lineNo, why + QStringLiteral(", skipped"));
            continue;
        }
        if (subdomains && !domain.startsWith('.'))
            domain.prepend('.');
        if (!subdomains && domain.startsWith('.'))
            domain.remove(0, 1);

        QNetworkCookie c(f[5], f[6]);
        c.setDomain(QString::fromLatin1(domain));
        c.setPath(QString::fromLatin1(f[2]));
        c.setSecure(secure);
        c.setHttpOnly(httpOnly);
        if (expires > 0)
            c.setExpirationDate(
                QDateTime::fromSecsSinceEpoch(std::min(expires, kMaxExpiry), Qt::UTC));
        const QByteArray key = f[5] + '\t' + domain + '\t' + f[2];
        if (const auto it = at.constFind(key); it != at.cend()) {
            out[*it] = c;
        } else {
            at.insert(key, out.size());
            out.append(c);
        }
    }
    if (warnings && warned > kMaxNamedWarnings)
        warnings->append(QStringLiteral("%1 more lines skipped after line %2")
                             .arg(warned - kMaxNamedWarnings)
                             .arg(lastNamed));
    return out;
}

QByteArray CookieJar::format(const QList<QNetworkCookie> &cookies)
{
    QByteArray text(kHeader);
    for (const QNetworkCookie &c : cookies) {
        if (c.isSessionCookie())
            continue;
        const QByteArray domain = c.domain().toLatin1();
        const bool subdomains = domain.startsWith('.');
        if (c.isHttpOnly())
            text += kHttpOnlyPrefix;
        text += domain + '\t' + (subdomains ? "TRUE" : "FALSE") + '\t'
            + (c.path().isEmpty() ? QByteArray("/") : c.path().toLatin1()) + '\t'
            + (c.isSecure() ? "TRUE" : "FALSE") + '\t'
            + QByteArray::number(c.expirationDate().toSecsSinceEpoch()) + '\t' + c.name() + '\t'
            + c.value() + '\n';
    }
    return text;
}

void CookieJar::load()
{
    QString error;
    QByteArray text;
    SafeFile::Refusal refusal = SafeFile::Refusal::None;
    if (!SafeFile::readAll(m_path, kMaxFileBytes, &text, &error, &refusal)) {
        if (refusal == SafeFile::Refusal::Missing)
            return; // no cookies kept yet
        // Never overwrite what could not be read: it may be the user's own.
        m_writable = false;
        m_refused = error + QStringLiteral("; cookies are kept for this run only");
        m_warnings.append(m_refused);
        return;
    }
    QStringList lineWarnings;
    QList<QNetworkCookie> read = parse(text, &lineWarnings);
    for (const QString &w : lineWarnings)
        m_warnings.append(QFileInfo(m_path).fileName() + QLatin1Char(' ') + w);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    read.removeIf([&](const QNetworkCookie &c) { return isExpired(c, now); });
    // The file lists the cookies oldest use first.
    for (const QNetworkCookie &c : read)
        markUsed(c);
    setAllCookies(read);

    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith(kUserPrefix))
            continue;
        const QList<QByteArray> f
            = line.mid(qsizetype(sizeof(kUserPrefix) - 1)).trimmed().split('\t');
        if (f.size() == 2 && validDomain(f[0]) && validUser(QString::fromLatin1(f[1])))
            m_users.insert(QString::fromLatin1(f[0]).toLower(), QString::fromLatin1(f[1]));
    }
    m_written = text;
}

void CookieJar::sync()
{
    if (!m_writable)
        return;
    QByteArray disk;
    SafeFile::Refusal refusal = SafeFile::Refusal::None;
    if (!SafeFile::readAll(m_path, kMaxFileBytes, &disk, nullptr, &refusal)
        && refusal != SafeFile::Refusal::Missing)
        return; // the write that follows says why
    if (disk == m_written)
        return;

    // Another program wrote the file since this jar last read or wrote it:
    // its cookies count, except where this jar changed one since.
    const auto key = keyOf;
    QHash<QByteArray, QNetworkCookie> known; // the file as this jar last saw it
    for (const QNetworkCookie &c : parse(m_written, nullptr))
        known.insert(key(c), c);
    QMap<QByteArray, QNetworkCookie> result;
    for (const QNetworkCookie &c : parse(disk, nullptr)) {
        result.insert(key(c), c);
        if (!m_lastUse.contains(key(c)))
            markUsed(c); // new from the other program: as it left them
        if (!c.isSessionCookie() && !isServiceHost(c.domain(), m_home) && !known.contains(key(c)))
            m_unsent.insert(key(c));
    }
    for (const QNetworkCookie &c : allCookies()) {
        const QByteArray k = key(c);
        const auto seen = known.constFind(k);
        if (c.isSessionCookie() || seen == known.cend() || !sameOnFile(*seen, c))
            result.insert(k, c); // new or changed here
        known.remove(k);
    }
    for (auto it = known.cbegin(); it != known.cend(); ++it)
        result.remove(it.key()); // removed here
    setAllCookies(result.values());

    for (const QByteArray &line : disk.split('\n')) {
        if (!line.startsWith(kUserPrefix))
            continue;
        const QList<QByteArray> f
            = line.mid(qsizetype(sizeof(kUserPrefix) - 1)).trimmed().split('\t');
        const QString domain = QString::fromLatin1(f.value(0)).toLower();
        if (f.size() == 2 && validDomain(f[0]) && validUser(QString::fromLatin1(f[1]))
            && !m_users.contains(domain))
            m_users.insert(domain, QString::fromLatin1(f[1]));
    }
    m_written = disk;
}

void CookieJar::dropExpired()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> all = allCookies();
    if (all.removeIf([&](const QNetworkCookie &c) { return isExpired(c, now); }) > 0)
        setAllCookies(all);
}

QByteArray CookieJar::fileText()
{
    dropExpired();
    enforceBounds();
    QList<QNetworkCookie> all = allCookies();
    std::stable_sort(all.begin(), all.end(),
                     [this](const QNetworkCookie &a, const QNetworkCookie &b) {
                         return m_lastUse.value(keyOf(a)) < m_lastUse.value(keyOf(b));
                     });
    QByteArray text = format(all);
    // A user name is kept only while a lasting cookie of its domain is.
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it) {
        const bool kept = std::any_of(all.cbegin(), all.cend(), [&](const QNetworkCookie &c) {
            return !c.isSessionCookie() && c.domain().toLower() == it.key();
        });
        if (kept)
            text += kUserPrefix + it.key().toLatin1() + '\t' + it.value().toLatin1() + '\n';
    }
    return text;
}

void CookieJar::writeFailed(const QString &why)
{
    const QString said = why + QStringLiteral("; cookies are kept for this run only");
    // Said once, however many changes fail alike.
    if (said != m_writeError)
        m_warnings.append(said);
    m_writeError = said;
}

void CookieJar::save()
{
    if (m_batch > 0)
        return;
    if (!m_writable) {
        enforceBounds();
        m_writeError = m_refused;
        return;
    }
    QByteArray text = fileText();
    if (text == m_written) {
        m_writeError.clear();
        return;
    }
    struct stat st = {};
    // Nothing worth a file: do not create one.
    if (m_written.isEmpty() && text == QByteArray(kHeader)
        && ::lstat(QFile::encodeName(m_path).constData(), &st) != 0) {
        m_writeError.clear();
        return;
    }

    QString why;
    if (!SafeFile::makePrivateFolder(QFileInfo(m_path).absolutePath(), &why))
        return writeFailed(why);
    // Read, merge and write as one step: another program's write waits.
    FileLock lock;
    if (!lock.lock(m_path + QStringLiteral(".lock"), kLockWaitMs, &why))
        return writeFailed(QStringLiteral("cannot write the cookies to %1: %2").arg(m_path, why));
    sync();
    text = fileText();
    if (text != m_written
        && !SafeFile::writeAll(m_path, text, 0600, SafeFile::Durability::Synced, &why))
        return writeFailed(why);
    m_written = text;
    m_writeError.clear();
}

} // namespace tobrin
