#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tobrin::answers {

// What the browser makes of an answer, apart from the transfer that brings
// it: each rule is a plain function of what came, so it can be tried without
// a server.

// How many bytes decide whether an untyped body is text.
constexpr qsizetype kSniffBytes = 512;
// An address fetched this often in one chain of redirects is a loop. Twice
// is allowed: sites redirect to the same address once after setting a cookie.
constexpr int kLoopVisits = 3;

// http or https, in any case.
bool isWebScheme(const QUrl &url);
// An absolute web address with a host: the only kind a page is loaded from.
bool isWebAddress(const QUrl &url);
// Why address (parsed as url) is not loaded: not a web address at all, or
// one of a scheme this browser never reads.
QString schemeReason(const QUrl &url, const QString &address);

// The media type of a Content-Type value, lower case, without parameters.
QByteArray mimeOf(const QByteArray &contentType);
// The MIME sniffing standard's binary data bytes: text never holds them.
bool looksBinary(const QByteArray &bytes);
// Whether a page of this type may be loaded; false, with the reason in *why,
// when it may not. firstBytes are the body's first kSniffBytes (or all of a
// complete shorter one); an untyped body is judged by them only once there
// are enough of them or the body is complete.
bool typeAllowed(const QByteArray &contentType, const QByteArray &firstBytes, bool complete,
                 QString *why);

// "5 s" for whole seconds, "1500 ms" otherwise.
QString durationText(int ms);
// "16 MiB" for whole mebibytes, "1000 bytes" otherwise.
QString sizeText(qint64 bytes);
// "larger than 16 MiB": a page past the size cap.
QString pageTooLarge(qint64 maxBytes);

// The standard reason phrase of a status; the server's own words only for a
// code without one, and then only its plain letters, digits and spaces.
QString statusText(int status, const QByteArray &serverPhrase);
// A title taken from an untrusted page, fit for one line of the log: no
// control or formatting characters, whitespace collapsed, at most 100
// characters.
QString cleanTitle(const QString &title);
// An error page's title as a detail of the failure, cleaned; false when it
// says nothing the status (answered, as statusText words it) does not.
bool titleDetail(const QString &title, const QString &answered, QString *detail);
// "the server answered 404 Not Found (detail; detail)".
QString answerReason(const QString &answered, const QStringList &details);

// Retry-After as seconds from now: a number of seconds or an HTTP date (a
// date gone by is no wait). Nothing when it says neither.
std::optional<qint64> retryAfterSeconds(const QByteArray &value, const QDateTime &now);

// 429 and 503: the service asks us to come back later.
bool isRefusalStatus(int status);
// The statuses whose Location is followed.
bool isRedirectStatus(int status);
// Whether a redirect to target (location as sent) may be followed, when the
// chain has fetched target visits times already and holds hops redirects
// with this one; false, with the reason in *why, when it may not.
bool redirectAllowed(const QUrl &target, const QByteArray &location, int visits, qsizetype hops,
                     int maxRedirects, QString *why);

// Errors that Qt raises for an HTTP status it received: the page came, with
// its status; the page is loaded.
bool isStatusError(QNetworkReply::NetworkError error);
// A failed transfer in words, for a reply to host that ended in error
// (errorString as Qt words it).
QString networkReason(QNetworkReply::NetworkError error, const QString &errorString,
                      const QString &host);

// The size of an answer's status line and headers as Qt keeps them (a
// repeated name keeps only its last value, so this is never more than what
// came): each header with ": " and CRLF.
qint64 keptHeaderBytes(const QByteArray &reasonPhrase,
                       const QList<QNetworkReply::RawHeaderPair> &headers);
// "the answer's headers are larger than 64 KiB".
QString headersTooLarge(qint64 maxHeaderBytes);

} // namespace tobrin::answers
