#pragma once

#include "platform/browser.h"
#include "platform/settingsstore.h"

#include <memory>

namespace tobrin {

// The browser over Qt Network. Reads the offline switch and the User-Agent
// from the store when it is created.
std::unique_ptr<Browser> createEmbeddedBrowser(const SettingsStore &store, QString *error = nullptr);

} // namespace tobrin
