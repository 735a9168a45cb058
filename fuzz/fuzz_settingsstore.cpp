// libFuzzer target: the bytes of a settings file in, every typed value and a write read back out.
#include "fuzzchecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString broke = tobrin::fuzz::checkSettingsStore(input);
    if (!broke.isEmpty()) {
        std::fprintf(stderr, "settings store: %s\n", broke.toUtf8().constData());
        std::abort();
    }
    return 0;
}
