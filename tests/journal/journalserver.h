#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace tobrin::fixture {

// What the server answers for one path.
struct Route {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // sent as given, in order
    QByteArray body;
    int delayMs = 0;           // wait this long before sending anything
    int trickleIntervalMs = 0; // > 0: send the body one byte at a time, this far apart
    QByteArray redirectTo;     // non-empty: answer with `status` (default 302) and Location
    qint64 cutAfterBytes = -1; // >= 0: send this many body bytes, then drop the connection
    qint64 bodySize = -1;      // >= 0: the body repeated (or cut) to this many bytes, made
                               // while sending, so huge bodies cost no memory
    bool signedIn = false;     // answers only a request with a live session cookie, in
                               // place of the path's other route (a friends-only post)
    QList<int> firstStatuses;  // the statuses of the first requests, in order; `status` after
    // Non-empty: answers only a request whose reader confirmed this page's
    // adult-content notice, in place of the path's other route (the notice):
    // "cookie NAME" (LiveJournal: the request carries NAME=1) or "server KIND
    // JOURNALID ENTRYID" (Dreamwidth: the server kept that confirmation).
    QByteArray adultConfirmed;
    // The journal's per-journal session step: a request that carries an
    // "ljloggedin" without the journal's own cookie of that session is sent
    // through the service's /misc/get_domain_session.bml and back: for a
    // session that ended there, the session's cookies are cleared on the way;
    // for a live one, the journal's __setdomsess sets its cookie (ljdomsess.*).
    bool sessionStep = false;
};

// An HTTP server on 127.0.0.1 and a free port, run on its own thread inside the
// test process. It serves a journal described by data files (see README in this
// folder) or by routes added in code. "{{base}}" in a body, a header value or a
// redirect target is replaced by baseUrl() when served, so pages can carry
// absolute links back to the server.
//
// A route for a bare path answers that path with any query, unless a route for
// the exact "path?query" exists. Unknown paths answer 404 with a small page.
// The journal-host form of a server's base address: the same server under
// the name "localhost" (see JournalServer::journalBaseUrl).
QString journalBaseFor(const QString &baseUrl);
// Another host on the same port, where nothing listens ("127.0.0.2"): a
// redirect off the service, which fails if it is followed.
QString otherHostBaseFor(const QString &baseUrl);

class JournalServer {
public:
    JournalServer();
    ~JournalServer(); // stops the server and joins its thread

    // Loads every description file (*.route) under dir (recursively). Returns
    // false and says why in *error on a malformed file.
    bool loadDirectory(const QString &dir, QString *error = nullptr);
    void addRoute(const QString &path, const Route &route); // path with an optional "?query"
    void removeRoute(const QString &path);

    bool start(); // false when no port could be bound
    void stop();  // refuses every later connection; ends delays and trickles at once
    quint16 port() const;
    QString baseUrl() const;        // "http://127.0.0.1:PORT/"
    QString journalBaseUrl() const; // "http://localhost:PORT/": the same server by another name

    // Paths requested so far, in order (with their query), and the headers of
    // the last request to a path. A path given without "?" matches every query
    // on it; with one, only that exact query.
    QStringList requestLog() const;
    int requestCount(const QString &path) const;
    QList<QPair<QByteArray, QByteArray>> lastRequestHeaders(const QString &path) const;
    void clearRequestLog();

    // The service's flat client protocol at /interface/flat (POST), for one
    // user and password, as the services' servers answer it: getchallenge,
    // sessiongenerate (auth_method=challenge, response md5(challenge +
    // md5(password)); a wrong one answers errmsg "Invalid password"), and
    // sessionexpire (auth_method=cookie with "X-LJ-Auth: cookie"). Without
    // this call the path answers 404, as on a service without the protocol.
    void enableSignIn(const QString &user, const QByteArray &password);
    // A live session's "ljsession" value, as if the user had signed in with
    // a desktop browser.
    QByteArray issueSession();
    void expireSessions(); // every session ends at the server
    // From now on the per-journal session step (session-step: routes) hands
    // a live session no journal cookie: back to the page without it, which
    // sends the reader round again, as the services' step answers a session
    // it does not take.
    void withholdDomainSessions();
    int liveSessions() const;
    // "short" or "long" for each session sessiongenerate made, in order.
    QStringList sessionLengths() const;
    // Whether the password appeared in any request so far (target, header
    // or body, plain or percent-encoded).
    bool sawPassword() const;

    // The adult-content notices' forms, as the services answer them (see
    // README): the value "{{form-auth}}" stands for in a page, and the
    // confirmations kept, as "KIND JOURNALID ENTRYID", in order.
    QByteArray formAuth() const;
    QStringList adultConfirmations() const;
    // The body of the last request to a path (a form's fields, as sent).
    QByteArray lastRequestBody(const QString &path) const;

    // When each logged request arrived (milliseconds of a monotonic clock),
    // in the order of requestLog().
    QList<qint64> requestTimes() const;
    // Body bytes handed to the socket so far for requests matching path.
    qint64 bodyBytesSent(const QString &path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The folder of the committed fixture data.
QString fixtureDir();

// The most body a server on loopback may have handed to its socket when a
// client gives a transfer up at once: the kernel's largest send and receive
// buffers, which autotuning fills while a busy client reads nothing (36 MiB
// on Debian 12's defaults), and 16 MiB for the client's network layer and the
// server's chunks. A test that a transfer was given up early sends more than
// this and allows up to this, so that only a client that reads on fails it.
qint64 loopbackInFlightBytes();

} // namespace tobrin::fixture
