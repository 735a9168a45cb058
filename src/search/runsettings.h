#pragma once

#include <QString>
#include <QStringList>

namespace tobrin {

class SettingsStore;

// What a run takes from the settings store, read once when it starts.
struct RunSettings {
    QString journalServiceAddress; // ends in "/"
    QString helpPageAddress;       // for the report's signature
    QStringList warnings = {};     // about the store itself, logged when the run starts

    // The one place where a run's settings are read from the store.
    static RunSettings fromStore(const SettingsStore &store);
};

} // namespace tobrin
