#include "web/sessionstepwatch.h"

#include "web/servicesession.h"

namespace tobrin {

void SessionStepWatch::cookiesCame(const QUrl &from, const QList<QNetworkCookie> &cookies)
{
    if (deletesSessionCookies(from, m_service, cookies))
        m_ended = true;
    if (m_inStep && givesDomainSession(cookies))
        m_stepGaveSession = true;
}

bool SessionStepWatch::goesTo(const QUrl &next)
{
    if (m_service.isEmpty() || m_offline)
        return false;
    const bool step = isSessionStep(next, m_service);
    if (step && !m_inStep) {
        m_inStep = true;
        m_stepGaveSession = false;
    } else if (!step && m_inStep) {
        m_inStep = false;
        // Leaving the step judges what cookiesCame() has seen so far, so an answer's cookies have
        // to be reported before the address it redirects to.
        if (!m_stepGaveSession) {
            m_ended = true;
            return true;
        }
    }
    return false;
}

} // namespace tobrin
