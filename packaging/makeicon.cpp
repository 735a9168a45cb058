// Writes the program's icon, as the window draws it, to the PNG file named on
// the command line: packaging/tobrin.png is made with this, so the installed
// icon and the window's own are the same picture.

#include "ui/appicon.h"

#include <QCoreApplication>
#include <QImageWriter>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 1;
    }
    QImageWriter writer(QString::fromLocal8Bit(argv[1]), "png");
    if (!writer.write(tobrin::appIconImage())) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
