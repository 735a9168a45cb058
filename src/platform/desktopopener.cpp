#include "platform/desktopopener.h"

#include <QProcess>
#include <QStandardPaths>

namespace tobrin {

namespace {
DesktopOpenHook &hook()
{
    static DesktopOpenHook h;
    return h;
}
} // namespace

void setDesktopOpenHook(DesktopOpenHook h)
{
    hook() = std::move(h);
}

bool openWithDesktop(const QUrl &address, QString *error)
{
    if (hook()) {
        QString why;
        if (hook()(address, &why))
            return true;
        // A hook may fail without saying why; a failure always has a reason.
        if (error)
            *error = why.isEmpty() ? QStringLiteral("no program could be started to open %1")
                                         .arg(address.toDisplayString())
                                   : why;
        return false;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (error)
            *error = QStringLiteral("no program to open %1 (xdg-open is not installed)")
                         .arg(address.toDisplayString());
        return false;
    }
    // Whatever xdg-open picks (a text-mode browser when it finds no desktop)
    // must never read the user's keystrokes or write into a redirected log:
    // it gets /dev/null for all three streams, and startDetached puts it in
    // a session of its own, away from the terminal and its signals.
    QProcess process;
    process.setProgram(opener);
    process.setArguments({address.toString(QUrl::FullyEncoded)});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        if (error)
            *error = QStringLiteral("could not start %1").arg(opener);
        return false;
    }
    return true;
}

} // namespace tobrin
