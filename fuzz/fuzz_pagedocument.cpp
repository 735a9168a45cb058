// libFuzzer target: bytes plus a content type in, links and page text out.
// Input: the first line is the Content-Type header, the rest the body.
#include "fuzzchecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString broke = tobrin::fuzz::checkPageDocument(input);
    if (!broke.isEmpty()) {
        std::fprintf(stderr, "page document: %s\n", broke.toUtf8().constData());
        std::abort();
    }
    return 0;
}
