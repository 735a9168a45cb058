// libFuzzer target: a text and a search string or pattern in; both context
// builders, escaping, marking and the pattern matcher out.
// Input: byte 0 switches, byte 1 the search string's length, the search
// string, then the text (see fuzzchecks.cpp).
#include "fuzzchecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString broke = tobrin::fuzz::checkMatchContext(input);
    if (!broke.isEmpty()) {
        std::fprintf(stderr, "match context: %s\n", broke.toUtf8().constData());
        std::abort();
    }
    return 0;
}
