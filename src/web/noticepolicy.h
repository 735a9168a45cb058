#pragma once

#include "html/adultnotice.h"
#include "web/browser.h"

#include <QList>
#include <QUrl>

namespace tobrin {

// What the browser makes of an adult-content notice in place of a page: a
// notice without a form blocks the page; a notice's form is sent, once a
// load, only when the reader asked for that (Browser::setAdultNotices), the
// browser is online and the form goes to a host allowed for it, never from
// https to http; a page that
// comes after the form was sent is the one behind the notice.
class NoticePolicy {
public:
    explicit NoticePolicy(bool offline) : m_offline(offline) { }

    // See Browser::setAdultNotices.
    void setNotices(bool confirm, const QList<QUrl> &formHosts, bool pageHost);
    // The page at pageUrl came, with its notice (Kind::None for most pages).
    // True when the notice's form is to be sent now, to notice.action; false
    // when the page is what the load gives, and state() says what it is.
    bool sendForm(const AdultNotice &notice, const QUrl &pageUrl);
    // The load failed. True when the form sent led nowhere, so the notice is
    // what the page is (state() is NotConfirmed from now on).
    bool formLedNowhere();
    // This load sent a notice's form.
    bool confirming() const { return m_confirming; }
    AdultNoticeState state() const { return m_state; }

private:
    bool formAllowed(const QUrl &action, const QUrl &pageUrl) const;

    bool m_offline;
    bool m_confirm = false;
    QList<QUrl> m_formHosts;
    bool m_formOnPageHost = false;
    AdultNoticeState m_state = AdultNoticeState::None;
    bool m_confirming = false;
};

} // namespace tobrin
