#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QUrl>

namespace tobrin {

// Watches one load for a sign that the service no longer takes the
// signed-in session (see Browser::setSessionService): an answer that deletes
// the session's cookies, or a redirect chain that goes through the service's
// per-journal session step and comes back without the journal's cookie.
// Told each address the chain goes to and each answer's cookies; what is to
// be done with the ended session is the caller's.
class SessionStepWatch {
public:
    // An offline browser follows chains kept in the cache, which carry no
    // cookies to judge by.
    explicit SessionStepWatch(bool offline) : m_offline(offline) { }

    // The service whose session the loads carry; empty: none.
    void setService(const QUrl &service) { m_service = service; }
    const QUrl &service() const { return m_service; }
    // The answer of this load from the address from set these cookies.
    void cookiesCame(const QUrl &from, const QList<QNetworkCookie> &cookies);
    // The chain goes on to next. True when this leaves the session step
    // without the journal's cookie: the session ended just now, and is to be
    // dropped before the next request, which then goes out signed out.
    bool goesTo(const QUrl &next);
    // The load showed that the session ended (see Browser::sessionEnded).
    bool sessionEnded() const { return m_ended; }

private:
    bool m_offline;
    QUrl m_service;
    bool m_inStep = false;          // the chain is inside the service's session step
    bool m_stepGaveSession = false; // and the step gave the journal's cookie
    bool m_ended = false;
};

} // namespace tobrin
