/*
 * Builds PageDocument values that carry just a failure reason; fromBytes ignores its input and
 * returns one.
 */
#include "platform/pagedocument.h"

namespace tobrin {

PageDocument PageDocument::fromBytes(const QByteArray &, const QByteArray &, const QUrl &)
{
    return failed(QStringLiteral("not built yet"));
}

PageDocument PageDocument::failed(const QString &reason)
{
    PageDocument d;
    d.failure = reason;
    return d;
}

} // namespace tobrin
