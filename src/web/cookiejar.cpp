#include "web/cookiejar.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QNetworkAccessManager>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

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
    if (d.isEmpty() || d.size() > 255 || d == ".")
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
    if (!p.startsWith('/') || p.size() > 1024)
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

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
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
    if (!jar || jar->filePath() != defaultPath())
        jar = std::make_unique<CookieJar>();
    else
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
    ++m_batch;
    const bool added = QNetworkCookieJar::setCookiesFromUrl(cookieList, url);
    --m_batch;
    save();
    return added;
}

bool CookieJar::insertCookie(const QNetworkCookie &cookie)
{
    ++m_batch;
    const bool inserted = QNetworkCookieJar::insertCookie(cookie);
    --m_batch;
    save();
    return inserted;
}

bool CookieJar::updateCookie(const QNetworkCookie &cookie)
{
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

QList<QNetworkCookie> CookieJar::parse(const QByteArray &text, QStringList *warnings)
{
    QList<QNetworkCookie> out;
    QHash<QByteArray, qsizetype> at; // name, domain, path -> index in out
    const QList<QByteArray> lines = text.split('\n');
    const auto warn = [&](int lineNo, const QString &why) {
        if (warnings)
            warnings->append(QStringLiteral("line %1: %2").arg(lineNo).arg(why));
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

bool CookieJar::readFile(const QString &path, qint64 maxBytes, QByteArray *data, QString *error)
{
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return failed(QStringLiteral("%1 does not exist").arg(path));
        if (errno == ELOOP)
            return failed(QStringLiteral("%1 is a link, not read").arg(path));
        return failed(QStringLiteral("%1 cannot be read: %2").arg(path, errnoText()));
    }
    struct stat st { };
    QString why;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = QStringLiteral("%1 is not a regular file, not read").arg(path);
    } else if (st.st_size > maxBytes) {
        why = QStringLiteral("%1 is larger than %2 bytes, not read").arg(path).arg(maxBytes);
    } else {
        data->resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < data->size()) {
            const ssize_t n = ::read(fd, data->data() + got, size_t(data->size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        data->truncate(got);
    }
    ::close(fd);
    return why.isEmpty() || failed(why);
}

void CookieJar::load()
{
    const QFileInfo file(m_path);
    if (!file.exists() && !file.isSymLink())
        return; // no cookies kept yet
    QString error;
    QByteArray text;
    if (!readFile(m_path, kMaxFileBytes, &text, &error)) {
        // Never overwrite what could not be read: it may be the user's own.
        m_writable = false;
        m_warnings.append(error + QStringLiteral("; cookies are kept for this run only"));
        return;
    }
    QStringList lineWarnings;
    QList<QNetworkCookie> read = parse(text, &lineWarnings);
    for (const QString &w : lineWarnings)
        m_warnings.append(QFileInfo(m_path).fileName() + QLatin1Char(' ') + w);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    read.removeIf([&](const QNetworkCookie &c) { return isExpired(c, now); });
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
    const QFileInfo file(m_path);
    QByteArray disk;
    if ((file.exists() || file.isSymLink()) && !readFile(m_path, kMaxFileBytes, &disk, nullptr))
        return; // the write that follows says why
    if (disk == m_written)
        return;

    // Another program wrote the file since this jar last read or wrote it:
    // its cookies count, except where this jar changed one since.
    const auto key = [](const QNetworkCookie &c) {
        return c.name() + '\t' + c.domain().toLatin1().toLower() + '\t' + c.path().toLatin1();
    };
    QHash<QByteArray, QNetworkCookie> known; // the file as this jar last saw it
    for (const QNetworkCookie &c : parse(m_written, nullptr))
        known.insert(key(c), c);
    QMap<QByteArray, QNetworkCookie> result;
    for (const QNetworkCookie &c : parse(disk, nullptr))
        result.insert(key(c), c);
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

void CookieJar::save()
{
    if (m_batch > 0 || !m_writable)
        return;
    sync();
    dropExpired();
    const QList<QNetworkCookie> all = allCookies();
    QByteArray text = format(all);
    // A user name is kept only while a lasting cookie of its domain is.
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it) {
        const bool kept = std::any_of(all.cbegin(), all.cend(), [&](const QNetworkCookie &c) {
            return !c.isSessionCookie() && c.domain().toLower() == it.key();
        });
        if (kept)
            text += kUserPrefix + it.key().toLatin1() + '\t' + it.value().toLatin1() + '\n';
    }
    if (text == m_written)
        return;
    // Nothing worth a file: do not create one.
    if (m_written.isEmpty() && text == QByteArray(kHeader) && !QFileInfo::exists(m_path))
        return;

    const QString dir = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(dir)) {
        m_warnings.append(QStringLiteral("cannot make the folder %1").arg(dir));
        return;
    }
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    QByteArray tmp = QFile::encodeName(m_path) + ".XXXXXX";
    // mkstemp makes the file anew (never through a link), readable by the
    // user alone.
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        m_warnings.append(
            QStringLiteral("cannot write the cookies to %1: %2").arg(dir, errnoText()));
        return;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    qsizetype done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += n;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // rename() replaces whatever stands at the path, a link included, and
    // never writes through it.
    ok = ok && ::rename(tmp.constData(), QFile::encodeName(m_path).constData()) == 0;
    if (!ok) {
        m_warnings.append(
            QStringLiteral("cannot write the cookies to %1: %2").arg(m_path, errnoText()));
        ::unlink(tmp.constData());
        return;
    }
    m_written = text;
}

} // namespace tobrin
