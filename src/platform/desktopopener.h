#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace tobrin {

// Hands a file or a web address to the desktop's program for it (the report
// to the HTML viewer, the help page to the web browser). Never through a shell.
//
// xdg-open is started with the address as its only argument, detached: in a
// session of its own, with /dev/null for its standard streams, so it can
// never read the terminal that started tobrin or write into its output.
// Returns false, with the reason in *error, when nothing could be started, or
// when xdg-open ended at once with an error (no program for the address, or
// that program failed): for a moment after the start the event loop turns
// while it is watched, then it is left to itself.
bool openWithDesktop(const QUrl &address, QString *error = nullptr);

using DesktopOpenHook = std::function<bool(const QUrl &, QString *error)>;
// Replaces how openWithDesktop opens things; an empty hook restores xdg-open.
// Tests install one to see what would have been opened. A hook that fails
// without a reason gets a general one from openWithDesktop.
void setDesktopOpenHook(DesktopOpenHook hook);

} // namespace tobrin
