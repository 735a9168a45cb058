#pragma once

#include "html/pagedocument.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <any>
#include <atomic>
#include <functional>

namespace tobrin {

// The browser object that the search runs and the help item drive. The runs
// depend on exactly these members and on what the comments promise.
// What the last load met of an adult-content notice (see AdultNotice).
enum class AdultNoticeState {
    None,         // no notice: the page is the page asked for
    NotConfirmed, // the page is the notice; its form was not sent
    Blocked,      // the page is a notice without a form: the account may not view it
    Confirmed,    // a notice's form was sent and the page is the one behind it
};

class Browser {
public:
    virtual ~Browser() = default;

    // Hidden: shows nothing. Visible: Navigate hands the address to the
    // desktop's web browser (that is how the help page opens); becoming
    // visible shows nothing by itself.
    virtual void setVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    // Silent: no dialog boxes of its own (this browser never opens any).
    virtual void setSilent(bool silent) = 0;
    virtual bool Silent() const = 0;
    // True when the settings store's offline switch was on when the browser
    // was created; pages then come from the disk cache only.
    virtual bool Offline() const = 0;
    // Starts loading and returns at once; Busy() is already true on return.
    // parts: what the caller will read of the document (the links of a month
    // page, the text of a post); the other part may be left empty.
    virtual void Navigate(const QString &address,
                          PageDocument::Parts parts = PageDocument::Parts::Both)
        = 0;
    // True until the page and its document are ready (or the load failed).
    // The caller must let the event loop turn while it polls.
    virtual bool Busy() const = 0;
    // Called on the thread that drives the browser each time a load ends
    // (Busy() has just turned false, the document is ready), so that a caller
    // waiting for the page can stop waiting at once instead of at its next
    // poll. Not called when Busy() is already false on Navigate's return, nor
    // for Quit. It only notes the end (ends a wait); it starts no new load.
    virtual void setLoadEnded(std::function<void()> loadEnded) { (void)loadEnded; }
    // Called when the service asked to wait (429 or 503 with Retry-After)
    // and the browser waits that many seconds before it asks for the
    // address once more; Busy() stays true meanwhile.
    virtual void
    setRetryWaitStarted(std::function<void(qint64 seconds, const QUrl &address)> started)
    {
        (void)started;
    }
    // The document of the page last loaded, once Busy() is false. Stays valid
    // (the same object) until the next Navigate. A failed load gives a document
    // with no links, no text and a reason.
    virtual const PageDocument &Document() const = 0;
    // The pages the caller is about to visit, in order, and the parts it
    // will read of each (as Navigate's parts). With reuse, those
    // the cache keeps are taken from it rather than the service: read and
    // built now, on worker threads, ahead of the caller, so that a later
    // Navigate to one of them makes no request, waits for no pacing, and
    // says Reused(); one the cache does not keep is loaded as usual. Offline
    // every page comes from the cache anyway, so they are read ahead with or
    // without reuse. Replaces the addresses given before; an empty list ends
    // the reading ahead.
    virtual void visitsAhead(const QStringList &addresses, PageDocument::Parts parts, bool reuse)
    {
        (void)addresses;
        (void)parts;
        (void)reuse;
    }
    // True when the page last loaded came from visitsAhead's reading.
    virtual bool Reused() const { return false; }
    // The caller's own work on a page, done on the worker that read it ahead
    // as soon as its document is built (a post's test, say), so that it too
    // is done in parallel ahead of the caller and needs no thread of its own
    // later. It must be safe to run on several threads at once, and should
    // end early once abandoned (the page is no longer wanted). Given before
    // visitsAhead, for the reads started from then on; empty: none.
    using AheadWork
        = std::function<std::any(const PageDocument &document, const std::atomic<bool> &abandoned)>;
    virtual void setAheadWork(AheadWork work) { (void)work; }
    // What that work gave for the page last loaded, when Reused(); empty
    // otherwise (the page came from the service, or no work was given).
    virtual const std::any &aheadResult() const
    {
        static const std::any none;
        return none;
    }
    // Ends the browser: any transfer is aborted; later calls do nothing.
    virtual void Quit() = 0;
    // Non-empty once the journal service has refused this program as a whole
    // (its bot-policy block, or refusals of several addresses in a row), in
    // words such as "HTTP 412 Precondition Failed". Every later Navigate then
    // fails at once without asking the service again.
    virtual QString serviceRefusal() const { return {}; }
    // The hosts a redirect may lead to from now on (scheme, host and port;
    // http and https of one host are one); a redirect anywhere else ends the
    // load there, unfollowed, as a failed load. Empty: any host.
    virtual void setRedirectHosts(const QList<QUrl> &hosts) { (void)hosts; }
    // Where the last load's redirect would have led when it was not followed
    // for setRedirectHosts; empty otherwise.
    virtual QUrl redirectNotFollowed() const { return {}; }
    // For the loads from now on: with confirm, a page that is an adult-content
    // notice is answered as a reader's browser does, once a load: its own
    // form is sent (POST, form-urlencoded) when its action is on one of
    // formHosts, or on the notice's own host with pageHost; the answer's
    // cookies are kept and its redirect followed to the page behind it.
    // Without confirm (the default) nothing is ever sent but GET requests.
    virtual void setAdultNotices(bool confirm, const QList<QUrl> &formHosts, bool pageHost)
    {
        (void)confirm;
        (void)formHosts;
        (void)pageHost;
    }
    virtual AdultNoticeState adultNotice() const { return AdultNoticeState::None; }
    // The service whose signed-in session the loads from now on carry; empty
    // (the default): none. A load whose redirects go through that service's
    // per-journal session step and come back without the journal's session
    // cookie (ljdomsess.*) has met a session the service no longer accepts:
    // the session leaves the jar there and then, so the page is asked for
    // signed out (the service would only send the reader round again).
    virtual void setSessionService(const QUrl &service) { (void)service; }
    // True when the last load showed that the service no longer accepts the
    // signed-in session: an answer deleted its cookies, or the session step
    // above came back without the journal's cookie.
    virtual bool sessionEnded() const { return false; }
};

} // namespace tobrin
