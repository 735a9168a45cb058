#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSet>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;

namespace tobrin {

// The embedded browser's cookies, kept between runs and shared by both
// programs as a desktop browser keeps them: one file in the Netscape
// cookies.txt format that curl, wget and the browsers' export add-ons read
// and write. Cookies with an expiry are written to the file whenever the jar
// changes (whole, to a temporary file that is then renamed over the old one);
// session cookies live only in memory, for as long as the program runs.
// Expired cookies are dropped. A malformed line is skipped with a warning.
//
// Only the journal service's own cookies are kept between runs: once the jar
// knows the service (setService), a cookie that another site sets during a
// run lives in memory only (the imports take the service's cookies alone),
// and a lasting cookie of another site that the file holds (an earlier
// version took in every site's cookies; another program may be running for
// another service) is never sent by this one. The jar is bounded as
// browsers bound theirs (kMaxPerDomain, kMaxCookieBytes, kMaxCookies): past a bound the cookie used
// longest ago goes first, the service's session cookies last, and the file is written in that
// order, oldest use first, so that the next program reads the same ages back. Every write reads,
// merges and replaces the file under a lock beside it (cookies.txt.lock), so two programs writing
// at once never lose each other's cookies.
class CookieJar final : public QNetworkCookieJar {
    Q_OBJECT
public:
    // path empty: defaultPath(). The file is read now.
    explicit CookieJar(const QString &path = QString(), QObject *parent = nullptr);
    ~CookieJar() override;

    // $XDG_DATA_HOME/tobrin/cookies.txt, ~/.local/share/tobrin/cookies.txt
    // when XDG_DATA_HOME is unset or not absolute.
    static QString defaultPath();

    // The program's one jar, at defaultPath(). What another program (the
    // window, the terminal tool) wrote to the file since is taken in; a
    // change of defaultPath() (tests point XDG_DATA_HOME elsewhere per case)
    // starts a new jar. Every write also takes in the other's changes first,
    // so two programs open at once never undo each other's sign-in.
    static CookieJar &shared();
    // Lets network use the shared jar without taking it over: the jar stays
    // when network is deleted.
    static void useShared(QNetworkAccessManager &network);

    QString filePath() const { return m_path; }

    // The journal service whose cookies are kept: its domain and the hosts
    // under it (serviceDomain, isServiceHost in web/servicedomain.h).
    void setService(const QUrl &service);
    QString serviceDomain() const { return m_home; }
    // False, with the reason in *error, when the last change could not be
    // written to the file (it lives for this run only).
    bool saved(QString *error) const;
    // What was wrong with the file when it was read (line number and reason,
    // never the line's text), and why a write failed, oldest first.
    QStringList warnings() const { return m_warnings; }
    // Hands the warnings over once, so a front end shows each one once.
    QStringList takeWarnings();

    // Every live cookie, session cookies included.
    QList<QNetworkCookie> cookies() const;
    // Puts each cookie in, replacing the one of the same name, domain and
    // path; expired ones only remove their match. One write of the file.
    void merge(const QList<QNetworkCookie> &cookies);
    // Removes every cookie for which drop is true; one write of the file.
    template <typename Predicate>
    int removeIf(Predicate drop)
    {
        QList<QNetworkCookie> kept;
        int removed = 0;
        for (const QNetworkCookie &c : allCookies()) {
            if (drop(c))
                ++removed;
            else
                kept.append(c);
        }
        if (removed) {
            setAllCookies(kept);
            save();
        }
        return removed;
    }

    // The user name that signed in for a cookie domain, remembered beside
    // the session's cookies (a comment line in the file, which other
    // programs ignore). Empty when none is known.
    QString signedInUser(const QString &domain) const;
    void setSignedInUser(const QString &domain, const QString &user); // empty: forget

    // The cookies.txt format itself, for imports and tests. parse() skips
    // malformed lines, naming each in *warnings as "line N: reason" (the
    // first kMaxNamedWarnings, then one line that counts the rest); a later
    // line replaces an earlier one of the same name, domain and path.
    static QList<QNetworkCookie> parse(const QByteArray &text, QStringList *warnings);
    static QByteArray format(const QList<QNetworkCookie> &cookies);

    static constexpr int kMaxPerDomain = 50;
    static constexpr int kMaxCookies = 3000;
    static constexpr qsizetype kMaxCookieBytes = 4096; // name and value
    static constexpr int kMaxNamedWarnings = 10;
    // The most one request's Cookie header carries ("a=1; b=2"): servers
    // refuse a request whose headers pass 8 KB, and the jar's bounds alone
    // allow 50 cookies of 4 KB for a domain. Past it the cookies used longest
    // ago are left out of that request (the session's last), and warnings()
    // says so once for each host.
    static constexpr qsizetype kMaxCookieHeaderBytes = 8000;
    // The bytes of the Cookie header these cookies make.
    static qsizetype cookieHeaderBytes(const QList<QNetworkCookie> &cookies);
    // The largest line and file the writer can make, and so what the reader
    // takes: a jar this program wrote is always read back.
    static constexpr qsizetype kMaxDomainBytes = 255;
    static constexpr qsizetype kMaxPathBytes = 1024;
    static constexpr qsizetype kMaxUserBytes = 64;
    static constexpr qint64 kMaxFileBytes = 24 * 1024 * 1024;

    // QNetworkCookieJar: the network stack's changes are written too.
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;
    bool insertCookie(const QNetworkCookie &cookie) override;
    bool updateCookie(const QNetworkCookie &cookie) override;
    bool deleteCookie(const QNetworkCookie &cookie) override;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;

protected:
    bool validateCookie(const QNetworkCookie &cookie, const QUrl &url) const override;

private:
    void load();
    void save();
    // Takes in what another program wrote to the file meanwhile.
    void sync();
    void dropExpired();
    // Drops what lies past the bounds, least worth keeping first.
    void enforceBounds();
    // What the file should hold now.
    QByteArray fileText();
    void markUsed(const QNetworkCookie &cookie) const;
    bool isSignInCookie(const QNetworkCookie &cookie) const;
    void writeFailed(const QString &why);

    QString m_path;
    QString m_home; // the service's cookie domain; empty: every site's cookies are kept
    mutable QStringList m_warnings;       // added to while cookies are sent too
    mutable QSet<QString> m_trimmedHosts; // told that their Cookie header was cut
    QHash<QString, QString> m_users;      // cookie domain -> signed-in user name
    QByteArray m_written;                 // what the file holds as far as we know
    bool m_writable = true;               // false when the file was refused (a link, too large)
    QString m_refused;                    // why it was refused
    QString m_writeError;                 // why the last change was not written
    int m_batch = 0;                      // > 0: inside a change that writes once at its end
    // When each cookie was last set or sent, by name, domain and path: a
    // count, not a time, so that ties cannot happen.
    mutable QHash<QByteArray, quint64> m_lastUse;
    // Lasting cookies of other sites found in the file: kept there, never
    // sent from here.
    QSet<QByteArray> m_unsent;
    mutable quint64 m_useClock = 0;
};

} // namespace tobrin
