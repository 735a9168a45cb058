// libFuzzer target: the bytes of a cookies.txt in; what is taken is safe, what is written reads
// back.
#include "fuzzchecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString broke = tobrin::fuzz::checkCookieJar(input);
    if (!broke.isEmpty()) {
        std::fprintf(stderr, "cookie jar: %s\n", broke.toUtf8().constData());
        std::abort();
    }
    return 0;
}
