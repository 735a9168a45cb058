#include "web/samehost.h"

namespace tobrin {

bool sameHost(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &u) {
        const int p = u.port(-1);
        const bool usual = (u.scheme() == QLatin1String("http") && p == 80)
            || (u.scheme() == QLatin1String("https") && p == 443);
        // https on 443 and http without a port both give -1, so they match.
        return usual ? -1 : p;
    };
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

bool downgrades(const QUrl &from, const QUrl &to)
{
    return from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
}

} // namespace tobrin
