#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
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
    // malformed lines, naming each in *warnings as "line N: reason"; a later
    // line replaces an earlier one of the same name, domain and path.
    static QList<QNetworkCookie> parse(const QByteArray &text, QStringList *warnings);
    static QByteArray format(const QList<QNetworkCookie> &cookies);
    // A file's bytes read safely into *data: a regular file only (never
    // through a link), at most maxBytes. False with the reason otherwise.
    static bool readFile(const QString &path, qint64 maxBytes, QByteArray *data, QString *error);

    static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;

    // QNetworkCookieJar: the network stack's changes are written too.
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;
    bool insertCookie(const QNetworkCookie &cookie) override;
    bool updateCookie(const QNetworkCookie &cookie) override;
    bool deleteCookie(const QNetworkCookie &cookie) override;

private:
    void load();
    void save();
    // Takes in what another program wrote to the file meanwhile.
    void sync();
    void dropExpired();

    QString m_path;
    QStringList m_warnings;
    QHash<QString, QString> m_users; // cookie domain -> signed-in user name
    QByteArray m_written;            // what the file holds as far as we know
    bool m_writable = true;          // false when the file was refused (a link, too large)
    int m_batch = 0;                 // > 0: inside a change that writes once at its end
};

} // namespace tobrin
