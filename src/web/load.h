#pragma once

#include "html/pagedocument.h"
#include "match/pagetest.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

// One load of the browser as two values: what the caller asks of it
// (LoadRequest, handed to Browser::Navigate) and what it ends with
// (LoadResult, read once Busy() is false). Everything a load needs is in the
// one, everything the caller reads after it in the other, so nothing of one
// load is left over for the next.
namespace tobrin {

// What the load met of an adult-content notice (see AdultNotice).
enum class AdultNoticeState {
    None,         // no notice: the page is the page asked for
    NotConfirmed, // the page is the notice; its form was not sent
    Blocked,      // the page is a notice without a form: the account may not view it
    Confirmed,    // a notice's form was sent and the page is the one behind it
};

// What the load does with a page that is an adult-content notice. With
// confirm, the notice is answered as a reader's browser does, once a load:
// its own form is sent (POST, form-urlencoded) when its action is on one of
// formHosts, or on the notice's own host with pageHost; the answer's cookies
// are kept and its redirect followed to the page behind it. Without confirm
// (the default) nothing is ever sent but GET requests.
struct NoticeRules {
    bool confirm = false;
    QList<QUrl> formHosts;
    bool pageHost = false;
};

// The pages a caller will load next, in order, each with a request like the
// one that carries this list (the same parts, redirect hosts and test). With
// reuse, those the cache keeps are taken from it rather than the service:
// read, built and tested on worker threads ahead of the caller, so that a
// later load of one of them makes no request, waits for no pacing, and says
// reused; one the cache does not keep is loaded as usual. Offline every page
// comes from the cache anyway, so they are read ahead with or without reuse.
struct VisitsAhead {
    QStringList addresses;
    bool reuse = false;
};

// The caller's test of a page's text, run in the job that builds the page as
// soon as its document is there, whether it came from the network or the
// cache, under a budget of budgetMs for the test and its snippet together.
// It must be safe to run on several threads at once. No test: the page is
// only built.
struct PageCheck {
    std::shared_ptr<PageTest> test;
    int budgetMs = 0;
};

struct LoadRequest {
    explicit LoadRequest(QString address = {},
                         PageDocument::Parts parts = PageDocument::Parts::Both)
        : address(std::move(address)), parts(parts)
    {
    }

    QString address;
    // What the caller will read of the document (the links of a month page,
    // the text of a post); the other part may be left empty.
    PageDocument::Parts parts;
    // The hosts a redirect may lead to (scheme, host and port; http and
    // https of one host are one); a redirect anywhere else ends the load
    // there, unfollowed, as a failed load. Empty: any host.
    QList<QUrl> redirectHosts;
    NoticeRules notices;
    // The service whose signed-in session the load carries; empty: none. A
    // load whose redirects go through that service's per-journal session
    // step and come back without the journal's session cookie (ljdomsess.*)
    // has met a session the service no longer accepts: the session leaves
    // the jar there and then, so the page is asked for signed out (the
    // service would only send the reader round again).
    QUrl sessionService;
    // The page's test; its verdict comes with the result.
    PageCheck check;
    // The loads that follow this one (see VisitsAhead). The browser goes on
    // reading the list it was given while the requests carry that same list
    // (the same object); another list replaces it, none ends the reading.
    std::shared_ptr<const VisitsAhead> ahead;
};

struct LoadResult {
    // The page; a failed load gives a document with no links, no text and a
    // reason (PageDocument::failed).
    PageDocument document;
    // Where the load's redirect would have led when it was not followed for
    // the request's redirect hosts; empty otherwise.
    QUrl redirectNotFollowed;
    // The page came from the reading ahead, with no request; and when the
    // cache kept it (invalid when its entry does not say).
    bool reused = false;
    QDateTime keptAt;
    AdultNoticeState notice = AdultNoticeState::None;
    // The load showed that the service no longer accepts the signed-in
    // session: an answer deleted its cookies, or the session step came back
    // without the journal's cookie.
    bool sessionEnded = false;
    // Non-empty once the journal service has refused this program as a
    // whole (its bot-policy block, or refusals of several addresses in a
    // row), in words such as "HTTP 412 Precondition Failed". Every later load
    // then fails at once without asking the service again.
    QString serviceRefusal;
    // The request's test of the page, when it had one and the page is the
    // one asked for (loaded, and no notice in its place).
    std::optional<PageVerdict> verdict;
    // The HTTP status of the last answer the load took as its end (a page,
    // or an error answer); 0 when none came (a transfer that failed).
    int status = 0;
    // For an error answer (400 and above): its page's title and visible
    // text, from the part of the body the browser reads of an error answer,
    // the text cut at kErrorTextChars. What says that a journal is gone
    // (journalStateOf); empty for any other load.
    QString errorTitle;
    QString errorText;
    static constexpr qsizetype kErrorTextChars = 8 * 1024;
};

} // namespace tobrin
