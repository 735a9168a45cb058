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
    if (hook())
        return hook()(address, error);
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (error)
            *error = QStringLiteral("no program to open %1 (xdg-open is not installed)")
                         .arg(address.toDisplayString());
        return false;
    }
    if (!QProcess::startDetached(opener, {address.toString(QUrl::FullyEncoded)})) {
        if (error)
            *error = QStringLiteral("could not start %1").arg(opener);
        return false;
    }
    return true;
}

} // namespace tobrin
