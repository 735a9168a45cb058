#include "web/noticepolicy.h"

#include "web/answerrules.h"
#include "web/samehost.h"

#include <algorithm>

namespace tobrin {

void NoticePolicy::setNotices(bool confirm, const QList<QUrl> &formHosts, bool pageHost)
{
    m_confirm = confirm;
    m_formHosts = formHosts;
    m_formOnPageHost = pageHost;
}

bool NoticePolicy::sendForm(const AdultNotice &notice, const QUrl &pageUrl)
{
    switch (notice.kind) {
    case AdultNotice::Kind::None:
        if (m_confirming)
            m_state = AdultNoticeState::Confirmed;
        return false;
    case AdultNotice::Kind::Blocked:
        m_state = AdultNoticeState::Blocked;
        return false;
    case AdultNotice::Kind::Form:
        break;
    }
    // Once a load: a notice that comes back after its form was sent stays.
    if (!m_confirm || m_offline || m_confirming || !formAllowed(notice.action, pageUrl)) {
        m_state = AdultNoticeState::NotConfirmed;
        return false;
    }
    m_confirming = true;
    return true;
}

bool NoticePolicy::formLedNowhere()
{
    // Only a form whose outcome is still open counts; once sendForm() has settled the state, a
    // later failure changes nothing.
    if (!m_confirming || m_state != AdultNoticeState::None)
        return false;
    m_state = AdultNoticeState::NotConfirmed;
    return true;
}

bool NoticePolicy::formAllowed(const QUrl &action, const QUrl &pageUrl) const
{
    // An https page's form, or one for an https service, never goes out in
    // the open, though the services serve http beside it.
    return answers::isWebAddress(action) && !downgrades(pageUrl, action)
        && ((m_formOnPageHost && sameHost(action, pageUrl))
            || std::any_of(m_formHosts.cbegin(), m_formHosts.cend(), [&](const QUrl &host) {
                   return sameHost(host, action) && !downgrades(host, action);
               }));
}

} // namespace tobrin
