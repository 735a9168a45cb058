/*
 * Keeps a fixed table of settings switches and writes a chosen row to the store. browserSwitch
 * finds a row by its exact item name, and applyBrowserSwitch writes that row's one data and type
 * under each of its value names. Rows form pairs that name each other as partner and write
 * opposite data to the same values.
 */
#include "platform/browserswitches.h"

#include "platform/settingsstore.h"

namespace tobrin {

const QList<BrowserSwitch> &browserSwitches()
{
    // Built on the first call and kept until the program ends, so row pointers from browserSwitch
    // stay valid and must not be deleted.
    static const QList<BrowserSwitch> switches = [] {
        const QStringList graphics{SettingsStore::kInlineVideosValue,
                                   SettingsStore::kInlineImagesValue,
                                   SettingsStore::kBackgroundSoundsValue};
        const QStringList offline{SettingsStore::kOfflineValue};
        const QString sz = QStringLiteral("REG_SZ");
        const QString dword = QStringLiteral("REG_DWORD");
        return QList<BrowserSwitch>{
            {QStringLiteral("ie5TurnGraphicsOff"), QStringLiteral("Turn Graphics Off"), graphics,
             QStringLiteral("no"), sz,
             QStringLiteral("Have set IE 5.0 registry keys to turn off graphics."),
             QStringLiteral("ie5TurnGraphicsOn")},
            {QStringLiteral("ie5TurnGraphicsOn"), QStringLiteral("Turn Graphics On"), graphics,
             QStringLiteral("yes"), sz,
             QStringLiteral("Have set IE 5.0 registry keys to turn on graphics, video and sounds."),
             QStringLiteral("ie5TurnGraphicsOff")},
            {QStringLiteral("ie5SetOfflineMode"), QStringLiteral("Set Offline Mode"), offline, 1,
             dword,
             QStringLiteral("Have set registry keys to force Offline Mode.\r\n"
                            "(Search locally cached Internet pages.)"),
             QStringLiteral("ie5SetOnlineMode")},
            {QStringLiteral("ie5SetOnlineMode"), QStringLiteral("Set Online Mode"), offline, 0,
             dword,
             QStringLiteral("Have set registry keys to force Online Mode.\r\n"
                            "( Search the online Internet pages :-) )"),
             QStringLiteral("ie5SetOfflineMode")},
        };
    }();
    return switches;
}

const BrowserSwitch *browserSwitch(const QString &item)
{
    for (const BrowserSwitch &sw : browserSwitches())
        if (sw.item == item)
            return &sw;
    return nullptr;
}

bool applyBrowserSwitch(SettingsStore &store, const BrowserSwitch &sw, QString *error)
{
    // Nothing is rolled back: if the second of the three graphics values fails, the first keeps
    // its new data and the third is never tried.
    for (const QString &value : sw.values) {
        if (!store.RegWrite(value, sw.data, sw.type, error))
            return false;
    }
    return true;
}

} // namespace tobrin
