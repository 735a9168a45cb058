/*
 * Builds a run's settings from the store, leaving noDataTimeoutMs and userAgent at their defaults.
 */
#include "search/runsettings.h"

#include "platform/settingsstore.h"

namespace tobrin {

RunSettings RunSettings::fromStore(const SettingsStore &store)
{
    // Filled by position, in the order the struct declares its fields.
    RunSettings settings{store.journalServiceAddress(), store.helpPageAddress(), store.warnings()};
    settings.cacheMegabytes = store.cacheMegabytes();
    return settings;
}

} // namespace tobrin
