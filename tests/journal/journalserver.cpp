#include "journal/journalserver.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tobrin::fixture {

namespace {

constexpr char kBasePlaceholder[] = "{{base}}";
// The same server under another host name, as a journal's own host (the
// services give each journal one, such as "user.dreamwidth.org").
constexpr char kJournalBasePlaceholder[] = "{{journal-base}}";
// A host off the service (see otherHostBaseFor).
constexpr char kOtherHostPlaceholder[] = "{{other-host}}";
// The form token of Dreamwidth's notice forms (lj_form_auth).
constexpr char kFormAuthPlaceholder[] = "{{form-auth}}";
// Marks a response whose route names no Content-Type, so that the library's
// default "text/plain" can be taken off again after routing.
constexpr char kUntypedMarker[] = "X-Fixture-Untyped";

// A steady clock, so that differences between request times hold even when the system clock is set
// meanwhile.
qint64 monotonicMsecs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString pathOf(const QString &target)
{
    const qsizetype q = target.indexOf(QLatin1Char('?'));
    return q < 0 ? target : target.left(q);
}

// True when a logged request target counts for `path` (see the header).
bool targetMatches(const QString &target, const QString &path)
{
    // A path with a query has to match the whole target: "/a?x=1" does not count a request for
    // "/a?x=2", while "/a" counts both.
    if (path.contains(QLatin1Char('?')))
        return target == path;
    return pathOf(target) == path;
}

// Refuses negative numbers, since serve() reads a negative size or cut as "not set". On failure
// *out is left as it was.
bool parseInt(const QByteArray &value, qint64 *out)
{
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    if (!ok || n < 0)
        return false;
    *out = n;
    return true;
}

// One description file: "key: value" lines, a blank line, the body verbatim.
bool parseRouteFile(const QString &fileName, QString *path, Route *route, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = fileName + QStringLiteral(": cannot be read: ") + file.errorString();
        return false;
    }
    const QByteArray all = file.readAll();

    // Without an empty line the whole file is head and the body is empty, as bodyStart then stays
    // at the end.
    qsizetype headEnd = -1;
    qsizetype bodyStart = all.size();
    // The head ends at the first empty line, LF or CRLF style.
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i] != '\n')
            continue;
        // For "path: /a\n\nhi" the line end at 8 is followed by another at 9, so the head is the
        // first 8 bytes and the body starts at 10.
        qsizetype next = i + 1;
        if (next < all.size() && all[next] == '\n') {
            headEnd = i;
            bodyStart = next + 1;
            break;
        }
        if (next + 1 < all.size() && all[next] == '\r' && all[next + 1] == '\n') {
            headEnd = i;
            bodyStart = next + 2;
            break;
        }
    }
    const QByteArray head = headEnd < 0 ? all : all.left(headEnd);
    QByteArray body = all.mid(bodyStart);

    const auto fail = [&](int line, const QString &why) {
        *error = QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(why);
        return false;
    };

    *route = Route{};
    // Both results are reset first, so that nothing of an earlier file shows through where this
    // one lacks a key.
    path->clear();
    bool statusGiven = false;
    QString bodyFile;
    const QList<QByteArray> lines = head.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        // Trimming also takes off the "\r" of a CRLF file. A "#" makes a comment only at the start
        // of a line; after a value it belongs to the value.
        const QByteArray line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Split at the first colon, so that a value can hold colons itself, as a redirect to a
        // full address does.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return fail(n + 1, QStringLiteral("expected \"key: value\""));
        const QByteArray key = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        qint64 number = 0;
        if (key == "path") {
            if (!value.startsWith('/'))
                return fail(n + 1, QStringLiteral("path must start with \"/\""));
            *path = QString::fromUtf8(value);
        } else if (key == "status") {
            if (!parseInt(value, &number) || number < 100 || number > 999)
                return fail(n + 1, QStringLiteral("status must be a number 100..999"));
            route->status = int(number);
            statusGiven = true;
        } else if (key == "header") {
            const qsizetype c = value.indexOf(':');
            if (c <= 0)
                return fail(n + 1, QStringLiteral("header must be \"Name: value\""));
            route->headers.append({value.left(c).trimmed(), value.mid(c + 1).trimmed()});
        } else if (key == "delay-ms") {
            if (!parseInt(value, &number))
                return fail(n + 1, QStringLiteral("delay-ms must be a whole number"));
            route->delayMs = int(number);
        } else if (key == "trickle-ms") {
            if (!parseInt(value, &number))
                return fail(n + 1, QStringLiteral("trickle-ms must be a whole number"));
            route->trickleIntervalMs = int(number);
        } else if (key == "redirect") {
            route->redirectTo = value;
        } else if (key == "cut-after") {
            if (!parseInt(value, &number))
                return fail(n + 1, QStringLiteral("cut-after must be a whole number"));
            route->cutAfterBytes = number;
        } else if (key == "body-size") {
            if (!parseInt(value, &number))
                return fail(n + 1, QStringLiteral("body-size must be a whole number"));
            // Gives the length to send; serve() repeats or shortens the body to fit it.
            route->bodySize = number;
        } else if (key == "first-statuses") {
            // The list is used up from the front, one status for each request, before the route's
            // own status applies.
            for (const QByteArray &item : value.split(',')) {
                if (!parseInt(item.trimmed(), &number) || number < 100 || number > 999)
                    return fail(n + 1, QStringLiteral("first-statuses must be numbers 100..999"));
                route->firstStatuses.append(int(number));
            }
        } else if (key == "body-file") {
            bodyFile = QString::fromUtf8(value);
        } else if (key == "adult-confirmed") {
            // Runs of blanks become single ones, because adultConfirmed() splits at each blank and
            // compares the joined rest with the confirmations kept.
            const QList<QByteArray> words = value.simplified().split(' ');
            const bool cookie = words.size() == 2 && words[0] == "cookie";
            const bool server = words.size() == 4 && words[0] == "server"
                && (words[1] == "concepts" || words[1] == "explicit");
            if (!cookie && !server)
                return fail(n + 1,
                            QStringLiteral("adult-confirmed must be \"cookie NAME\" or "
                                           "\"server KIND JOURNALID ENTRYID\""));
            route->adultConfirmed = value.simplified();
        } else if (key == "session-step") {
            if (value != "yes")
                return fail(n + 1, QStringLiteral("session-step must be \"yes\""));
            route->sessionStep = true;
        } else if (key == "signed-in") {
            if (value != "only")
                return fail(n + 1, QStringLiteral("signed-in must be \"only\""));
            route->signedIn = true;
        } else {
            return fail(n + 1, QStringLiteral("unknown key \"%1\"").arg(QString::fromUtf8(key)));
        }
    }
    if (path->isEmpty())
        return fail(1, QStringLiteral("no \"path:\" line"));
    // Done after the loop, since a status line may stand before or after the redirect; one that is
    // given wins over 302.
    if (!route->redirectTo.isEmpty() && !statusGiven)
        route->status = 302;
    if (!bodyFile.isEmpty()) {
        if (!body.isEmpty())
            return fail(1, QStringLiteral("both body-file and an inline body"));
        // The name is relative to the folder of the description, not to the working directory.
        QFile bf(QFileInfo(fileName).dir().filePath(bodyFile));
        if (!bf.open(QIODevice::ReadOnly))
            return fail(1, QStringLiteral("body-file %1: %2").arg(bodyFile, bf.errorString()));
        body = bf.readAll();
    }
    route->body = body;
    return true;
}

} // namespace

struct JournalServer::Impl {
    httplib::Server server;
    std::thread thread;
    // Written by start() before the accepting thread exists, and read by the answering threads
    // without the mutex; 0 until a port is bound.
    int port = 0;

    mutable std::mutex mutex; // guards everything below but the stop flag
    // The keys are paths, with or without a query. The same path can stand in all three maps, and
    // serve() decides which one answers.
    std::map<QString, Route> routes;
    std::map<QString, Route> signedInRoutes;
    std::map<QString, Route> adultRoutes; // answered once the page's notice is confirmed
    QByteArray formAuth;                  // the token of Dreamwidth's notice forms
    QStringList confirmations;            // kept by the server: "KIND JOURNALID ENTRYID"

    // The flat protocol's side.
    bool signInEnabled = false;
    QString user;
    QByteArray password;
    QHash<QByteArray, bool> challenges; // handed out and not yet used
    QHash<QByteArray, int> sessions;    // live ljsession value -> session id
    // The journals' own cookies of a session that the per-journal step
    // handed out (value -> session id), and whether the step withholds them.
    QHash<QByteArray, int> domainSessions;
    bool withholdDomainSessions = false;
    // Ids only count up and are not given out again, so an old ljloggedin cookie cannot name a
    // later session.
    int nextSession = 1;
    QStringList expirations; // of each session made by sessiongenerate, in order
    // Once set it stays set; clearRequestLog() does not touch it.
    bool passwordSeen = false;
    // log, times, headers and bodies gain one entry each per request and are cleared together, so
    // an index found in the log is good for the other three.
    QStringList log;
    QList<qint64> times;
    QList<QList<QPair<QByteArray, QByteArray>>> headers; // per log entry
    QList<QByteArray> bodies;                            // per log entry
    QHash<QString, qint64> bytesSent;                    // by target

    // Guards the stop flag alone. The two mutexes are never held at the same time, so there is no
    // locking order to keep between them.
    std::mutex stopMutex;
    std::condition_variable stopped;
    bool stopping = false;

    // Sleeps for ms unless the server stops first; false when it stopped.
    bool pause(int ms)
    {
        std::unique_lock<std::mutex> lock(stopMutex);
        // With the predicate a spurious wake-up does not end the wait early, and a stop that came
        // before the call ends it at once.
        return !stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }
    bool isStopping()
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        return stopping;
    }

    // Ends in "/", so what is appended goes without a leading slash, as in base + "misc/...".
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }
    QString journalBaseUrl() const { return journalBaseFor(baseUrl()); }

    void serve(const httplib::Request &req, httplib::Response &res);
    // Under the mutex.
    bool hasLiveSession(const httplib::Request &req) const;
    // The id of the live session whose ljsession or ljmastersession the
    // request carries; -1 for none.
    int liveSessionOf(const httplib::Request &req) const;
    // A reader a page of the per-journal step sends round it: one whose
    // ljloggedin ("u17:s3") names no live session, or a live one for which
    // the request carries no journal cookie (ljdomsess.*).
    bool sendsRoundTheStep(const httplib::Request &req) const;
    // /misc/get_domain_session.bml; false when path is another.
    bool domainSessionAnswer(const httplib::Request &req, const QString &path, Route *route);
    // A journal's /__setdomsess; false when path is another.
    bool setDomainSessionAnswer(const httplib::Request &req, const QString &path, Route *route);
    QByteArray flatAnswer(const httplib::Request &req);
    bool adultConfirmed(const httplib::Request &req, const QByteArray &how) const;
    // The services' answers to a notice's form; false when path is none.
    bool noticeAnswer(const httplib::Request &req, const QString &path, Route *route);
    QByteArray newSession();
};

namespace {

// Lower-case hex; flatAnswer() compares a client's response with it byte for byte.
QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// "key\nvalue\n" lines, keys sorted, as the services' flat interface writes them.
QByteArray flatLines(std::map<QByteArray, QByteArray> fields)
{
    QByteArray out;
    for (const auto &[k, v] : fields)
        out += k + '\n' + v + '\n';
    return out;
}

// Gathers the cookies of all Cookie headers of the request. Of two cookies with one name the one
// read last wins, and a part with no "=" or no name is dropped.
QHash<QByteArray, QByteArray> requestCookies(const httplib::Request &req)
{
    QHash<QByteArray, QByteArray> out;
    for (const auto &[name, value] : req.headers) {
        if (QByteArray::fromStdString(name).compare("Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : QByteArray::fromStdString(value).split(';')) {
            // Only the first "=" splits, so a value that holds "=" itself stays whole.
            const qsizetype eq = part.indexOf('=');
            if (eq > 0)
                out.insert(part.left(eq).trimmed(), part.mid(eq + 1).trimmed());
        }
    }
    return out;
}

} // namespace

// Makes a session and registers it as live; the caller holds the mutex. The first value reads
// "v1:u17:s1:a", the random part, then "//", and the number after "s" is the id by which
// ljloggedin names the session.
QByteArray JournalServer::Impl::newSession()
{
    const int id = nextSession++;
    const QByteArray auth = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    const QByteArray value = "v1:u17:s" + QByteArray::number(id) + ":a" + auth + "//";
    sessions.insert(value, id);
    return value;
}

bool JournalServer::Impl::hasLiveSession(const httplib::Request &req) const
{
    return liveSessionOf(req) >= 0;
}

int JournalServer::Impl::liveSessionOf(const httplib::Request &req) const
{
    const QHash<QByteArray, QByteArray> cookies = requestCookies(req);
    for (const char *name : {"ljsession", "ljmastersession"}) {
        // The whole value has to match a live session. A cookie that is missing gives an empty
        // value, which newSession() does not store, so it finds nothing.
        if (const auto it = sessions.constFind(cookies.value(name)); it != sessions.cend())
            return it.value();
    }
    return -1;
}

// For "cookie NAME" the request itself must carry that cookie with the value "1". For "server
// concepts 5 0" the words after "server", "concepts 5 0", are looked up among the confirmations
// that noticeAnswer() has kept, whoever is asking.
bool JournalServer::Impl::adultConfirmed(const httplib::Request &req, const QByteArray &how) const
{
    const QList<QByteArray> words = how.split(' ');
    if (words.value(0) == "cookie")
        return requestCookies(req).value(words.value(1)) == "1";
    return confirmations.contains(QString::fromLatin1(words.mid(1).join(' ')));
}

// LiveJournal (htdocs/misc/adult_concepts.bml, LJ::ContentFlag's
// check_adult_cookie): a POST with adult_check sets the session cookie
// adult_KIND=1 and redirects to ret. Dreamwidth (DW::Controller::Journal::
// AdultContent): a POST with a good lj_form_auth keeps the confirmation of
// journalid and entryid (0: the whole journal) on the server and redirects
// to ret. Anything else shows the notice's form again, or the form auth's
// refusal.
bool JournalServer::Impl::noticeAnswer(const httplib::Request &req, const QString &path,
                                       Route *route)
{
    static const QStringList ljForms{QStringLiteral("/misc/adult_concepts.bml"),
                                     QStringLiteral("/misc/adult_explicit.bml")};
    static const QStringList dwForms{QStringLiteral("/journal/adult_concepts"),
                                     QStringLiteral("/journal/adult_explicit")};
    const bool lj = ljForms.contains(path);
    if (!lj && !dwForms.contains(path))
        return false;
    const auto param
        = [&](const char *name) { return QByteArray::fromStdString(req.get_param_value(name)); };
    const QByteArray kind = path.contains(QLatin1String("explicit")) ? "explicit" : "concepts";
    const QByteArray ret = param("ret");
    // The reader is sent back only to one of this server's own two hosts. Both bases end in "/"
    // after the port, so a longer port number that starts with the same digits does not match.
    const bool ours
        = ret.startsWith(baseUrl().toUtf8()) || ret.startsWith(journalBaseUrl().toUtf8());
    // The form is filled in first and remains the answer unless a check further down replaces it.
    route->headers = {{"Content-Type", "text/html; charset=utf-8"}};
    route->body = "<html><body><h1>Adult Content Notice</h1><form method=\"POST\">"
                  "<input type=\"submit\" name=\"adult_check\" value=\"Yes\" /></form>"
                  "</body></html>\n";
    // The LiveJournal form is recognised by its adult_check button; a Dreamwidth form goes on to
    // the token check instead.
    if (req.method != "POST" || !ours || (lj && !req.has_param("adult_check")))
        return true;
    if (lj) {
        route->headers.append({"Set-Cookie", "adult_" + kind + "=1; path=/"});
    } else {
        if (param("lj_form_auth") != formAuth) {
            route->status = 403;
            route->body = "<html><body><p>Invalid form auth.</p></body></html>\n";
            return true;
        }
        // toInt() makes 0 of an id that is missing or no number, so a form with journalid=5 and no
        // entryid is kept as "concepts 5 0", the whole journal. The text has the same shape that
        // adultConfirmed() looks up.
        confirmations.append(
            QString::fromLatin1(kind + ' ' + QByteArray::number(param("journalid").toInt()) + ' '
                                + QByteArray::number(param("entryid").toInt())));
    }
    // The accepted form turns into a redirect; serve() makes the Location header out of
    // redirectTo.
    route->status = 302;
    route->redirectTo = ret;
    route->body.clear();
    return true;
}

bool JournalServer::Impl::sendsRoundTheStep(const httplib::Request &req) const
{
    const QHash<QByteArray, QByteArray> cookies = requestCookies(req);
    const QByteArray loggedIn = cookies.value("ljloggedin");
    const qsizetype s = loggedIn.indexOf(":s");
    if (loggedIn.isEmpty() || s < 0)
        return false; // a stranger: nothing to step for
    // In "u17:s3" the ":s" is at 3, so the id is read from 5 on, giving 3; whatever follows a
    // further ":" is ignored.
    const int id = loggedIn.mid(s + 2).split(':').value(0).toInt();
    // A reader whose session has ended is sent round as well. domainSessionAnswer() then clears
    // ljloggedin when no live session comes with the request, and the next visit is a stranger's.
    if (std::none_of(sessions.cbegin(), sessions.cend(), [id](int live) { return live == id; }))
        return true;
    // A cookie of the right session is enough, whichever journal its name is for. A value the step
    // did not hand out gives -1, which is no live id.
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it) {
        if (it.key().startsWith("ljdomsess.") && domainSessions.value(it.value(), -1) == id)
            return false;
    }
    return true;
}

// As LJ::Session::helper_url answers. For a reader whose session has ended
// the master cookies are cleared (clear_master_cookie, expired at 5 s after
// 1970) on the way back to the page asked for; a live session is sent on
// to the journal's host, whose __setdomsess sets the journal's own cookie
// (domain_cookie, domsess_cookie_string) and sends it back to the page.
bool JournalServer::Impl::domainSessionAnswer(const httplib::Request &req, const QString &path,
                                              Route *route)
{
    if (path != QLatin1String("/misc/get_domain_session.bml"))
        return false;
    const QByteArray base = baseUrl().toUtf8();
    const QByteArray journalBase = journalBaseUrl().toUtf8();
    // The address comes from the redirect serve() makes for a session-step route. One that is not
    // on this server's two hosts is replaced by the server's root.
    QByteArray back = QByteArray::fromStdString(req.get_param_value("return"));
    if (!back.startsWith(base) && !back.startsWith(journalBase))
        back = base;
    route->status = 302;
    // The way back is the answer for an ended session; for a live one it is replaced below by the
    // journal's host.
    route->redirectTo = back;
    const int live = liveSessionOf(req);
    if (live < 0) {
        for (const char *name : {"ljmastersession", "ljloggedin"})
            route->headers.append({"Set-Cookie",
                                   QByteArray(name)
                                       + "=; expires=Thu, 01-Jan-1970 00:00:05 GMT; "
                                         "path=/"});
        return true;
    }
    // The first part of the path names the journal: "/~some-user/1.html" gives "some_user". At the
    // root there is none, and "journal" stands in for it.
    QString journal = QUrl::fromEncoded(back).path().section(QLatin1Char('/'), 1, 1);
    journal.remove(QLatin1Char('~')).replace(QLatin1Char('-'), QLatin1Char('_'));
    const QByteArray name = "ljdomsess." + (journal.isEmpty() ? "journal" : journal.toUtf8());
    const QByteArray value = "v1:u17:s" + QByteArray::number(live) + ":t1700000000:g"
        + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "//";
    // Each trip adds a new value and the older ones stay known; they count only while the session
    // id they map to is live.
    domainSessions.insert(value, live);
    // The cookie has no Domain attribute and so belongs to the host that sets it, which is why the
    // step goes to the host the page is on. dest and v are percent-encoded so that a "&" or "=" in
    // them does not start another parameter.
    route->redirectTo = (back.startsWith(base) ? base : journalBase)
        + "__setdomsess?dest=" + QUrl::toPercentEncoding(QString::fromUtf8(back)) + "&k=" + name
        + "&v=" + QUrl::toPercentEncoding(QString::fromUtf8(value));
    return true;
}

// As LJ::Session::setdomsess_handler answers: the journal's cookie of the
// value handed over, when it belongs to the reader's live session, and back
// to the page. Withheld, the step answers as the handler does for a value it
// does not take: back to the page without it.
bool JournalServer::Impl::setDomainSessionAnswer(const httplib::Request &req, const QString &path,
                                                 Route *route)
{
    // Matching the end only lets a journal that lives under a path have its step too, as in
    // "/~user/__setdomsess".
    if (!path.endsWith(QLatin1String("/__setdomsess")))
        return false;
    QByteArray dest = QByteArray::fromStdString(req.get_param_value("dest"));
    if (!dest.startsWith(baseUrl().toUtf8()) && !dest.startsWith(journalBaseUrl().toUtf8()))
        dest = baseUrl().toUtf8();
    // The redirect is the same whether or not the cookie is given, so a client can tell the two
    // cases apart only by the Set-Cookie header.
    route->status = 302;
    route->redirectTo = dest;
    const QByteArray name = QByteArray::fromStdString(req.get_param_value("k"));
    const QByteArray value = QByteArray::fromStdString(req.get_param_value("v"));
    // -1 for a value that domainSessionAnswer() did not hand out.
    const int of = domainSessions.value(value, -1);
    const QByteArray loggedIn = requestCookies(req).value("ljloggedin");
    // Three things must agree: the value was handed out here, its session still lives, and
    // ljloggedin names that same session. The ":s" is part of the comparison, so session 1 does
    // not match a cookie that ends in ":s11".
    if (!withholdDomainSessions && name.startsWith("ljdomsess.") && of >= 0
        && loggedIn.endsWith(":s" + QByteArray::number(of))
        && std::any_of(sessions.cbegin(), sessions.cend(), [of](int live) { return live == of; }))
        route->headers.append({"Set-Cookie", name + '=' + value + "; path=/; HttpOnly"});
    return true;
}

// Answers one request of the flat protocol; serve() calls it under the mutex. The user name is
// checked before the proof of identity, and the mode is carried out last. A refusal is told in the
// body, as success FAIL with an errmsg, and not by the HTTP status.
QByteArray JournalServer::Impl::flatAnswer(const httplib::Request &req)
{
    const auto param
        = [&](const char *name) { return QByteArray::fromStdString(req.get_param_value(name)); };
    const auto fail = [](const QByteArray &message) {
        return flatLines({{"success", "FAIL"}, {"errmsg", message}});
    };
    const QByteArray mode = param("mode");
    // Comes before the check of the user name, so a challenge is given out without one.
    if (mode == "getchallenge") {
        const QByteArray chal = "c0:1700000000:0:60:"
            + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ":sig";
        // Remembered until flatAnswer() is asked to check a response to it; the expire_time sent
        // along is not enforced here.
        challenges.insert(chal, true);
        return flatLines({{"auth_scheme", "c0"},
                          {"challenge", chal},
                          {"expire_time", "1700000060"},
                          {"server_time", "1700000000"},
                          {"success", "OK"}});
    }
    if (param("user").isEmpty())
        return fail("Client error: No username sent.");
    if (mode != "sessiongenerate" && mode != "sessionexpire")
        return fail("Client error: Unknown mode (" + mode + ")");
    if (QString::fromUtf8(param("user")).compare(user, Qt::CaseInsensitive) != 0)
        return fail("Invalid username");

    const QByteArray method = param("auth_method");
    if (method == "cookie") {
        const QHash<QByteArray, QByteArray> cookies = requestCookies(req);
        // The header and a live ljsession are both needed. Unlike in liveSessionOf(),
        // ljmastersession does not do here.
        if (!req.has_header("X-LJ-Auth") || req.get_header_value("X-LJ-Auth") != "cookie"
            || !sessions.contains(cookies.value("ljsession")))
            return fail("Invalid password");
    } else if (method == "challenge") {
        const QByteArray chal = param("auth_challenge");
        if (!challenges.contains(chal))
            return fail("Challenge expired");
        // Taken out before the response is checked, so a challenge is good for one try, even when
        // that try is wrong.
        challenges.remove(chal);
        if (param("auth_response") != md5Hex(chal + md5Hex(password)))
            return fail("Invalid password");
    } else {
        return fail("Invalid password");
    }

    if (mode == "sessiongenerate") {
        // As the services sanitize it: anything but "long" is short.
        expirations.append(param("expiration") == "long" ? QStringLiteral("long")
                                                         : QStringLiteral("short"));
        return flatLines({{"ljsession", newSession()}, {"success", "OK"}});
    }
    // The number is in the parameter's name, and its value is not looked at: "expire_id_3" has its
    // id from index 10 on, which is 3. Ids without a live session are passed over, and the answer
    // is OK all the same.
    for (const auto &[key, value] : req.params) {
        const QByteArray k = QByteArray::fromStdString(key);
        if (!k.startsWith("expire_id_"))
            continue;
        const int id = k.mid(10).toInt();
        // Only the session goes; its journal cookies stay in domainSessions, where they no longer
        // count for want of a live id.
        sessions.removeIf([id](const auto &it) { return it.value() == id; });
    }
    return flatLines({{"success", "OK"}});
}

void JournalServer::Impl::serve(const httplib::Request &req, httplib::Response &res)
{
    const QString target = QString::fromStdString(req.target);
    const QString path = pathOf(target);

    Route route;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.append(target);
        times.append(monotonicMsecs());
        QList<QPair<QByteArray, QByteArray>> h;
        for (const auto &[key, value] : req.headers)
            h.append({QByteArray::fromStdString(key), QByteArray::fromStdString(value)});
        headers.append(h);
        bodies.append(QByteArray::fromStdString(req.body));

        if (signInEnabled) {
            const QByteArray all = QByteArray::fromStdString(req.target) + '\n'
                + QByteArray::fromStdString(req.body);
            QByteArray headerText;
            for (const auto &[key, value] : req.headers)
                headerText += QByteArray::fromStdString(key + ": " + value) + '\n';
            for (const QByteArray &form :
                 {password, QUrl::toPercentEncoding(QString::fromUtf8(password))}) {
                if (all.contains(form) || headerText.contains(form))
                    passwordSeen = true;
            }
            if (path == QLatin1String("/interface/flat") && req.method == "POST") {
                route.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
                route.body = flatAnswer(req);
                found = true;
            }
        }

        if (!found && noticeAnswer(req, path, &route))
            found = true;
        if (!found && domainSessionAnswer(req, path, &route))
            found = true;
        if (!found && setDomainSessionAnswer(req, path, &route))
            found = true;
        if (!found) {
            auto it = adultRoutes.find(target);
            if (it == adultRoutes.end())
                it = adultRoutes.find(path);
            if (it != adultRoutes.end() && adultConfirmed(req, it->second.adultConfirmed)) {
                route = it->second;
                found = true;
            }
        }
        if (!found && hasLiveSession(req)) {
            auto it = signedInRoutes.find(target);
            if (it == signedInRoutes.end())
                it = signedInRoutes.find(path);
            if (it != signedInRoutes.end()) {
                route = it->second;
                found = true;
            }
        }
        if (!found) {
            auto it = routes.find(target);
            if (it == routes.end())
                it = routes.find(path);
            if (it != routes.end()) {
                route = it->second;
                found = true;
                if (!it->second.firstStatuses.isEmpty())
                    route.status = it->second.firstStatuses.takeFirst();
            }
        }
        // The step belongs to the page, whichever of its routes answers: a
        // confirmed notice's page or a friend's page is still the journal's
        // own, and sends a reader without its cookie round first.
        if (found && route.sessionStep && sendsRoundTheStep(req)) {
            // The journal's page sends a reader without its own
            // session cookie to the service for one, and is asked for
            // again on the host it was asked on (a journal's own host).
            const std::string host = req.get_header_value("Host");
            const QString back = host.empty()
                ? baseUrl().chopped(1) + target
                : QStringLiteral("http://") + QString::fromStdString(host) + target;
            Route step;
            step.status = 302;
            step.redirectTo = baseUrl().toUtf8()
                + "misc/get_domain_session.bml?return=" + QUrl::toPercentEncoding(back);
            route = step;
        }
    }
    if (!found) {
        route.status = 404;
        route.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        route.body = "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1>"
                     "<p>There is no page at "
            + path.toHtmlEscaped().toUtf8() + ".</p></body></html>\n";
    }

    const QByteArray base = baseUrl().toUtf8();
    const QByteArray journalBase = journalBaseUrl().toUtf8();
    const QByteArray otherHost = otherHostBaseFor(baseUrl()).toUtf8();
    const auto expand = [&](QByteArray text) {
        return text.replace(kBasePlaceholder, base)
            .replace(kJournalBasePlaceholder, journalBase)
            .replace(kOtherHostPlaceholder, otherHost)
            .replace(kFormAuthPlaceholder, formAuth);
    };

    // Whatever is cut short below ends the connection: a provider that fails
    // before writing leaves the client with headers and no body.
    const auto cutConnection = [&res] {
        res.set_content_provider(1, "text/plain",
                                 [](size_t, size_t, httplib::DataSink &) { return false; });
    };

    if (route.delayMs > 0 && !pause(route.delayMs)) {
        cutConnection();
        return;
    }

    res.status = route.status;
    // The content type goes in with the body below: the library adds its own
    // header there, and a second one would contradict it.
    bool typed = false;
    std::string contentType = "text/plain";
    for (const auto &[name, value] : route.headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
            if (!typed)
                contentType = expand(value).toStdString();
            typed = true;
            continue;
        }
        res.set_header(name.toStdString(), expand(value).toStdString());
    }
    if (!route.redirectTo.isEmpty())
        res.set_header("Location", expand(route.redirectTo).toStdString());
    if (!typed)
        res.set_header(kUntypedMarker, "1");

    const QByteArray body = expand(route.body);
    qint64 length = route.bodySize >= 0 ? route.bodySize : body.size();
    if (length > 0 && body.isEmpty())
        length = 0; // nothing to repeat
    if (length == 0 && route.cutAfterBytes < 0) {
        if (typed)
            res.set_header("Content-Type", contentType);
        return; // the library sends Content-Length: 0
    }

    const qint64 cutAfter = route.cutAfterBytes;
    const int trickle = route.trickleIntervalMs;
    // Always a provider, never res.body: the library would otherwise gzip
    // text bodies on its own, and the bytes on the wire would not be the
    // bytes of the description.
    res.set_content_provider(size_t(std::max<qint64>(length, 1)), contentType,
                             [this, body, length, cutAfter, trickle,
                              target](size_t offset, size_t want, httplib::DataSink &sink) {
                                 const qint64 at = qint64(offset);
                                 if ((cutAfter >= 0 && at >= cutAfter) || at >= length
                                     || isStopping())
                                     return false;
                                 qint64 end = std::min<qint64>(at + qint64(want), length);
                                 if (cutAfter >= 0)
                                     end = std::min(end, cutAfter);
                                 if (trickle > 0) {
                                     if (at > 0 && !pause(trickle))
                                         return false;
                                     end = at + 1;
                                 } else {
                                     end = std::min<qint64>(end, at + 64 * 1024);
                                 }
                                 QByteArray chunk;
                                 chunk.reserve(end - at);
                                 for (qint64 i = at; i < end;) {
                                     const qint64 from = i % body.size();
                                     const qint64 n = std::min<qint64>(body.size() - from, end - i);
                                     chunk.append(body.constData() + from, n);
                                     i += n;
                                 }
                                 if (!sink.write(chunk.constData(), size_t(chunk.size())))
                                     return false;
                                 std::lock_guard<std::mutex> lock(mutex);
                                 bytesSent[target] += chunk.size();
                                 return true;
                             });
}

JournalServer::JournalServer() : d(std::make_unique<Impl>())
{
    // Random for each server, so a test has to get the token from formAuth() or from a page that
    // carries the placeholder.
    d->formAuth = "c0:1700000000:0:86400:"
        + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ":sig";
    const auto handler
        = [this](const httplib::Request &req, httplib::Response &res) { d->serve(req, res); };
    d->server.Get(".*", handler);
    d->server.Post(".*", handler);
    // Runs when the library has put its own headers in and before they are sent, and takes the
    // marker off too, so the client does not see it.
    d->server.set_post_routing_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.has_header(kUntypedMarker)) {
            res.headers.erase(kUntypedMarker);
            res.headers.erase("Content-Type");
        }
    });
    // An idle kept-alive connection holds stop() for this long at most.
    d->server.set_keep_alive_timeout(1);
}

JournalServer::~JournalServer()
{
    // Harmless when a test has stopped the server already, as stop() joins the thread only if it
    // is still joinable.
    stop();
}

// Reads the descriptions in dir and the folders below it and stops at the first bad one. The
// routes of the files read before it stay added.
bool JournalServer::loadDirectory(const QString &dir, QString *error)
{
    QString why;
    if (!QFileInfo(dir).isDir()) {
        why = dir + QStringLiteral(": no such folder");
    } else {
        QStringList files;
        QDirIterator it(dir, {QStringLiteral("*.route")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        // The iterator's order is not defined; sorted, the same file is blamed for a duplicate on
        // each run.
        files.sort();
        QHash<QString, QString> seen;
        for (const QString &f : files) {
            QString path;
            Route route;
            if (!parseRouteFile(f, &path, &route, &why))
                break;
            // A path may be described once for each kind of reader. The order of the tests is that
            // of addRoute(), so one key here stands for one place in its maps.
            const QString key = route.signedIn    ? QStringLiteral("signed-in ") + path
                : !route.adultConfirmed.isEmpty() ? QStringLiteral("adult ") + path
                                                  : path;
            // Only duplicates within this call are refused; a route that was there before is
            // replaced.
            if (seen.contains(key)) {
                why = QStringLiteral("%1: path %2 is already described by %3")
                          .arg(f, path, seen.value(key));
                break;
            }
            seen.insert(key, f);
            addRoute(path, route);
        }
    }
    if (!why.isEmpty() && error)
        *error = why;
    return why.isEmpty();
}

void JournalServer::addRoute(const QString &path, const Route &route)
{
    // A route that is already there under the same path is replaced, with what was left of its
    // first-statuses. If a route is marked both signed-in and adult-confirmed, it goes to the
    // signed-in ones and its confirmation is not asked for.
    std::lock_guard<std::mutex> lock(d->mutex);
    (route.signedIn                        ? d->signedInRoutes
         : !route.adultConfirmed.isEmpty() ? d->adultRoutes
                                           : d->routes)[path]
        = route;
}

// Removes the descriptions for all kinds of readers. The path has to be given as it was added,
// with its query if it had one.
void JournalServer::removeRoute(const QString &path)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->routes.erase(path);
    d->signedInRoutes.erase(path);
    d->adultRoutes.erase(path);
}

// Before this call the flat protocol is not answered and requests are not searched for the
// password. Sessions from issueSession() work without it.
void JournalServer::enableSignIn(const QString &user, const QByteArray &password)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->signInEnabled = true;
    d->user = user;
    d->password = password;
}

// Makes a live session without the flat protocol: it counts in liveSessions() but leaves no entry
// in sessionLengths().
QByteArray JournalServer::issueSession()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->newSession();
}

// The journals' cookies handed out earlier stay on record, but without a live session they count
// for nothing. Later sessions go on with new ids.
void JournalServer::expireSessions()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->sessions.clear();
}

// Cannot be turned off again. The step keeps sending readers back to their page, but without the
// journal's cookie.
void JournalServer::withholdDomainSessions()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->withholdDomainSessions = true;
}

int JournalServer::liveSessions() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return int(d->sessions.size());
}

QStringList JournalServer::sessionLengths() const
{
    // Sessions that have ended since keep their entry, as this tells what was asked for and not
    // what is live.
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->expirations;
}

QByteArray JournalServer::formAuth() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->formAuth;
}

QStringList JournalServer::adultConfirmations() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->confirmations;
}

// Searches from the newest request back. The result is empty when no request matches, and also
// when the last one had no body.
QByteArray JournalServer::lastRequestBody(const QString &path) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    for (qsizetype i = d->log.size() - 1; i >= 0; --i) {
        if (targetMatches(d->log[i], path))
            return d->bodies[i];
    }
    return {};
}

bool JournalServer::sawPassword() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->passwordSeen;
}

// Returns when the server is ready for requests. False when it is running already, when it was
// stopped before, or when no port could be had.
bool JournalServer::start()
{
    if (d->thread.joinable() || d->isStopping())
        return false;
    d->port = d->server.bind_to_any_port("127.0.0.1");
    if (d->port <= 0) {
        // Puts a failed bind back to 0, as port() would otherwise turn a negative result into a
        // large number.
        d->port = 0;
        return false;
    }
    // The socket already listens: connections wait in its backlog until the
    // thread accepts them, so there is no start-up race for the caller.
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // The library's stop() does nothing until its accept loop runs; a stop
    // right after start would then leave the thread in accept() for good.
    while (!d->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// The flag is set and the waiting answers are woken before the library stops; the other way round,
// joining the thread would last until their delays have run out.
void JournalServer::stop()
{
    {
        // Set under the mutex, so that a pause() between its check of the flag and its wait cannot
        // miss the wake-up.
        std::lock_guard<std::mutex> lock(d->stopMutex);
        d->stopping = true;
    }
    d->stopped.notify_all();
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
}

quint16 JournalServer::port() const
{
    return quint16(d->port);
}

QString journalBaseFor(const QString &baseUrl)
{
    QUrl url(baseUrl);
    url.setHost(QStringLiteral("localhost"));
    return url.toString();
}

QString otherHostBaseFor(const QString &baseUrl)
{
    QUrl url(baseUrl);
    url.setHost(QStringLiteral("127.0.0.2"));
    return url.toString();
}

QString JournalServer::baseUrl() const
{
    return d->baseUrl();
}

QString JournalServer::journalBaseUrl() const
{
    return d->journalBaseUrl();
}

QStringList JournalServer::requestLog() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->log;
}

int JournalServer::requestCount(const QString &path) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return int(std::count_if(d->log.cbegin(), d->log.cend(),
                             [&](const QString &t) { return targetMatches(t, path); }));
}

// Empty when no request matches. The headers are in the order of the library's map, which need not
// be the order in which they were sent.
QList<QPair<QByteArray, QByteArray>> JournalServer::lastRequestHeaders(const QString &path) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    for (qsizetype i = d->log.size() - 1; i >= 0; --i) {
        if (targetMatches(d->log[i], path))
            return d->headers[i];
    }
    return {};
}

// The lists are cleared together because they share their indexes. Sessions, confirmations and the
// mark for a seen password stay. An answer still being sent adds its further bytes to the new
// count.
void JournalServer::clearRequestLog()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->log.clear();
    d->times.clear();
    d->headers.clear();
    d->bodies.clear();
    d->bytesSent.clear();
}

QList<qint64> JournalServer::requestTimes() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->times;
}

// Adds up the targets that match, so "/a" covers both "/a?x=1" and "/a?x=2". An answer still under
// way counts as far as it has been written.
qint64 JournalServer::bodyBytesSent(const QString &path) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    qint64 total = 0;
    for (auto it = d->bytesSent.cbegin(); it != d->bytesSent.cend(); ++it) {
        if (targetMatches(it.key(), path))
            total += it.value();
    }
    return total;
}

QString fixtureDir()
{
    return QStringLiteral(TOBRIN_FIXTURE_DIR);
}

// An estimate of how far the bytes written can run ahead of a client that does not read: the
// largest send buffer and the largest receive buffer, with 16 MiB on top. Limits of 4 MiB and 6
// MiB give 26 MiB.
qint64 loopbackInFlightBytes()
{
    // The third of "min default max"; where the file cannot be read, a bound
    // above any distribution's default.
    const auto largest = [](const char *path) {
        QFile file(QString::fromLatin1(path));
        const QList<QByteArray> fields = file.open(QIODevice::ReadOnly)
            ? file.readAll().simplified().split(' ')
            : QList<QByteArray>();
        bool ok = false;
        // ok turns true only when there are exactly three fields and the last is a number. A
        // missing file, another shape or a zero each lead to 64 MiB, so with neither file readable
        // the sum is 144 MiB.
        const qint64 bytes = fields.size() == 3 ? fields[2].toLongLong(&ok) : 0;
        return ok && bytes > 0 ? bytes : qint64(64) * 1024 * 1024;
    };
    return largest("/proc/sys/net/ipv4/tcp_wmem") + largest("/proc/sys/net/ipv4/tcp_rmem")
        + qint64(16) * 1024 * 1024;
}

} // namespace tobrin::fixture
