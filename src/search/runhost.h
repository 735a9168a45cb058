#pragma once

#include "platform/eventwait.h"
#include "search/runsettings.h"
#include "web/browser.h"

#include <QString>

#include <memory>

namespace tobrin {

// Where a run stands, for a front end that shows more than the log.
struct RunProgress {
    QString monthText; // the month being walked, "03"
    // Its year, for a run whose months lie in more than one year ("2004");
    // empty when the run walks one year only, which the front end names
    // elsewhere.
    QString yearText;
    int monthsDone = 0;   // months finished before it
    int monthCount = 0;   // months in the run's range
    qint64 linksDone = 0; // every link seen so far, skipped ones too
    qint64 hits = 0;
};

// All that a search run needs of its front end (the window or the terminal).
class RunHost {
public:
    virtual ~RunHost() = default;

    // The progress log changed: replaced as a whole, or a piece appended at
    // its end. The log text itself lives in ProgressLog.
    virtual void logReplaced(const QString &wholeLog) = 0;
    virtual void logAppended(const QString &piece) = 0;
    // Let pending events run, then pause msec milliseconds with the event loop
    // turning. The run re-enters its front end only here (and in waitFor).
    virtual void wait(int msec) = 0;
    // As wait, but the pause ends as soon as pause.end() is called by an
    // event handled during it (the browser done with its page). A host whose
    // wait turns no event loop, and so runs no such event, may just wait.
    virtual void waitFor(int msec, EventWait &pause)
    {
        (void)pause;
        wait(msec);
    }
    // The cancel flag: true once the user asked the running search to stop.
    // Read on the run's thread only: right after a wait of a busy poll, as the
    // Cancel Search button has always been honoured, and between the waits
    // for a page's test. The test on its worker never calls the host; the
    // run hands it a stop flag of its own and raises it.
    virtual bool cancelRequested() const = 0;
    // A stop that cannot wait for the next busy poll: the window was closed
    // during the run, or the terminal got a second interrupt. Read, on the
    // run's thread as the cancel flag, after every wait of the run (busy
    // polls, link pauses, the waits for a page's test); true ends the run as
    // a stop by the user.
    virtual bool stopDemanded() const { return false; }
    // After each month page and each link; the window's log box says it all
    // already, the terminal draws a progress line from it.
    virtual void progressed(const RunProgress &) { }
    // A modal message with an OK button only; returns when it is closed.
    virtual void showMessage(const QString &text) = 0;
    // Opens the finished report; false, with the reason in words in *error,
    // when it could not be opened.
    virtual bool openReport(const QString &absolutePath, QString *error) = 0;
    // A new hidden browser for one run, made as the run's settings say (its
    // time-out, its User-Agent, its cache's size); nullptr, with the reason
    // in *error, when none can be made.
    virtual std::unique_ptr<Browser> createBrowser(const RunSettings &settings, QString *error) = 0;
};

} // namespace tobrin
