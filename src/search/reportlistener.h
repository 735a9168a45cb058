#pragma once

#include "report/reportsink.h"
#include "search/runevents.h"

namespace tobrin {

// Drives the run's report from its events: the report opens when the walk
// starts, takes every hit with its snippet, is finished when the run is, and
// is left unfinished when the run is stopped or refused by the service.
//
// A block that cannot be written is no event of its own: the run asks
// failed() after each event that writes, and ends.
class ReportListener : public RunEvents {
public:
    // outputPath: empty for the usual name in the working directory, else a
    // folder or a file name (see report::reportPathFor).
    // onStandardOutput: the file is copied to standard output at the end
    // (see report::ReportSettings::onStandardOutput).
    explicit ReportListener(QString outputPath, bool onStandardOutput = false)
        : m_outputPath(std::move(outputPath)), m_onStandardOutput(onStandardOutput)
    {
    }

    void runStarted(const RunStarted &e) override;
    void walkStarted(const WalkStarted &e) override;
    void hit(const Hit &e) override;
    void runFinished(const RunFinished &e) override;
    void serviceRefused(const ServiceRefused &e) override;
    void runStopped(const RunStopped &e) override;

    // True once a block could not be written; failure() then says why (it may
    // be empty when the file gave no reason).
    bool failed() const { return m_failed; }
    QString failure() const { return m_failure; }
    // The report's name, once the walk has started.
    QString fileName() const { return m_sink.fileName(); }
    // The finished report's full path; empty before the run has finished.
    QString absolutePath() const { return m_sink.absolutePath(); }

private:
    void written(bool ok);

    const QString m_outputPath;
    const bool m_onStandardOutput;
    report::ReportSettings m_settings;
    report::ReportSink m_sink;
    bool m_failed = false;
    QString m_failure;
};

} // namespace tobrin
