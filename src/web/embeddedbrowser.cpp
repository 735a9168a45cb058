#include "web/embeddedbrowser.h"

#include "web/connectionbytes.h"

#include "html/pagetitle.h"
#include "platform/desktopopener.h"
#include "web/cookiejar.h"
#include "web/networkpacer.h"
#include "web/pagecache.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <mutex>
#include <optional>

namespace tobrin {

namespace {

// How much the network layer may hold for us between two reads: it keeps a
// huge or refused body from being pulled in behind our back.
constexpr qint64 kReadBufferBytes = 1024 * 1024;
// While an answer's headers are awaited the reply takes in little, so that
// the bytes taken in from its connection are almost all headers.
constexpr qint64 kHeaderPhaseBufferBytes = 16 * 1024;
// What Qt may hold besides the headers before it tells us they are complete:
// its socket's buffer, the reply's buffer in that phase, and a margin.
constexpr qint64 kHeaderSlackBytes = 64 * 1024 + kHeaderPhaseBufferBytes + 16 * 1024;
constexpr int kHeaderWatchMs = 10;
// How many bytes decide whether an untyped body is text.
constexpr qsizetype kSniffBytes = 512;
// An address fetched this often in one chain of redirects is a loop. Twice
// is allowed: sites redirect to the same address once after setting a cookie.
constexpr int kLoopVisits = 3;
// How much of an error answer's body is read: enough for its <title>.
constexpr qsizetype kErrorBodyBytes = 64 * 1024;
// Refused loads of this many addresses in a row: the service refuses us.
constexpr int kRefusalsInARow = 3;

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString schemeReason(const QUrl &url, const QString &address)
{
    if (url.scheme().isEmpty() || isWebScheme(url))
        return QStringLiteral("not a web address: %1").arg(address);
    return QStringLiteral("address scheme %1: is not loaded").arg(url.scheme().toLower());
}

QByteArray mimeOf(const QByteArray &contentType)
{
    return contentType.split(';').value(0).trimmed().toLower();
}

// The MIME sniffing standard's binary data bytes: text never holds them.
bool looksBinary(const QByteArray &bytes)
{
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F))
            return true;
    }
    return false;
}

QString durationText(int ms)
{
    if (ms % 1000 == 0)
        return QStringLiteral("%1 s").arg(ms / 1000);
    return QStringLiteral("%1 ms").arg(ms);
}

QString sizeText(qint64 bytes)
{
    if (bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    return QStringLiteral("%1 bytes").arg(bytes);
}

// The standard reason phrase of a status; the server's own words only for a
// code without one, and then only its plain letters, digits and spaces.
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
    if (const char *phrase = phrases.value(status))
        return code + QLatin1Char(' ') + QLatin1String(phrase);
    QString own;
    for (const char c : serverPhrase.left(40)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ')
            own += QLatin1Char(c);
    }
    own = own.simplified();
    return own.isEmpty() ? code : code + QLatin1Char(' ') + own;
}

// A title taken from an untrusted page, fit for one line of the log: no
// control or formatting characters, whitespace collapsed, at most 100
// characters.
QString cleanTitle(const QString &title)
{
    QString out;
    out.reserve(title.size());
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
    if (out.size() > 100)
        out = out.left(99) + QChar(0x2026);
    return out;
}

// Retry-After as seconds from now: a number of seconds or an HTTP date (a
// date gone by is no wait). Nothing when it says neither.
std::optional<qint64> retryAfterSeconds(const QByteArray &value)
{
    const QByteArray v = value.trimmed();
    if (v.isEmpty())
        return std::nullopt;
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
    return std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(when));
}

bool isRefusalStatus(int status)
{
    return status == 429 || status == 503;
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Errors that Qt raises for an HTTP status it received: the page came, with
// its status; the page is loaded.
bool isStatusError(QNetworkReply::NetworkError e)
{
    const int n = int(e);
    return (n >= 201 && n <= 299) || n == QNetworkReply::ProtocolInvalidOperationError
        || (n >= 401 && n <= 499);
}

QString networkReason(QNetworkReply *reply, const QUrl &url)
{
    const QString host = url.host();
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused by %1").arg(host);
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("host %1 not found").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("connection closed by %1 before the page was complete").arg(host);
    case QNetworkReply::TimeoutError:
        return QStringLiteral("connection to %1 timed out").arg(host);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("secure connection to %1 failed: %2").arg(host, reply->errorString());
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("no network: %1").arg(reply->errorString());
    default:
        // Qt stops inflating a body that grows far beyond its compressed
        // size (a compression bomb) or is damaged, before our size cap sees it.
        if (reply->errorString().startsWith(QLatin1String("Decompression failed")))
            return QStringLiteral("compressed data that could not be decoded or expands too far");
        return QStringLiteral("%1 (%2)").arg(reply->errorString(), host);
    }
}

// Whether a page of this type may be loaded; false, with the reason in *why,
// when it may not.
bool typeAllowed(const QByteArray &contentType, const QByteArray &firstBytes, bool complete,
                 QString *why)
{
    const QByteArray mime = mimeOf(contentType);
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

// Every browser's cache work, of this one and of any left behind by an ended
// run, goes through here one at a time: two cache objects on one folder must
// not write the same entry at once.
std::mutex &cacheLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

std::unique_ptr<Browser> createEmbeddedBrowser(const SettingsStore &store, QString *)
{
    return std::make_unique<EmbeddedBrowser>(store);
}

EmbeddedBrowser::EmbeddedBrowser(const SettingsStore &store) : EmbeddedBrowser(store, Options{})
{
}

EmbeddedBrowser::EmbeddedBrowser(const SettingsStore &store, const Options &options)
    : m_options(options), m_userAgent(store.userAgent().toUtf8()),
      m_offline(store.globalUserOffline()), m_network(std::make_unique<QNetworkAccessManager>()),
      m_cache(std::make_shared<PageCache>(options.cacheDir))
{
    // Redirects are followed here, one paced request per hop, so that each
    // hop can be checked (scheme, loops) and kept in the cache.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The cookies persist between runs and programs, as a desktop browser's do.
    CookieJar::useShared(*m_network);
    m_stepTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; pacing waits must not.
    m_stepTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_stepTimer, &QTimer::timeout, &m_stepTimer, [this] {
        auto step = std::move(m_step);
        m_step = nullptr;
        if (step)
            step();
    });
    m_idleTimer.setSingleShot(true);
    QObject::connect(&m_idleTimer, &QTimer::timeout, &m_idleTimer, [this] { onIdle(); });
    m_deadlineTimer.setSingleShot(true);
    QObject::connect(&m_deadlineTimer, &QTimer::timeout, &m_deadlineTimer, [this] {
        if (m_busy && m_reply)
            failAndRenew(QStringLiteral("the answer took longer than %1")
                             .arg(durationText(m_options.answerDeadlineMs)));
    });
    m_headerTimer.setInterval(kHeaderWatchMs);
    QObject::connect(&m_headerTimer, &QTimer::timeout, &m_headerTimer,
                     [this] { checkHeaderBytes(); });
}

EmbeddedBrowser::~EmbeddedBrowser()
{
    m_work.abandon();
    m_stepTimer.stop();
    m_idleTimer.stop();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect();
        reply->abort();
        delete reply;
    }
}

QString EmbeddedBrowser::cacheDirectory() const
{
    const std::lock_guard<std::mutex> lock(cacheLock());
    return m_cache->directory();
}

bool EmbeddedBrowser::Busy() const
{
    // The poll is where the worker's result is taken: the document then
    // changes only while the caller asks, never behind its back.
    if (m_work.pending() && m_work.finished())
        const_cast<EmbeddedBrowser *>(this)->collectWork();
    return m_busy;
}

void EmbeddedBrowser::later(int msec, std::function<void()> step)
{
    m_step = std::move(step);
    m_stepTimer.start(msec);
}

void EmbeddedBrowser::Navigate(const QString &address)
{
    if (m_quit)
        return;
    stopLoading();
    m_hops.clear();
    m_seen.clear();
    m_contentType.clear();
    m_retried = QUrl();
    m_document = PageDocument{};

    // Tolerant, as a browser's address handling is: a stray space or "|" in a
    // journal's link is encoded, not a reason to refuse the page.
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    const bool web
        = url.isValid() && !url.isRelative() && isWebScheme(url) && !url.host().isEmpty();

    if (m_visible) {
        // A visible browser shows pages in the desktop's web browser.
        m_busy = false;
        if (!web) {
            m_document = PageDocument::failed(schemeReason(url, address));
            return;
        }
        QString error;
        if (!openWithDesktop(url, &error))
            m_document
                = PageDocument::failed(QStringLiteral("could not open %1: %2").arg(address, error));
        return;
    }

    m_busy = true;
    if (!m_serviceRefusal.isEmpty()) {
        const QString reason
            = QStringLiteral("the journal service is refusing requests (%1)").arg(m_serviceRefusal);
        later(0, [this, reason] { fail(reason); });
        return;
    }
    if (!web) {
        // Nothing else is ever read: no file, no data address, no script.
        const QString reason = schemeReason(url, address);
        later(0, [this, reason] { fail(reason); });
        return;
    }
    startStep(url);
}

void EmbeddedBrowser::startStep(const QUrl &url)
{
    m_url = url;
    m_seen[url.adjusted(QUrl::RemoveFragment)] += 1;
    if (m_offline) {
        later(0, [this] { loadFromCache(); });
        return;
    }
    later(NetworkPacer::shared().waitBefore(url.host()), [this] { sendRequest(); });
}

void EmbeddedBrowser::sendRequest()
{
    // The wait was reckoned when it began; the slot is taken only now.
    if (const int wait = NetworkPacer::shared().tryStart(m_url.host()); wait > 0) {
        later(wait, [this] { sendRequest(); });
        return;
    }
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The network manager has no cache of its own; we keep pages ourselves.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    m_body.clear();
    m_contentType.clear();
    m_typeChecked = false;
    m_errorStatus = 0;

    const quint16 port = quint16(m_url.port(
        m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
    m_headerPort = port;
    m_headerBytesBase = bytesTakenInFromPort(port);
    m_headersSeen = false;
    QNetworkReply *reply = m_network->get(request);
    reply->setReadBufferSize(kHeaderPhaseBufferBytes);
    m_reply = reply;
    QObject::connect(reply, &QNetworkReply::requestSent, reply,
                     [host = m_url.host()] { NetworkPacer::shared().markSent(host); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply] {
        if (reply == m_reply)
            onMetaData();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply] {
        if (reply == m_reply)
            onReadyRead();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        if (reply == m_reply)
            onFinished();
    });
    // Qt 6.4 stops inflating a compression bomb with errorOccurred but never
    // finishes that reply; waiting for finished would hold the page until the
    // inactivity timeout. Every other error is taken when the reply finishes.
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [this, reply] {
        if (reply == m_reply
            && reply->errorString().startsWith(QLatin1String("Decompression failed")))
            fail(networkReason(reply, m_url));
    });
    m_idleTimer.start(m_options.inactivityTimeoutMs);
    m_deadlineTimer.start(m_options.answerDeadlineMs);
    if (m_headerBytesBase >= 0)
        m_headerTimer.start();
}

void EmbeddedBrowser::checkHeaderBytes()
{
    if (!m_reply) {
        m_headerTimer.stop();
        return;
    }
    if (!headerBytesPastBound())
        return;
    // The headers may have ended just now and the body be pouring in: Qt
    // posts their arrival before it reads a byte of the body, so a check
    // posted after this one sees it, and only headers still not ended fail.
    m_headerTimer.stop();
    QMetaObject::invokeMethod(
        &m_headerTimer,
        [this, reply = m_reply] {
            if (m_reply && m_reply == reply && !m_headersSeen)
                failAndRenew(headersTooLarge());
        },
        Qt::QueuedConnection);
}

bool EmbeddedBrowser::headerBytesPastBound() const
{
    // Qt tells nothing of an answer before its headers are complete, and
    // keeps them all however many there are. What its connection has taken
    // in meanwhile is headers, but for what its buffers may already hold of
    // the body; past the bound and those buffers, the headers are too large.
    const qint64 now = bytesTakenInFromPort(m_headerPort);
    return m_headerBytesBase >= 0 && now >= 0
        && now - m_headerBytesBase > m_options.maxHeaderBytes + kHeaderSlackBytes;
}

QString EmbeddedBrowser::headersTooLarge() const
{
    return QStringLiteral("the answer's headers are larger than %1 KiB")
        .arg(m_options.maxHeaderBytes / 1024);
}

void EmbeddedBrowser::onMetaData()
{
    m_idleTimer.start(m_options.inactivityTimeoutMs);
    m_headerTimer.stop();
    m_headersSeen = true;
    m_reply->setReadBufferSize(kReadBufferBytes);
    // The headers as Qt keeps them (a repeated name keeps only its last
    // value, so this is never more than what came): each with ": " and CRLF.
    qint64 headerBytes
        = 16 + m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray().size();
    for (const auto &[name, value] : m_reply->rawHeaderPairs())
        headerBytes += name.size() + value.size() + 4;
    if (headerBytes > m_options.maxHeaderBytes) {
        failAndRenew(headersTooLarge());
        return;
    }
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_contentType = m_reply->rawHeader("Content-Type");
    if (isRedirectStatus(status) && m_reply->hasRawHeader("Location"))
        return; // the body of a redirect is not read as a page
    if (status >= 400) {
        // An error answer is a failed load whatever it holds; of its body
        // only the title is read, so neither its type nor its size matters.
        m_errorStatus = status;
        return;
    }
    const QByteArray mime = mimeOf(m_contentType);
    if (!mime.isEmpty()) {
        m_typeChecked = true;
        if (QString refused; !typeAllowed(m_contentType, {}, false, &refused)) {
            fail(refused); // before a byte of the body is read
            return;
        }
    }
    // A declared length tells early that the page is too large, unless a
    // content encoding stands between it and the decoded size.
    bool ok = false;
    const qint64 length = m_reply->rawHeader("Content-Length").toLongLong(&ok);
    if (ok && m_reply->rawHeader("Content-Encoding").isEmpty() && length > m_options.maxPageBytes)
        fail(QStringLiteral("larger than %1").arg(sizeText(m_options.maxPageBytes)));
}

void EmbeddedBrowser::onReadyRead()
{
    m_idleTimer.start(m_options.inactivityTimeoutMs);
    if (m_errorStatus) {
        m_body += m_reply->read(std::max<qint64>(kErrorBodyBytes - m_body.size(), 0));
        if (m_body.size() >= kErrorBodyBytes)
            errorAnswer(m_errorStatus, m_body); // the rest is not waited for
        return;
    }
    const qint64 room = m_options.maxPageBytes + 1 - m_body.size();
    m_body += m_reply->read(std::max<qint64>(room, 0));
    if (m_body.size() > m_options.maxPageBytes) {
        fail(QStringLiteral("larger than %1").arg(sizeText(m_options.maxPageBytes)));
        return;
    }
    if (!m_typeChecked && m_body.size() >= kSniffBytes) {
        m_typeChecked = true;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!isRedirectStatus(status)) {
            if (QString refused;
                !typeAllowed(m_contentType, m_body.left(kSniffBytes), false, &refused))
                fail(refused);
        }
    }
}

void EmbeddedBrowser::onFinished()
{
    m_idleTimer.stop();
    QNetworkReply *reply = m_reply;
    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (error != QNetworkReply::NoError && !(status >= 400 && isStatusError(error))) {
        const QString reason = networkReason(reply, m_url);
        fail(reason);
        return;
    }
    if (!reply->rawHeader("Content-Type").isEmpty())
        m_contentType = reply->rawHeader("Content-Type");
    if (!isRefusalStatus(status))
        m_refusedInARow = 0; // the service answered
    if (status >= 400) {
        m_body += reply->read(std::max<qint64>(kErrorBodyBytes - m_body.size(), 0));
        errorAnswer(status, m_body);
        return;
    }
    if (status == 304) {
        dropReply();
        notModified();
        return;
    }
    const QByteArray location = reply->rawHeader("Location");
    if (isRedirectStatus(status) && !location.isEmpty()) {
        dropReply();
        followRedirect(status, location);
        return;
    }
    // Whatever is left in the reply's buffer.
    m_body += reply->read(std::max<qint64>(m_options.maxPageBytes + 1 - m_body.size(), 0));
    dropReply();
    const QByteArray body = std::move(m_body);
    m_body.clear();
    if (body.size() > m_options.maxPageBytes) {
        fail(QStringLiteral("larger than %1").arg(sizeText(m_options.maxPageBytes)));
        return;
    }
    finishPage(status, m_contentType, body);
}

void EmbeddedBrowser::onIdle()
{
    if (!m_busy || !m_reply)
        return;
    failAndRenew(QStringLiteral("no data for %1").arg(durationText(m_options.inactivityTimeoutMs)));
}

void EmbeddedBrowser::failAndRenew(const QString &reason)
{
    fail(reason);
    renewNetwork();
}

void EmbeddedBrowser::renewNetwork()
{
    // Qt's own thread may still be busy with what the server sent, and the
    // connection may stay open: the next page gets a network manager of its
    // own, with new connections. The cookies go on.
    auto fresh = std::make_unique<QNetworkAccessManager>();
    fresh->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    CookieJar::useShared(*fresh);
    QNetworkAccessManager *old = m_network.release();
    m_network = std::move(fresh);
    old->deleteLater();
}

void EmbeddedBrowser::followRedirect(int status, const QByteArray &location)
{
    const QUrl target = m_url.resolved(QUrl::fromEncoded(location));
    m_hops.append({m_url, status, location});
    if (!target.isValid() || !isWebScheme(target) || target.host().isEmpty()) {
        fail(QStringLiteral("redirect to %1, which is not loaded")
                 .arg(QString::fromUtf8(location).left(200)));
        return;
    }
    if (m_seen.value(target.adjusted(QUrl::RemoveFragment)) + 1 >= kLoopVisits) {
        fail(QStringLiteral("redirect loop"));
        return;
    }
    if (m_hops.size() > m_options.maxRedirects) {
        fail(QStringLiteral("more than %1 redirects").arg(m_options.maxRedirects));
        return;
    }
    startStep(target);
}

void EmbeddedBrowser::loadFromCache()
{
    startWork([cache = m_cache, url = m_url,
               maxBytes = m_options.maxPageBytes](const std::atomic<bool> &abandoned) {
        PageWork work;
        std::optional<CachedResponse> cached;
        {
            const std::lock_guard<std::mutex> lock(cacheLock());
            if (abandoned)
                return work;
            cached = cache->lookup(url, maxBytes);
        }
        if (!cached) {
            work.document = PageDocument::failed(QStringLiteral("not in the offline cache"));
        } else if (isRedirectStatus(cached->status) && !cached->location.isEmpty()) {
            work.redirectStatus = cached->status;
            work.location = cached->location;
        } else if (cached->body.size() > maxBytes) {
            work.document
                = PageDocument::failed(QStringLiteral("larger than %1").arg(sizeText(maxBytes)));
        } else if (QString refused; !typeAllowed(cached->contentType,
                                                 cached->body.left(kSniffBytes), true, &refused)) {
            work.document = PageDocument::failed(refused);
        } else if (!abandoned) {
            work.document = PageDocument::fromBytes(cached->body, cached->contentType, url);
        }
        return work;
    });
}

void EmbeddedBrowser::finishPage(int status, const QByteArray &contentType, const QByteArray &body)
{
    if (QString refused; !typeAllowed(contentType, body.left(kSniffBytes), true, &refused)) {
        fail(refused);
        return;
    }
    m_idleTimer.stop();
    m_body.clear();
    // Kept whatever the server said about caching, with every redirect that
    // led here, so an offline run follows the same chain.
    const bool keep = !m_offline && status == 200;
    startWork([cache = m_cache, hops = keep ? m_hops : QList<Hop>(), keep, url = m_url, status,
               contentType, body](const std::atomic<bool> &abandoned) {
        PageWork work;
        if (keep) {
            const std::lock_guard<std::mutex> lock(cacheLock());
            for (const Hop &hop : hops)
                cache->store(hop.url, {hop.status, {}, hop.location, {}});
            cache->store(url, {status, contentType, {}, body});
        }
        if (!abandoned)
            work.document = PageDocument::fromBytes(body, contentType, url);
        return work;
    });
}

void EmbeddedBrowser::startWork(WorkerJob<PageWork>::Work work)
{
    m_work = WorkerJob<PageWork>(std::move(work));
}

void EmbeddedBrowser::collectWork()
{
    PageWork work = m_work.take();
    if (!m_busy || m_quit)
        return;
    if (work.redirectStatus != 0) {
        followRedirect(work.redirectStatus, work.location);
        return;
    }
    m_document = std::move(work.document);
    m_hops.clear();
    m_seen.clear();
    m_busy = false;
}

void EmbeddedBrowser::errorAnswer(int status, const QByteArray &body)
{
    const QByteArray phrase = m_reply
        ? m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()
        : QByteArray();
    const QByteArray retryAfter = m_reply ? m_reply->rawHeader("Retry-After") : QByteArray();
    const QByteArray contentType = m_contentType;
    const QByteArray head = body.left(kErrorBodyBytes);
    dropReply();
    m_idleTimer.stop();
    m_body.clear();
    m_errorStatus = 0;

    const QString answered = statusText(status, phrase);
    QStringList details;
    const QString title = cleanTitle(pageTitle(head, contentType));
    if (!title.isEmpty() && title.compare(answered, Qt::CaseInsensitive) != 0
        && title.compare(answered.section(QLatin1Char(' '), 1), Qt::CaseInsensitive) != 0)
        details.append(title);

    if (!isRefusalStatus(status))
        m_refusedInARow = 0;
    if (status == 412) {
        // The services' answer to a program that breaks their bot policy:
        // nothing more is asked of them in this run.
        m_serviceRefusal = QStringLiteral("HTTP ") + answered;
    } else if (isRefusalStatus(status)) {
        if (m_retried != m_url) {
            const std::optional<qint64> wait = retryAfterSeconds(retryAfter);
            if (wait && *wait <= m_options.maxRetryAfterSec) {
                // Asked once more, after the wait, still busy: the run's
                // polls (and their Cancel Search) go on meanwhile.
                m_retried = m_url;
                later(int(*wait * 1000), [this] {
                    later(NetworkPacer::shared().waitBefore(m_url.host()),
                          [this] { sendRequest(); });
                });
                return;
            }
            if (wait)
                details.append(QStringLiteral("asked to wait %1 s").arg(*wait));
        } else {
            details.append(QStringLiteral("again after the wait it asked for"));
        }
        if (++m_refusedInARow >= kRefusalsInARow)
            m_serviceRefusal = QStringLiteral("HTTP %1 for %2 addresses in a row")
                                   .arg(answered)
                                   .arg(kRefusalsInARow);
    }
    QString reason = QStringLiteral("the server answered ") + answered;
    if (!details.isEmpty())
        reason += QStringLiteral(" (") + details.join(QStringLiteral("; ")) + QLatin1Char(')');
    fail(reason);
}

void EmbeddedBrowser::notModified()
{
    // No request of ours is conditional, so a 304 can only be taken as "the
    // copy you hold": that is the cached page, when there is one.
    std::optional<CachedResponse> cached;
    {
        const std::lock_guard<std::mutex> lock(cacheLock());
        cached = m_cache->lookup(m_url, m_options.maxPageBytes);
    }
    if (cached && cached->status == 200 && cached->body.size() <= m_options.maxPageBytes) {
        finishPage(cached->status, cached->contentType, cached->body);
        return;
    }
    fail(QStringLiteral("the server answered 304 Not Modified, and no copy of the page is kept"));
}

void EmbeddedBrowser::fail(const QString &reason)
{
    stopLoading();
    m_hops.clear();
    m_seen.clear();
    m_document = PageDocument::failed(reason);
    m_busy = false;
}

void EmbeddedBrowser::stopLoading()
{
    dropReply();
    m_work.abandon();
    m_stepTimer.stop();
    m_step = nullptr;
    m_idleTimer.stop();
    m_body.clear();
}

void EmbeddedBrowser::dropReply()
{
    m_deadlineTimer.stop();
    m_headerTimer.stop();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect();
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

void EmbeddedBrowser::Quit()
{
    if (m_quit)
        return;
    m_quit = true;
    stopLoading();
    if (m_busy)
        m_document = PageDocument::failed(QStringLiteral("the browser was closed"));
    m_busy = false;
}

} // namespace tobrin
