/*
 * Returns a null pointer on each call, with a reason when error is given.
 */
#include "platform/embeddedbrowser.h"

namespace tobrin {

std::unique_ptr<Browser> createEmbeddedBrowser(const SettingsStore &, QString *error)
{
    if (error)
        *error = QStringLiteral("the embedded browser is not built yet");
    return nullptr;
}

} // namespace tobrin
