#pragma once

#include "search/systemrunhost.h"

#include <QString>

#include <cstdio>

namespace tobrin::bench {

// The terminal's host without the terminal, for a benchmark's runs: the log
// goes nowhere, nothing is opened, a message (which a benchmark never
// expects) is said on standard error.
class QuietHost : public SystemRunHost {
public:
    void logReplaced(const QString &) override { }
    void logAppended(const QString &) override { }
    bool cancelRequested() const override { return false; }
    void showMessage(const QString &text) override
    {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    }
    bool openReport(const QString &, QString *) override { return true; }
};

} // namespace tobrin::bench
