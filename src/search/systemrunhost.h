#pragma once

#include "search/runhost.h"

namespace tobrin {

// The host members that both programs give alike: the embedded browser made
// from the settings store, waits that turn the event loop, and the report
// opened by the desktop. A front end adds where the log goes, the cancel
// flag and how a message is shown.
class SystemRunHost : public RunHost {
public:
    void wait(int msec) override;
    void waitFor(int msec, EventWait &pause) override;
    bool openReport(const QString &absolutePath, QString *error) override;
    std::unique_ptr<Browser> createBrowser(const RunSettings &settings, QString *error) override;
};

} // namespace tobrin
