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
    // How the run's browser is made, where a front end says more than the
    // store (the terminal's --timeout and --user-agent).
    int noDataTimeoutMs = 0; // no data for this long ends a load; 0: the browser's own
    QString userAgent = {};  // empty: the store's
    // How large the page cache may grow (the store's CacheMegabytes, or the
    // terminal's --cache-size); 0: the browser's own reading of the store.
    int cacheMegabytes = 0;

    // The one place where a run's settings are read from the store.
    static RunSettings fromStore(const SettingsStore &store);
};

} // namespace tobrin
