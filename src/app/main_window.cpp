#include "platform/controlescape.h"
#include "platform/stopsignals.h"
#include "tobrin/version.h"
#include "ui/appicon.h"
#include "ui/form1.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kHelp[]
    = "Usage: tobrin [OPTION]\n"
      "Opens the tobrin window, which searches the posts of one user's journal on a\n"
      "LiveJournal-engine blog service over a range of months for a string or a\n"
      "regular expression, and writes an HTML report of every match.\n"
      "From a terminal or a script, use tobrin-search instead.\n"
      "\n"
      "Options:\n"
      "  -h, --help     Show this help and exit.\n"
      "  -V, --version  Show the program's version and exit.\n"
      "Qt's own options (-platform, -display, ...) are taken as Qt documents them.\n"
      "\n"
      "See tobrin(1) for more.\n";

// The window takes no arguments of its own, but answers --help and
// --version as a desktop program does, before the window system is reached
// (so they work over ssh or in a build log). Returns -1 to go on.
int answerWithoutWindow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "-V") || !std::strcmp(argv[i], "--version")) {
            std::printf("%s %s\n", tobrin::kAppName, tobrin::kVersion);
            return 0;
        }
    }
    return -1;
}

// Whether a window system can be reached: a platform named (-platform, or
// QT_QPA_PLATFORM, as the tests' offscreen one), or a display of X11 or
// Wayland. Without one Qt aborts, with a hint at reinstalling; the window
// says what is missing in one line instead.
bool displayReachable(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "-platform") || !std::strncmp(argv[i], "-platform=", 10))
            return true;
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char *value = std::getenv(name); value && *value)
            return true;
    return false;
}

// What is left once Qt has taken its own options out: anything there was
// meant for some other program, and opening the window as if nothing had
// been said would hide the mistake. Returns false after saying so.
bool nothingLeftOver(const QStringList &arguments)
{
    if (arguments.size() <= 1)
        return true;
    const QString &first = arguments.at(1);
    // Shown as written, but never with control characters reaching the terminal.
    const QString shown = tobrin::escapeControls(first);
    std::fprintf(stderr, "tobrin: %s '%s'\ntobrin: Try 'tobrin --help' for more information.\n",
                 first.startsWith(QLatin1Char('-')) ? "unknown option" : "unexpected argument",
                 qPrintable(shown));
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const int status = answerWithoutWindow(argc, argv); status >= 0)
        return status;
    if (!displayReachable(argc, argv)) {
        std::fputs("tobrin: no display to open the window on (neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set); from a terminal, use tobrin-search\n",
                   stderr);
        return 2;
    }
    QApplication app(argc, argv);
    if (!nothingLeftOver(QCoreApplication::arguments()))
        return 2;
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
