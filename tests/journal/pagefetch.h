#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

namespace tobrin::fixture {

// One answer of a fixture server, as the rule tests read pages: no redirect
// is followed, nothing is kept between calls.
struct FetchedPage {
    int status = 0; // 0: no answer
    QByteArray contentType;
    QByteArray location;  // of a redirect
    QByteArray setCookie; // the Set-Cookie headers, one a line
    QByteArray body;
};

// A GET of url (on a fixture server on loopback), with the cookies given as
// one Cookie header ("a=1; b=2"), waited for at most 10 s.
FetchedPage fetchPage(const QUrl &url, const QByteArray &cookies = {});

} // namespace tobrin::fixture
