// Writes the program's icon, as the window draws it:
//   tobrin_makeicon FILE.png  the 32 x 32 picture (packaging/tobrin.png)
//   tobrin_makeicon -t DIR    the icon theme's files under DIR:
//                             hicolor/NxN/apps/tobrin.png for every size the
//                             package installs, hicolor/scalable/apps/tobrin.svg
// so the installed icons and the window's own are the same picture.

#include "ui/appicon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageWriter>

#include <cstdio>

namespace {

bool writePng(const QImage &image, const QString &path)
{
    QImageWriter writer(path, "png");
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
}

bool writeTheme(const QString &dir)
{
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(dir).arg(size);
        if (!QDir().mkpath(folder)
            || !writePng(tobrin::appIconImage(size), folder + QStringLiteral("/tobrin.png")))
            return false;
    }
    const QString folder = dir + QStringLiteral("/hicolor/scalable/apps");
    QFile svg(folder + QStringLiteral("/tobrin.svg"));
    if (!QDir().mkpath(folder) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || svg.write(tobrin::appIconSvg().toUtf8()) < 0 || !svg.flush()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(svg.fileName()), qPrintable(svg.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "-t")
        return writeTheme(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png | -t DIR\n", argv[0]);
        return 1;
    }
    return writePng(tobrin::appIconImage(), QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
