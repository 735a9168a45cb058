#include "platform/stopsignals.h"
#include "tobrin/version.h"
#include "ui/appicon.h"
#include "ui/form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(tobrin::kAppName));
    QApplication::setApplicationVersion(QString::fromLatin1(tobrin::kVersion));
    // Lets the desktop match the window to tobrin.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tobrin"));
    QApplication::setWindowIcon(tobrin::appIcon());

    // The report and the help page go to the desktop through
    // platform/desktopopener: xdg-open, detached from the terminal the window
    // may have been started from (QDesktopServices would hand it the
    // window's own standard streams).

    tobrin::Form1 w;
    // SIGTERM (a session ending, a service manager) or Ctrl+C in the terminal
    // that started it: the same as closing the window, so a search in
    // progress stops first and the program ends with status 0.
    tobrin::StopSignals stopSignals;
    if (QString error; !stopSignals.install(&error))
        qWarning("tobrin: cannot catch SIGTERM: %s", qPrintable(error));
    QObject::connect(&stopSignals, &tobrin::StopSignals::received, &w, [&w] { w.close(); });
    w.show();
    return app.exec();
}
