#include "web/embeddedbrowser.h"

#include "html/pagetitle.h"
#include "platform/desktopopener.h"
#include "web/answerrules.h"
#include "web/cookiejar.h"
#include "web/networkpacer.h"
#include "web/samehost.h"
#include "web/servicesession.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>

#include <algorithm>
#include <optional>

namespace tobrin {

using namespace answers;

namespace {

// How much the network layer may hold for us between two reads: it keeps a
// huge or refused body from being pulled in behind our back.
constexpr qint64 kReadBufferBytes = 1024 * 1024;
// How much of an error answer's body is read: enough for its <title>.
constexpr qsizetype kErrorBodyBytes = 64 * 1024;

// Redirects are followed by the browser, one paced request per hop, so that
// each hop can be checked (scheme, loops) and kept in the cache. The cookies
// persist between runs and programs, as a desktop browser's do.
std::unique_ptr<QNetworkAccessManager> newNetwork()
{
    auto network = std::make_unique<QNetworkAccessManager>();
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    CookieJar::useShared(*network);
    return network;
}

// How many pages are read from the cache ahead of the run (and so built at
// once, at most): the run takes in a built post (its log lines) several times
// faster than a worker builds one, so four builds ahead keep it fed. More only
// cost: with one per worker and two queued on a machine of 15 cores (30 at
// once), an offline year of 400 posts took 0.21 s and 1.24 times the CPU of
// building them one after another; with four, 0.16 s and 1.12 times
// (bench/bench_reuse.cpp). The cores share their caches and their clock, and
// a read queued behind others is late for the run that waits for it. Since
// each post is tested where it is built, two ahead took 0.23 s, four 0.16 s,
// six and eight 0.15 s: not worth their documents. Few enough, too, that a
// month of many posts does not hold all their documents at once.
int readAheadWindow()
{
    return std::min(4, std::max(2, QThreadPool::globalInstance()->maxThreadCount()));
}

} // namespace

std::unique_ptr<Browser> createEmbeddedBrowser(const SettingsStore &store)
{
    return std::make_unique<EmbeddedBrowser>(store);
}

std::unique_ptr<Browser> createEmbeddedBrowser(const SettingsStore &store,
                                               const EmbeddedBrowser::Options &options)
{
    return std::make_unique<EmbeddedBrowser>(store, options);
}

EmbeddedBrowser::EmbeddedBrowser(const SettingsStore &store) : EmbeddedBrowser(store, Options{})
{
}

EmbeddedBrowser::EmbeddedBrowser(const SettingsStore &store, const Options &options)
    : m_options(options),
      m_userAgent((options.userAgent.isEmpty() ? store.userAgent() : options.userAgent).toUtf8()),
      m_offline(store.globalUserOffline()), m_network(newNetwork()),
      m_pageWork(std::make_shared<PageWork>(options.cacheDir,
                                            options.cacheMaxBytes > 0 ? options.cacheMaxBytes
                                                                      : store.cacheMaxBytes())),
      m_headerWatch(options.maxHeaderBytes,
                    [this] { failAndRenew(headersTooLarge(m_options.maxHeaderBytes)); }),
      m_refusals(options.maxRetryAfterSec),
      m_readAhead([this] { collectReadAhead(); }, readAheadWindow())
{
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
}

EmbeddedBrowser::Load::Load(LoadRequest request, bool offline)
    : request(std::move(request)), notices(offline), sessionStep(offline)
{
    notices.setNotices(this->request.notices.confirm, this->request.notices.formHosts,
                       this->request.notices.pageHost);
    sessionStep.setService(this->request.sessionService);
}

const LoadResult &EmbeddedBrowser::Result() const
{
    static const LoadResult none;
    return m_load ? m_load->result : none;
}

EmbeddedBrowser::~EmbeddedBrowser()
{
    m_work.abandon();
    m_stepTimer.stop();
    m_idleTimer.stop();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        endAnswer(reply);
        delete reply;
    }
}

void EmbeddedBrowser::later(int msec, std::function<void()> step)
{
    m_step = std::move(step);
    m_stepTimer.start(msec);
}

void EmbeddedBrowser::Navigate(const LoadRequest &request)
{
    if (m_quit)
        return;
    stopLoading();
    m_load = std::make_unique<Load>(request, m_offline);

    // Tolerant, as a browser's address handling is: a stray space or "|" in a
    // journal's link is encoded, not a reason to refuse the page.
    const QString &address = request.address;
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    const bool web = isWebAddress(url);

    if (m_visible) {
        // A visible browser shows pages in the desktop's web browser.
        m_busy = false;
        if (!web) {
            m_load->result.document = PageDocument::failed(schemeReason(url, address));
            return;
        }
        QString error;
        if (!openWithDesktop(url, &error))
            m_load->result.document
                = PageDocument::failed(QStringLiteral("could not open %1: %2").arg(address, error));
        return;
    }

    m_busy = true;
    if (const QString refusal = m_refusals.serviceRefusal(); !refusal.isEmpty()) {
        const QString reason
            = QStringLiteral("the journal service is refusing requests (%1)").arg(refusal);
        later(0, [this, reason] { fail(reason); });
        return;
    }
    if (!web) {
        // Nothing else is ever read: no file, no data address, no script.
        const QString reason = schemeReason(url, address);
        later(0, [this, reason] { fail(reason); });
        return;
    }
    readAhead(request);
    // A page read ahead serves a load that reads no part it was built
    // without.
    if ((m_aheadParts == PageDocument::Parts::Both || m_aheadParts == request.parts)
        && m_readAhead.claim(address)) {
        // Taken from the cache: no request, so no pacing either. Still busy
        // on return, as every load is; the page is handed over from the
        // event loop.
        m_load->url = url;
        if (m_readAhead.claimedReady())
            later(0, [this] { collectReadAhead(); });
        return;
    }
    startStep(url);
}

void EmbeddedBrowser::readAhead(const LoadRequest &request)
{
    if (request.ahead == m_aheadList)
        return; // the list being read: the load takes its page from it
    m_aheadList = request.ahead;
    m_aheadParts = request.parts;
    if (!request.ahead || (!request.ahead->reuse && !m_offline)) {
        m_readAhead.setAddresses({}, {});
        return;
    }
    // The reads hold to the redirect hosts and the check of the request that
    // brought the list.
    m_readAhead.setAddresses(
        request.ahead->addresses,
        [pageWork = m_pageWork, maxBytes = m_options.maxPageBytes,
         maxRedirects = m_options.maxRedirects, hosts = request.redirectHosts,
         parts = request.parts, check = request.check](
            const QString &address,
            const std::atomic<bool> &abandoned) -> std::optional<ReadAhead::Page> {
            const QUrl url(address.trimmed(), QUrl::TolerantMode);
            if (!isWebAddress(url))
                return std::nullopt;
            return pageWork->reusable(url, maxBytes, maxRedirects, hosts, parts, check, abandoned);
        });
}

void EmbeddedBrowser::collectReadAhead()
{
    if (!m_busy || m_quit || !m_readAhead.claimed() || !m_readAhead.claimedReady())
        return; // another page's read, or one given up since
    std::optional<ReadAhead::Page> page = m_readAhead.takeClaimed();
    if (!page) {
        startStep(m_load->url); // not kept after all: from the service
        return;
    }
    m_load->result.document = std::move(page->document);
    m_load->result.verdict = std::move(page->verdict);
    m_load->result.reused = true;
    m_load->result.keptAt = page->kept;
    settle();
}

void EmbeddedBrowser::startStep(const QUrl &url)
{
    m_load->url = url;
    m_load->seen[url.adjusted(QUrl::RemoveFragment)] += 1;
    if (m_offline) {
        later(0, [this] { loadFromCache(); });
        return;
    }
    later(NetworkPacer::shared().waitBefore(url.host()), [this] { sendRequest(); });
}

void EmbeddedBrowser::sendRequest()
{
    // The wait was reckoned when it began; the slot is taken only now.
    if (const int wait = NetworkPacer::shared().tryStart(m_load->url.host()); wait > 0) {
        later(wait, [this] { sendRequest(); });
        return;
    }
    QNetworkRequest request(m_load->url);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The network manager has no cache of its own; we keep pages ourselves.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    m_load->body.clear();
    m_load->contentType.clear();
    m_load->typeChecked = false;
    m_load->errorStatus = 0;

    const quint16 port = quint16(m_load->url.port(
        m_load->url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
    m_headerWatch.start(port);
    QNetworkReply *reply = nullptr;
    m_load->postAnswer = false;
    if (m_load->formBody.isEmpty()) {
        reply = m_network->get(request);
    } else {
        // The one form this browser ever sends: a notice's, once.
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = m_network->post(request, m_load->formBody);
        m_load->formBody.clear();
        m_load->postAnswer = true;
    }
    reply->setReadBufferSize(HeaderWatch::kPhaseBufferBytes);
    m_reply = reply;
    QObject::connect(reply, &QNetworkReply::requestSent, reply,
                     [host = m_load->url.host()] { NetworkPacer::shared().markSent(host); });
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
            fail(networkReason(reply->error(), reply->errorString(), m_load->url.host()));
    });
    m_idleTimer.start(m_options.inactivityTimeoutMs);
    m_deadlineTimer.start(m_options.answerDeadlineMs);
}

void EmbeddedBrowser::onMetaData()
{
    m_idleTimer.start(m_options.inactivityTimeoutMs);
    m_headerWatch.headersCame();
    m_reply->setReadBufferSize(kReadBufferBytes);
    const qint64 headerBytes = keptHeaderBytes(
        m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(),
        m_reply->rawHeaderPairs());
    if (headerBytes > m_options.maxHeaderBytes) {
        failAndRenew(headersTooLarge(m_options.maxHeaderBytes));
        return;
    }
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_load->contentType = m_reply->rawHeader("Content-Type");
    if (isRedirectStatus(status) && m_reply->hasRawHeader("Location"))
        return; // the body of a redirect is not read as a page
    if (status >= 400) {
        // An error answer is a failed load whatever it holds; of its body
        // only the title is read, so neither its type nor its size matters.
        m_load->errorStatus = status;
        return;
    }
    const QByteArray mime = mimeOf(m_load->contentType);
    if (!mime.isEmpty()) {
        m_load->typeChecked = true;
        if (QString refused; !typeAllowed(m_load->contentType, {}, false, &refused)) {
            fail(refused); // before a byte of the body is read
            return;
        }
    }
    // A declared length tells early that the page is too large, unless a
    // content encoding stands between it and the decoded size.
    bool ok = false;
    const qint64 length = m_reply->rawHeader("Content-Length").toLongLong(&ok);
    if (ok && m_reply->rawHeader("Content-Encoding").isEmpty() && length > m_options.maxPageBytes)
        fail(pageTooLarge(m_options.maxPageBytes));
}

void EmbeddedBrowser::onReadyRead()
{
    m_idleTimer.start(m_options.inactivityTimeoutMs);
    if (m_load->errorStatus) {
        m_load->body += m_reply->read(std::max<qint64>(kErrorBodyBytes - m_load->body.size(), 0));
        if (m_load->body.size() >= kErrorBodyBytes)
            errorAnswer(m_load->errorStatus, m_load->body); // the rest is not waited for
        return;
    }
    const qint64 room = m_options.maxPageBytes + 1 - m_load->body.size();
    m_load->body += m_reply->read(std::max<qint64>(room, 0));
    if (m_load->body.size() > m_options.maxPageBytes) {
        fail(pageTooLarge(m_options.maxPageBytes));
        return;
    }
    if (!m_load->typeChecked && m_load->body.size() >= kSniffBytes) {
        m_load->typeChecked = true;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!isRedirectStatus(status)) {
            if (QString refused;
                !typeAllowed(m_load->contentType, m_load->body.left(kSniffBytes), false, &refused))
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
    m_load->sessionStep.cookiesCame(
        reply->url(),
        reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>());
    if (error != QNetworkReply::NoError && !(status >= 400 && isStatusError(error))) {
        fail(networkReason(error, reply->errorString(), m_load->url.host()));
        return;
    }
    if (!reply->rawHeader("Content-Type").isEmpty())
        m_load->contentType = reply->rawHeader("Content-Type");
    m_refusals.answered(status);
    if (status >= 400) {
        m_load->body += reply->read(std::max<qint64>(kErrorBodyBytes - m_load->body.size(), 0));
        errorAnswer(status, m_load->body);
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
    m_load->body
        += reply->read(std::max<qint64>(m_options.maxPageBytes + 1 - m_load->body.size(), 0));
    dropReply();
    const QByteArray body = std::move(m_load->body);
    m_load->body.clear();
    if (body.size() > m_options.maxPageBytes) {
        fail(pageTooLarge(m_options.maxPageBytes));
        return;
    }
    finishPage(status, m_load->contentType, body);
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
    // The given-up answer's connection is cut, but another of the server's
    // may stay open: the next page gets a network manager of its own, with
    // new connections. The cookies go on.
    QNetworkAccessManager *old = m_network.release();
    m_network = newNetwork();
    old->deleteLater();
}

void EmbeddedBrowser::followRedirect(int status, const QByteArray &location)
{
    const QUrl target = m_load->url.resolved(QUrl::fromEncoded(location));
    // The redirect that answers a form is no page's and is not kept.
    if (!m_load->postAnswer)
        m_load->hops.append({m_load->url, status, location});
    m_load->postAnswer = false;
    if (QString refused; !redirectAllowed(target, location,
                                          m_load->seen.value(target.adjusted(QUrl::RemoveFragment)),
                                          m_load->hops.size(), m_options.maxRedirects, &refused)) {
        fail(refused);
        return;
    }
    if (!m_load->request.redirectHosts.isEmpty()
        && std::none_of(m_load->request.redirectHosts.cbegin(),
                        m_load->request.redirectHosts.cend(),
                        [&](const QUrl &host) { return sameHost(host, target); })) {
        // Set first: the end of the load is told at once.
        m_load->result.redirectNotFollowed = target;
        fail(QStringLiteral("redirect to another host, %1, not followed")
                 .arg(target.toDisplayString().left(200)));
        return;
    }
    if (m_load->sessionStep.goesTo(target)) {
        // Back from the step without the journal's cookie: the session is
        // not accepted. Dropped before the next request, which goes out
        // signed out and is answered as a stranger's.
        dropEndedSession(CookieJar::shared(), m_load->sessionStep.service());
    }
    startStep(target);
}

void EmbeddedBrowser::loadFromCache()
{
    startWork([work = m_pageWork, url = m_load->url, maxBytes = m_options.maxPageBytes,
               parts = m_load->request.parts,
               check = m_load->request.check](const std::atomic<bool> &abandoned) {
        return work->loadCached(url, maxBytes, parts, check, abandoned);
    });
}

void EmbeddedBrowser::finishPage(int status, const QByteArray &contentType, const QByteArray &body)
{
    if (QString refused; !typeAllowed(contentType, body.left(kSniffBytes), true, &refused)) {
        fail(refused);
        return;
    }
    m_idleTimer.stop();
    m_load->body.clear();
    m_load->result.status = status;
    // Kept whatever the server said about caching, with every redirect that
    // led here, so an offline run follows the same chain.
    const bool keep = !m_offline && status == 200;
    startWork([work = m_pageWork, hops = keep ? m_load->hops : QList<RedirectHop>(), keep,
               behindNotice = m_load->notices.confirming(), url = m_load->url, status, contentType,
               body, parts = m_load->request.parts,
               check = m_load->request.check](const std::atomic<bool> &abandoned) {
        return work->storeAndBuild(url, hops, keep, behindNotice, status, contentType, body, parts,
                                   check, abandoned);
    });
}

void EmbeddedBrowser::startWork(WorkerJob<PageOutcome>::Work work)
{
    m_work = WorkerJob<PageOutcome>(std::move(work), &m_workEnd, [this] { collectWork(); });
}

void EmbeddedBrowser::collectWork()
{
    if (!m_work.pending() || !m_work.finished())
        return; // a call of a job given up since
    PageOutcome outcome = m_work.take();
    if (!m_busy || m_quit)
        return;
    if (outcome.redirectStatus != 0) {
        followRedirect(outcome.redirectStatus, outcome.location);
        return;
    }
    m_load->result.document = std::move(outcome.document);
    m_load->result.verdict = std::move(outcome.verdict);
    if (answerNotice(m_load->result.document.notice, m_load->url))
        return;
    settle();
}

bool EmbeddedBrowser::answerNotice(const AdultNotice &notice, const QUrl &pageUrl)
{
    if (!m_load->notices.sendForm(notice, pageUrl))
        return false;
    m_load->noticeDocument = m_load->result.document;
    m_load->formBody = notice.formBody();
    // The chain that led to the notice is kept with it already; what the
    // form's answer leads to is a chain of its own, and so is its loop
    // check: the form's redirect back to the page (reached, say, through
    // the per-journal session step, which asks for it twice) is the first
    // of its chain, not the third of the one before.
    m_load->hops.clear();
    m_load->seen.clear();
    startStep(notice.action);
    return true;
}

void EmbeddedBrowser::settle()
{
    LoadResult &result = m_load->result;
    result.notice = m_load->notices.state();
    result.sessionEnded = m_load->sessionStep.sessionEnded();
    result.serviceRefusal = m_refusals.serviceRefusal();
    m_busy = false;
    if (m_observer.loadEnded)
        m_observer.loadEnded();
}

void EmbeddedBrowser::errorAnswer(int status, const QByteArray &body)
{
    const QByteArray phrase = m_reply
        ? m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()
        : QByteArray();
    const QByteArray retryAfter = m_reply ? m_reply->rawHeader("Retry-After") : QByteArray();
    const QByteArray contentType = m_load->contentType;
    const QByteArray head = body.left(kErrorBodyBytes);
    dropReply();
    m_idleTimer.stop();
    m_load->body.clear();
    m_load->errorStatus = 0;

    const QString answered = statusText(status, phrase);
    QStringList details;
    if (QString title; titleDetail(pageTitle(head, contentType), answered, &title))
        details.append(title);
    if (qint64 wait = 0;
        m_refusals.retryAfterError(status, answered, retryAfter, QDateTime::currentDateTimeUtc(),
                                   m_load->retried == m_load->url, &wait, &details)) {
        // Asked once more, after the wait, still busy: the run's polls (and
        // their Cancel Search) go on meanwhile.
        m_load->retried = m_load->url;
        if (m_observer.retryWaitStarted)
            m_observer.retryWaitStarted(wait, m_load->url);
        later(int(wait * 1000), [this] {
            later(NetworkPacer::shared().waitBefore(m_load->url.host()), [this] { sendRequest(); });
        });
        return;
    }
    // The error page's own words, for the caller to tell a journal that is
    // gone from a page that is not there. Built here from the bounded head
    // already read: a small page, once a failed load.
    const PageDocument errorPage
        = PageDocument::fromBytes(head, contentType, m_load->url, PageDocument::Parts::Text);
    m_load->result.status = status;
    m_load->result.errorTitle = errorPage.title;
    m_load->result.errorText = errorPage.body.innerText.left(LoadResult::kErrorTextChars);
    fail(answerReason(answered, details));
}

void EmbeddedBrowser::notModified()
{
    // No request of ours is conditional, so a 304 can only be taken as "the
    // copy you hold": that is the cached page, when there is one.
    if (const std::optional<CachedResponse> kept
        = m_pageWork->keptPage(m_load->url, m_options.maxPageBytes)) {
        finishPage(kept->status, kept->contentType, kept->body);
        return;
    }
    fail(QStringLiteral("the server answered 304 Not Modified, and no copy of the page is kept"));
}

void EmbeddedBrowser::fail(const QString &reason)
{
    stopLoading();
    m_load->formBody.clear();
    if (m_load->notices.formLedNowhere()) {
        // The notice's form led nowhere: the notice is what the page is.
        m_load->result.document = m_load->noticeDocument;
    } else {
        m_load->result.document = PageDocument::failed(reason);
    }
    settle();
}

void EmbeddedBrowser::stopLoading()
{
    dropReply();
    m_work.abandon();
    m_readAhead.dropClaimed();
    m_stepTimer.stop();
    m_step = nullptr;
    m_idleTimer.stop();
    if (m_load)
        m_load->body.clear(); // what was read of it is no use now
}

void EmbeddedBrowser::dropReply()
{
    m_deadlineTimer.stop();
    m_headerWatch.stop();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    endAnswer(reply);
    reply->deleteLater();
}

void EmbeddedBrowser::endAnswer(QNetworkReply *reply)
{
    // Aborted before its signals are let go: the abort reaches Qt's network
    // thread through one of them, and without it that thread asks the server
    // again once the connection fails. Nothing of ours runs meanwhile, since
    // the reply is no longer m_reply.
    if (reply->isRunning()) {
        reply->abort();
        // That thread hears the abort only when it turns to its events,
        // which it may never do while a server keeps sending headers; the
        // network manager's end would wait seconds for it, and with it this
        // thread. Ended under it, the connection fails at its next read.
        m_headerWatch.cutAnswersConnection();
    }
    reply->disconnect();
}

void EmbeddedBrowser::Quit()
{
    if (m_quit)
        return;
    m_quit = true;
    stopLoading();
    m_readAhead.clear();
    m_aheadList.reset();
    if (m_busy)
        m_load->result.document = PageDocument::failed(QStringLiteral("the browser was closed"));
    m_busy = false;
}

} // namespace tobrin
