#pragma once

#include "platform/textfile.h"
#include "report/reportfile.h"
#include "report/reportsettings.h"

#include <QString>

namespace tobrin::report {

struct ReportCounts {
    qint64 hits = 0;
    qint64 scanned = 0;
};

// The run's sink: the run tells it what happened, the report decides what is
// written, in which blocks and in which order. The file is held open (and
// locked, so a second run on the same report is refused at its start) from
// begin to the end of the run; every block is written whole through it, so
// the file on disk is complete up to its last block at every moment. Only a
// regular file is written, never through a link, and before every block its
// name is checked to still lead to it (see TextFile).
//
// Each call that writes returns false with the reason in *error when a block
// could not be written; the sink then stays failed and writes nothing more
// (later calls give the same reason), so the file keeps what was written
// before the failure.
class ReportSink {
public:
    // Names the file after the settings, creates it anew (an earlier report
    // of the same name is replaced) and writes the head, meta, body-open and
    // settings blocks.
    bool begin(const ReportSettings &settings, QString *error);
    // One post with a match: its hit link block and its hit context block.
    // hitNumber counts the hits of the run, this one included. The snippet
    // is the match context ready for the page (escaped and marked).
    bool hit(const QString &linkAddress, qint64 hitNumber, const QString &snippet, QString *error);
    // The walk is over: the summary, both location notices, the signature
    // and the closing block. absolutePath() then names the finished report.
    bool finish(const ReportCounts &counts, QString *error);
    // The user stopped the run: the report keeps the blocks written so far
    // and is never finished.
    void stop();

    // "results.tmp.<nick>.<year>.<from>-<to>.htm" (or the output path the
    // settings name), once begin has been called.
    QString fileName() const { return m_fileName; }
    // The finished report's full path; empty before finish has succeeded.
    QString absolutePath() const { return m_absolutePath; }

private:
    enum class State { Idle, Open, Finished, Stopped, Failed };
    bool write(const QString &block, BlockWrite mode, QString *error);

    ReportSettings m_settings;
    TextFile m_file;
    QString m_fileName;
    QString m_absolutePath;
    QString m_failure; // why the last write failed
    State m_state = State::Idle;
};

} // namespace tobrin::report
