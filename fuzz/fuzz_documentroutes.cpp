// libFuzzer target: the page document's builder (the pass over the parser's
// events) and the tree builder it is checked against (a walk over libxml2's
// tree) must agree on one input.
// Input as for fuzz_pagedocument: the first line is the Content-Type header,
// the rest the body. Seeded from the page document's corpus.
#include "fuzzchecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString differs = tobrin::fuzz::checkDocumentRoutes(input);
    if (!differs.isEmpty()) {
        std::fprintf(stderr, "document routes: %s\n", differs.toUtf8().constData());
        std::abort();
    }
    return 0;
}
