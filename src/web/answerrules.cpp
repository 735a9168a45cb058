/*
 * Decides which addresses, content types and redirects a page load accepts, and words the reasons
 * for those it refuses. No function keeps anything between calls: limits, counts and the current
 * time all come in as arguments. For an error answer, statusText gives the "code phrase" form that
 * titleDetail compares a page title with and answerReason puts into a sentence. The checks with a
 * text pointer write to it without testing it, and only when there is something to tell: a
 * refusal's reason, or a title worth adding.
 */
#include "web/answerrules.h"

#include <QHash>

#include <algorithm>

namespace tobrin::answers {

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The host is tested apart from the scheme, since an address can have "http" and still name no
// server.
bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.isRelative() && isWebScheme(url) && !url.host().isEmpty();
}

QString schemeReason(const QUrl &url, const QString &address)
{
    // With no scheme, or with a web scheme and some other defect, naming the scheme would explain
    // nothing, so the whole address is shown.
    if (url.scheme().isEmpty() || isWebScheme(url))
        return QStringLiteral("not a web address: %1").arg(address);
    return QStringLiteral("address scheme %1: is not loaded").arg(url.scheme().toLower());
}

QByteArray mimeOf(const QByteArray &contentType)
{
    // "Text/HTML; charset=utf-8" becomes "text/html"; an empty header stays empty, which
    // typeAllowed takes as no type.
    return contentType.split(';').value(0).trimmed().toLower();
}

bool looksBinary(const QByteArray &bytes)
{
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Tab, LF, form feed, CR and ESC (0x1B) pass, as does every byte from 0x20 up, so UTF-8
        // text is not binary. One zero byte is enough to make it so.
        if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F))
            return true;
    }
    return false;
}

bool typeAllowed(const QByteArray &contentType, const QByteArray &firstBytes, bool complete,
                 QString *why)
{
    const QByteArray mime = mimeOf(contentType);
    // While fewer than kSniffBytes bytes are in and more may come, the result is a provisional
    // yes; asking again with more bytes can turn it into a no.
    if (mime.isEmpty()) {
        // No type: text unless the bytes say otherwise.
        if ((complete || firstBytes.size() >= kSniffBytes) && looksBinary(firstBytes)) {
            *why = QStringLiteral("not a text page (no type, binary content)");
            return false;
        }
        return true;
    }
    if (mime == "text/html" || mime == "application/xhtml+xml" || mime == "text/plain")
        return true;
    *why = QStringLiteral("not a text page (%1)").arg(QString::fromLatin1(mime));
    return false;
}

QString durationText(int ms)
{
    // 30000 gives "30 s" and 1500 gives "1500 ms", so nothing is rounded away.
    if (ms % 1000 == 0)
        return QStringLiteral("%1 s").arg(ms / 1000);
    return QStringLiteral("%1 ms").arg(ms);
}

QString sizeText(qint64 bytes)
{
    // Only whole multiples use the larger unit: 2097152 gives "2 MiB", 1536 gives "1536 bytes".
    if (bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString pageTooLarge(qint64 maxBytes)
{
    return QStringLiteral("larger than %1").arg(sizeText(maxBytes));
}

QString statusText(int status, const QByteArray &serverPhrase)
{
    static const QHash<int, const char *> phrases{
        {304, "Not Modified"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    const QString code = QString::number(status);
    // A code missing from the table yields a null pointer; for a listed one the server's own
    // phrase is ignored.
    if (const char *phrase = phrases.value(status))
        return code + QLatin1Char(' ') + QLatin1String(phrase);
    // The server's phrase is cut to 40 bytes, then reduced to ASCII letters, digits and spaces:
    // 599 with "Odd-Server  Error!" gives "599 OddServer Error".
    QString own;
    for (const char c : serverPhrase.left(40)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ')
            own += QLatin1Char(c);
    }
    own = own.simplified();
    return own.isEmpty() ? code : code + QLatin1Char(' ') + own;
}

QString cleanTitle(const QString &title)
{
    QString out;
    out.reserve(title.size());
    // The loop sees UTF-16 units, so a character stored as a surrogate pair, such as an emoji,
    // turns into blanks that simplified() then merges or trims.
    for (const QChar c : title) {
        const QChar::Category cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Other_Format
            || cat == QChar::Other_Surrogate || cat == QChar::Other_NotAssigned
            || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph)
            out += QLatin1Char(' ');
        else
            out += c;
    }
    out = out.simplified();
    // 99 units and the ellipsis make 100, the longest title returned.
    if (out.size() > 100)
        out = out.left(99) + QChar(0x2026);
    return out;
}

bool titleDetail(const QString &title, const QString &answered, QString *detail)
{
    // Cleaned first, so that stray blanks or line breaks can't hide a match with the status.
    const QString cleaned = cleanTitle(title);
    // "404 Not Found" or "Not Found" as the title only repeats the status.
    if (cleaned.isEmpty() || cleaned.compare(answered, Qt::CaseInsensitive) == 0
        || cleaned.compare(answered.section(QLatin1Char(' '), 1), Qt::CaseInsensitive) == 0)
        return false;
    *detail = cleaned;
    return true;
}

QString answerReason(const QString &answered, const QStringList &details)
{
    QString reason = QStringLiteral("the server answered ") + answered;
    if (!details.isEmpty())
        reason += QStringLiteral(" (") + details.join(QStringLiteral("; ")) + QLatin1Char(')');
    return reason;
}

std::optional<qint64> retryAfterSeconds(const QByteArray &value, const QDateTime &now)
{
    const QByteArray v = value.trimmed();
    // Must come before the digit test, which is true for an empty value and would make it a wait
    // of 0 seconds.
    if (v.isEmpty())
        return std::nullopt;
    // Longer digit runs get a fixed 1000000000, since toLongLong() returns 0 for a number that
    // overflows. A value such as "-5" is no digit run and fails as a date below.
    if (std::all_of(v.cbegin(), v.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return v.size() > 9 ? qint64(1000000000) : v.toLongLong();
    // HTTP writes its dates in GMT, by that name, which Qt's RFC 2822 reader
    // takes only as an offset.
    QString text = QString::fromLatin1(v);
    if (text.endsWith(QLatin1String(" GMT")))
        text = text.chopped(3) + QLatin1String("+0000");
    const QDateTime when = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    // A date already past means no wait, not a negative one.
    return std::max<qint64>(0, now.secsTo(when));
}

bool isRefusalStatus(int status)
{
    return status == 429 || status == 503;
}

bool isRedirectStatus(int status)
{
    // 304 is not among them: it reports an unchanged page and leads nowhere.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool redirectAllowed(const QUrl &target, const QByteArray &location, int visits, qsizetype hops,
                     int maxRedirects, QString *why)
{
    // The decision rests on the target; the raw location only serves the message, cut to 200
    // characters.
    if (!target.isValid() || !isWebScheme(target) || target.host().isEmpty()) {
        *why = QStringLiteral("redirect to %1, which is not loaded")
                   .arg(QString::fromUtf8(location).left(200));
        return false;
    }
    // The hop being judged counts as one more visit. Tested before the hop limit, so a loop is
    // reported as a loop even when both apply.
    if (visits + 1 >= kLoopVisits) {
        *why = QStringLiteral("redirect loop");
        return false;
    }
    // A count equal to the limit still passes: with a limit of 10, hop 10 is followed and hop 11
    // refused.
    if (hops > maxRedirects) {
        *why = QStringLiteral("more than %1 redirects").arg(maxRedirects);
        return false;
    }
    return true;
}

bool isStatusError(QNetworkReply::NetworkError error)
{
    // These are Qt's error numbers, not HTTP statuses: a 404 arrives as 203 and a 500 as 401. Qt
    // reports a 400 as ProtocolInvalidOperationError, which lies outside both ranges and is named
    // by itself.
    const int n = int(error);
    return (n >= 201 && n <= 299) || n == QNetworkReply::ProtocolInvalidOperationError
        || (n >= 401 && n <= 499);
}

QString networkReason(QNetworkReply::NetworkError error, const QString &errorString,
                      const QString &host)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused by %1").arg(host);
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("host %1 not found").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("connection closed by %1 before the page was complete").arg(host);
    case QNetworkReply::TimeoutError:
        return QStringLiteral("connection to %1 timed out").arg(host);
    case QNetworkReply::SslHandshakeFailedError:
        // Both texts go into one arg() call, so a "%2" inside the first is not taken for a
        // placeholder.
        return QStringLiteral("secure connection to %1 failed: %2").arg(host, errorString);
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("no network: %1").arg(errorString);
    default:
        // Qt stops inflating a body that grows far beyond its compressed
        // size (a compression bomb) or is damaged, before our size cap sees it.
        if (errorString.startsWith(QLatin1String("Decompression failed")))
            return QStringLiteral("compressed data that could not be decoded or expands too far");
        return QStringLiteral("%1 (%2)").arg(errorString, host);
    }
}

qint64 keptHeaderBytes(const QByteArray &reasonPhrase,
                       const QList<QNetworkReply::RawHeaderPair> &headers)
{
    // An estimate of the size: the phrase "OK" with one header "Age" of "60" counts 16 + 2 + (3 +
    // 2 + 4) = 27.
    qint64 bytes = 16 + reasonPhrase.size();
    for (const auto &[name, value] : headers)
        bytes += name.size() + value.size() + 4;
    return bytes;
}

QString headersTooLarge(qint64 maxHeaderBytes)
{
    // The division drops any remainder, so a limit that is not a multiple of 1024 is shown rounded
    // down.
    return QStringLiteral("the answer's headers are larger than %1 KiB").arg(maxHeaderBytes / 1024);
}

} // namespace tobrin::answers
