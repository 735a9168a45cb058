#pragma once

#include "platform/settingsstore.h"
#include "platform/workerjob.h"
#include "web/browser.h"
#include "web/headerwatch.h"
#include "web/noticepolicy.h"
#include "web/pagework.h"
#include "web/readahead.h"
#include "web/refusalpolicy.h"
#include "web/sessionstepwatch.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace tobrin {

// The browser over Qt Network. Reads the offline switch and the User-Agent
// from the store when it is created.
std::unique_ptr<Browser> createEmbeddedBrowser(const SettingsStore &store);

// The browser itself, for tests that need a short inactivity timeout or
// their own cache folder. The transfer runs on the caller's event loop: a
// load moves on only while the caller lets events run (as it does while it
// polls Busy). What a page costs once its bytes are in (the cache's reads and
// writes, decoding, parsing) runs on a worker thread (PageWork); its end is
// taken in by a call queued to this thread, and Busy stays true until then.
class EmbeddedBrowser final : public Browser {
public:
    struct Options {
        int inactivityTimeoutMs = 60000;          // no data for this long ends a load
        qint64 maxPageBytes = 16LL * 1024 * 1024; // decoded bytes
        int maxRedirects = 20;
        // A refused request (429, 503) is asked once more after the wait its
        // Retry-After names, when that is no longer than this.
        int maxRetryAfterSec = 120;
        QString cacheDir; // empty: the XDG cache folder's "tobrin/pages"
        // Past this the cache lets go of the pages used longest ago (never
        // of those this browser kept or read); 0: the store's CacheMegabytes.
        qint64 cacheMaxBytes = 0;
        // One answer may take this long at most, however it trickles.
        int answerDeadlineMs = 180000;
        // An answer's status line and headers. Refused past this much as Qt
        // reports them, or when the connection has taken in this much and the
        // 96 KiB its buffers may hold besides without the headers ending.
        qint64 maxHeaderBytes = 64 * 1024;
        // The User-Agent sent; empty: the store's.
        QString userAgent;
    };

    explicit EmbeddedBrowser(const SettingsStore &store);
    EmbeddedBrowser(const SettingsStore &store, const Options &options);
    ~EmbeddedBrowser() override;

    EmbeddedBrowser(const EmbeddedBrowser &) = delete;
    EmbeddedBrowser &operator=(const EmbeddedBrowser &) = delete;

    void setVisible(bool visible) override { m_visible = visible; }
    bool Visible() const override { return m_visible; }
    void setSilent(bool silent) override { m_silent = silent; }
    bool Silent() const override { return m_silent; }
    bool Offline() const override { return m_offline; }
    using Browser::Navigate;
    void Navigate(const LoadRequest &request) override;
    bool Busy() const override { return m_busy; }
    const LoadResult &Result() const override;
    void setObserver(LoadObserver observer) override { m_observer = std::move(observer); }
    void Quit() override;

private:
    void startStep(const QUrl &url);
    void later(int msec, std::function<void()> step);
    void sendRequest();
    void loadFromCache();
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onIdle();
    // A redirect from the current address to location: follows it, or ends
    // the load when it may not be followed.
    void followRedirect(int status, const QByteArray &location);
    void finishPage(int status, const QByteArray &contentType, const QByteArray &body);
    // A final answer of 400 or above: a failed load, after one wait and one
    // more request when the service asked for that.
    void errorAnswer(int status, const QByteArray &body);
    void notModified();
    // A read of visitsAhead's has ended: takes the claimed page once it is
    // there, or loads it as usual when the cache had none to give.
    void collectReadAhead();
    void startWork(WorkerJob<PageOutcome>::Work work);
    // Takes the worker's result: called on this thread once it is there.
    void collectWork();
    // A page that is an adult-content notice: true when its form is sent,
    // and the load goes on.
    bool answerNotice(const AdultNotice &notice, const QUrl &pageUrl);
    // The load is over: its document is m_document.
    void settle();
    void fail(const QString &reason);
    // A failure after which the server's connections are not trusted again:
    // the next request goes over new ones.
    void failAndRenew(const QString &reason);
    void renewNetwork();
    // Ends all the browser is doing for its current page: the answer, the
    // worker's job, a pending step and the timers; what was read of the body.
    void stopLoading();
    void dropReply();
    // Stops the reply's signals; aborts it, and ends its connection at once,
    // when it is still coming.
    void endAnswer(QNetworkReply *reply);

    // Everything of one load, made anew by each Navigate, so that nothing of
    // one load is left over for the next.
    struct Load {
        Load(LoadRequest request, bool offline);

        const LoadRequest request;
        LoadResult result;
        QUrl url;                // the address being fetched now
        QList<RedirectHop> hops; // redirects so far
        QHash<QUrl, int> seen;   // addresses fetched in this chain, and how often
        QByteArray body;
        QByteArray contentType;
        bool typeChecked = false;
        int errorStatus = 0; // the status of an error answer whose body is being read
        QUrl retried;        // the address asked once more after a refusal
        // Adult-content notices (see NoticeRules).
        NoticePolicy notices;
        PageDocument noticeDocument; // the notice, handed over when its form leads nowhere
        QByteArray formBody;         // non-empty: the next request posts it
        bool postAnswer = false;     // the answer awaited is the form's
        // The signed-in session (see LoadRequest::sessionService).
        SessionStepWatch sessionStep;
    };

    // The reading ahead a request asks for: started anew for a list it was
    // not reading, ended for none.
    void readAhead(const LoadRequest &request);

    Options m_options;
    QByteArray m_userAgent;
    bool m_offline = false;
    bool m_visible = false;
    bool m_silent = false;
    bool m_busy = false;
    bool m_quit = false;
    LoadObserver m_observer;
    std::unique_ptr<Load> m_load; // the last load, once there was one

    std::unique_ptr<QNetworkAccessManager> m_network;
    // Shared with the worker, which may still be writing a page after a run
    // dropped this browser.
    std::shared_ptr<PageWork> m_pageWork;
    QPointer<QNetworkReply> m_reply;
    QTimer m_stepTimer;           // pacing waits, and the deferred end of loads that fail at once
    std::function<void()> m_step; // what m_stepTimer runs
    QTimer m_idleTimer;
    QTimer m_deadlineTimer; // the answer's whole time
    HeaderWatch m_headerWatch;
    RefusalPolicy m_refusals;
    // Where the worker's end is handed to this thread; outlives m_work.
    QObject m_workEnd;
    // The worker's part of the load in progress.
    WorkerJob<PageOutcome> m_work;
    // The pages read from the cache ahead of their visits; the claimed one is
    // the page being loaded, when the load waits for it.
    ReadAhead m_readAhead;
    std::shared_ptr<const VisitsAhead> m_aheadList;               // the list m_readAhead reads
    PageDocument::Parts m_aheadParts = PageDocument::Parts::Both; // what its reads build
};

// The same, made with options of the caller's own (a front end's time-out
// and User-Agent).
std::unique_ptr<Browser> createEmbeddedBrowser(const SettingsStore &store,
                                               const EmbeddedBrowser::Options &options);

} // namespace tobrin
