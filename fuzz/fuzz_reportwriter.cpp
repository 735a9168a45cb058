// libFuzzer target: texts in, a whole report out (see fuzzchecks.h for the input).
#include "fuzzchecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString broke = tobrin::fuzz::checkReportWriter(input);
    if (!broke.isEmpty()) {
        std::fprintf(stderr, "report writer: %s\n", broke.toUtf8().constData());
        std::abort();
    }
    return 0;
}
