#include "search/runsettings.h"

#include "platform/settingsstore.h"

namespace tobrin {

RunSettings RunSettings::fromStore(const SettingsStore &store)
{
    return RunSettings{store.journalServiceAddress(), store.helpPageAddress(), store.warnings()};
}

} // namespace tobrin
