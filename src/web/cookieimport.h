#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tobrin {

// Cookies the user brings from a desktop browser, to be merged into the jar.
struct CookieImport {
    QList<QNetworkCookie> cookies; // live ones only
    QStringList warnings;          // lines or rows skipped, and why
};

// A cookies.txt file that the user exported (Netscape format). Nothing, with
// the reason in *error, when it cannot be read.
std::optional<CookieImport> importCookiesTxt(const QString &path, QString *error);

// The cookies of a Firefox profile. profile: empty for the default one (from
// profiles.ini: the install's Default, else the profile marked Default=1),
// else a profile's name or its folder. The database is copied first (the
// browser keeps it locked while it runs), with its write-ahead log.
std::optional<CookieImport> importFirefoxCookies(const QString &profile, QString *error);

// Leaves in the import only the cookies of the journal service's domain and
// of the journal hosts under it: the user's other sites' cookies would ride
// along on every link a journal page holds. Returns how many were left out.
int keepServiceCookies(CookieImport *import, const QUrl &service);
// "kept 4 cookies for livejournal.com; 212 of other sites were not taken".
QString describeKept(int kept, int notTaken, const QUrl &service);

// "3 cookies for example.com, 1 for dreamwidth.org", by domain, most first.
QString describeImport(const QList<QNetworkCookie> &cookies);

} // namespace tobrin
