#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tobrin {

class SettingsStore;

// One item of the browser settings menu: what it writes, what it then tells
// the user, and which item of its pair it enables afterwards.
struct BrowserSwitch {
    QString item; // objectName of the menu item
    QString caption;
    QStringList values; // the value names written, in this order
    QVariant data;
    QString type;    // "REG_SZ" or "REG_DWORD"
    QString message; // lines joined by CRLF
    QString partner; // objectName of the item enabled afterwards
};

// The four switches in menu order: graphics off, graphics on, offline, online.
const QList<BrowserSwitch> &browserSwitches();

// The switch of that menu item ("ie5SetOnlineMode"), or nullptr.
const BrowserSwitch *browserSwitch(const QString &item);

// Writes the switch's values in its order. False, with the reason in words in
// *error, when one could not be written; the values after it are left unwritten.
bool applyBrowserSwitch(SettingsStore &store, const BrowserSwitch &sw, QString *error);

} // namespace tobrin
