#include "platform/desktopopener.h"
#include "platform/stopsignals.h"
#include "tobrin/version.h"
#include "ui/appicon.h"
#include "ui/form1.h"

#include <QApplication>
#include <QDesktopServices>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(tobrin::kAppName));
    QApplication::setApplicationVersion(QString::fromLatin1(tobrin::kVersion));
    // Lets the desktop match the window to tobrin.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tobrin"));
    QApplication::setWindowIcon(tobrin::appIcon());

    // Inside the desktop session the report and the help page open through
    // the desktop's own handlers, never through a shell command line.
    tobrin::setDesktopOpenHook([](const QUrl &address, QString *error) {
        if (QDesktopServices::openUrl(address))
            return true;
        if (error)
            *error = QStringLiteral("the desktop has no program to open %1")
                         .arg(address.toDisplayString());
        return false;
    });

    tobrin::Form1 w;
    // SIGTERM (a session ending, a service manager) or Ctrl+C in the terminal
    // that started it: the same as closing the window, so a search in
    // progress stops first and the program ends with status 0.
    tobrin::StopSignals stopSignals;
    if (const QString error = stopSignals.install(); !error.isEmpty())
        qWarning("tobrin: cannot catch SIGTERM: %s", qPrintable(error));
    QObject::connect(&stopSignals, &tobrin::StopSignals::received, &w, [&w] { w.close(); });
    w.show();
    return app.exec();
}
