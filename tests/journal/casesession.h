#pragma once

#include "journal/journalserver.h"
#include "journal/runcase.h"
#include "web/cookiejar.h"
#include "web/servicesession.h"

#include <QNetworkCookie>
#include <QUrl>

namespace tobrin::fixture {

// The cookie jar as a case starts it: without the cookies of earlier cases
// (a notice confirmed, a session), and with the case's user signed in at its
// server when it names one, as the user would be by the sign-in of either
// front end. False, with the reason, when the sign-in fails.
inline bool startCaseSession(const RunCase &c, const JournalServer &server, QString *error)
{
    CookieJar::shared().removeIf([](const QNetworkCookie &) { return true; });
    if (c.signedIn.isEmpty())
        return true;
    return signIn(QUrl(server.baseUrl()), c.signedIn, QByteArray(kCasePassword),
                  CookieJar::shared(), "tests", error)
        .has_value();
}

} // namespace tobrin::fixture
