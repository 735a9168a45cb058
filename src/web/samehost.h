#pragma once

#include <QUrl>

namespace tobrin {

// Whether two addresses are one host as the journal services see it: host
// names compared without regard to case, and the port, each scheme's usual
// one counting as none. http and https of a host are one place, since the
// services serve both.
bool sameHost(const QUrl &a, const QUrl &b);
// Whether going from an address to another leaves https for plain http: what
// one host serves on both is still not sent over the open one.
bool downgrades(const QUrl &from, const QUrl &to);

} // namespace tobrin
