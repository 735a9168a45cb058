#include "web/cookieimport.h"

#include "platform/safefile.h"
#include "web/cookiejar.h"
#include "web/servicedomain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <numeric>

namespace tobrin {

namespace {

constexpr qint64 kMaxDatabaseBytes = 512LL * 1024 * 1024;
// Newer Firefox versions keep the expiry in milliseconds: no date in seconds
// comes near this.
constexpr qint64 kMillisecondsFrom = 100000000000LL;

QList<QNetworkCookie> liveOnly(QList<QNetworkCookie> cookies)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    cookies.removeIf(
        [&](const QNetworkCookie &c) { return !c.isSessionCookie() && c.expirationDate() <= now; });
    return cookies;
}

struct IniSection {
    QString name;
    QMap<QString, QString> values;
};

QList<IniSection> readIni(const QByteArray &text)
{
    QList<IniSection> sections;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            sections.append({QString::fromUtf8(line.mid(1, line.size() - 2)), {}});
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && !sections.isEmpty())
            sections.last().values.insert(QString::fromUtf8(line.left(eq)).trimmed(),
                                          QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    return sections;
}

QStringList firefoxRoots()
{
    const QString home = QDir::homePath();
    return {home + QStringLiteral("/.mozilla/firefox"),
            home + QStringLiteral("/snap/firefox/common/.mozilla/firefox"),
            home + QStringLiteral("/.var/app/org.mozilla.firefox/.mozilla/firefox")};
}

QString profileFolder(const QString &root, const QString &path, bool relative)
{
    return relative || QDir::isRelativePath(path) ? QDir(root).filePath(path) : path;
}

// The profile's folder, or empty with the reason in *error.
QString findProfile(const QString &wanted, QString *error)
{
    if (wanted.contains(QLatin1Char('/'))) {
        if (QFileInfo(wanted).isDir())
            return wanted;
        *error = QStringLiteral("no Firefox profile folder %1").arg(wanted);
        return {};
    }
    for (const QString &root : firefoxRoots()) {
        QByteArray text;
        if (!SafeFile::readAll(root + QStringLiteral("/profiles.ini"), 1024 * 1024, &text, nullptr))
            continue;
        const QList<IniSection> sections = readIni(text);
        if (wanted.isEmpty()) {
            // The install's own default, which is what Firefox opens, comes first.
            for (const IniSection &s : sections) {
                if (s.name.startsWith(QLatin1String("Install")) && s.values.contains("Default"))
                    return profileFolder(root, s.values.value("Default"), true);
            }
            for (const IniSection &s : sections) {
                if (s.name.startsWith(QLatin1String("Profile"))
                    && s.values.value("Default") == QLatin1String("1"))
                    return profileFolder(root, s.values.value("Path"),
                                         s.values.value("IsRelative") != QLatin1String("0"));
            }
            continue;
        }
        for (const IniSection &s : sections) {
            if (!s.name.startsWith(QLatin1String("Profile")))
                continue;
            const QString path = s.values.value("Path");
            if (s.values.value("Name") == wanted || QFileInfo(path).fileName() == wanted)
                return profileFolder(root, path,
                                     s.values.value("IsRelative") != QLatin1String("0"));
        }
    }
    *error = wanted.isEmpty() ? QStringLiteral("no default Firefox profile found (no "
                                               "profiles.ini under ~/.mozilla/firefox)")
                              : QStringLiteral("no Firefox profile named %1").arg(wanted);
    return {};
}

bool copyRegular(const QString &from, const QString &to, QString *error)
{
    QByteArray data;
    if (!SafeFile::readAll(from, kMaxDatabaseBytes, &data, error))
        return false;
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(data) != data.size()) {
        *error = QStringLiteral("cannot copy %1: %2").arg(from, out.errorString());
        return false;
    }
    return true;
}

} // namespace

std::optional<CookieImport> importCookiesTxt(const QString &path, QString *error)
{
    QByteArray text;
    if (!SafeFile::readAll(path, CookieJar::kMaxFileBytes, &text, error))
        return std::nullopt;
    CookieImport result;
    QStringList warnings;
    result.cookies = liveOnly(CookieJar::parse(text, &warnings));
    for (const QString &w : warnings)
        result.warnings.append(QFileInfo(path).fileName() + QLatin1Char(' ') + w);
    return result;
}

std::optional<CookieImport> importFirefoxCookies(const QString &profile, QString *error)
{
    QString why;
    const auto failed = [&](const QString &reason) {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const QString folder = findProfile(profile, &why);
    if (folder.isEmpty())
        return failed(why);
    const QString source = QDir(folder).filePath(QStringLiteral("cookies.sqlite"));

    QTemporaryDir scratch;
    if (!scratch.isValid())
        return failed(QStringLiteral("no temporary folder for a copy of %1").arg(source));
    const QString copy = scratch.filePath(QStringLiteral("cookies.sqlite"));
    if (!copyRegular(source, copy, &why))
        return failed(why);
    // The log holds what the running browser wrote last; SQLite reads it in.
    if (QFileInfo::exists(source + QStringLiteral("-wal"))
        && !copyRegular(source + QStringLiteral("-wal"), copy + QStringLiteral("-wal"), &why))
        return failed(why);

    CookieImport result;
    const QString connection = QStringLiteral("tobrin-firefox-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        if (db.isValid())
            db.setDatabaseName(copy);
        QSqlQuery q;
        if (!db.isValid()) {
            why = QStringLiteral("Qt's SQLite driver is missing (Debian package "
                                 "libqt6sql6-sqlite)");
        } else if (!db.open()) {
            why = QStringLiteral("%1 cannot be opened: %2").arg(source, db.lastError().text());
        } else if (q = QSqlQuery(db);
                   !q.exec(QStringLiteral("SELECT host, path, isSecure, expiry, name, value, "
                                          "isHttpOnly FROM moz_cookies"))) {
            why = QStringLiteral("%1 is not a Firefox cookie database: %2")
                      .arg(source, q.lastError().text());
        } else {
            // Rows go through the cookies.txt reader, which checks every
            // field as it checks a file's lines.
            QByteArray text;
            while (q.next()) {
                qint64 expiry = q.value(3).toLongLong();
                if (expiry >= kMillisecondsFrom)
                    expiry /= 1000;
                const QByteArray host = q.value(0).toString().toUtf8();
                const QList<QByteArray> fields{host,
                                               host.startsWith('.') ? "TRUE" : "FALSE",
                                               q.value(1).toString().toUtf8(),
                                               q.value(2).toInt() ? "TRUE" : "FALSE",
                                               QByteArray::number(std::max<qint64>(expiry, 0)),
                                               q.value(4).toString().toUtf8(),
                                               q.value(5).toString().toUtf8()};
                // A field that would break its line makes the row
                // one the reader skips, with its number.
                const bool breaks
                    = std::any_of(fields.cbegin(), fields.cend(), [](const QByteArray &f) {
                          return f.contains('\t') || f.contains('\n') || f.contains('\r');
                      });
                if (!breaks)
                    text += (q.value(6).toInt() ? "#HttpOnly_" : "") + fields.join('\t');
                else
                    text += "unusable";
                text += '\n';
            }
            QStringList warnings;
            result.cookies = liveOnly(CookieJar::parse(text, &warnings));
            // The reader counts lines; the database has rows.
            for (QString w : warnings)
                result.warnings.append(QStringLiteral("cookies.sqlite ")
                                       + w.replace(QLatin1String("lines"), QLatin1String("rows"))
                                             .replace(QLatin1String("line"), QLatin1String("row")));
        }
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!why.isEmpty())
        return failed(why);
    return result;
}

int keepServiceCookies(CookieImport *import, const QUrl &service)
{
    const QString home = serviceDomain(service);
    return int(import->cookies.removeIf(
        [&](const QNetworkCookie &c) { return !isServiceHost(c.domain(), home); }));
}

QString describeKept(int kept, int notTaken, const QUrl &service)
{
    return QStringLiteral("kept %1 %2 for %3; %4 of other sites %5 not taken")
        .arg(kept)
        .arg(kept == 1 ? QStringLiteral("cookie") : QStringLiteral("cookies"))
        .arg(serviceDomain(service))
        .arg(notTaken)
        .arg(notTaken == 1 ? QStringLiteral("was") : QStringLiteral("were"));
}

QString describeImport(const QList<QNetworkCookie> &cookies)
{
    QMap<QString, int> byDomain;
    for (const QNetworkCookie &c : cookies) {
        const QString d = c.domain().startsWith(QLatin1Char('.')) ? c.domain().mid(1) : c.domain();
        ++byDomain[d];
    }
    QList<QPair<QString, int>> rows;
    for (auto it = byDomain.cbegin(); it != byDomain.cend(); ++it)
        rows.append({it.key(), it.value()});
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList parts;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i == 8) {
            parts.append(
                QStringLiteral("%1 for %2 other domains")
                    .arg(std::accumulate(rows.cbegin() + 8, rows.cend(), 0,
                                         [](int n, const auto &r) { return n + r.second; }))
                    .arg(rows.size() - 8));
            break;
        }
        parts.append(QStringLiteral("%1 for %2").arg(rows[i].second).arg(rows[i].first));
    }
    const int total = int(cookies.size());
    return QStringLiteral("%1 %2%3%4")
        .arg(total)
        .arg(total == 1 ? QStringLiteral("cookie") : QStringLiteral("cookies"))
        .arg(parts.isEmpty() ? QString() : QStringLiteral(": "))
        .arg(parts.join(QStringLiteral(", ")));
}

} // namespace tobrin
