#include "tobrin/version.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::fprintf(stderr, "tobrin-search %s: not built yet\n", tobrin::kVersion);
    return 1;
}
