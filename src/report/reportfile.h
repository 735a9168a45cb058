#pragma once

#include <QString>

// The report file: its name, the writing of one block, where it lies, and
// opening it when finished.
//
// Failures are returned as words, never thrown. When a write fails the run
// stops at once: it logs the reason, keeps the progress log as it is (the log
// holds every hit found so far, the report may not), tells the user with a
// message, quits the browser and does not open the report, which stays on
// disk complete up to the last block that was written. A report that was
// written in full but could not be opened is still a completed run; the user
// is told why it did not open.
namespace tobrin::report {

// "results.tmp.<nick>.<year>.<from>-<to>.htm" from the texts as typed; a path
// separator or NUL in them becomes "_" so the name stays a plain file name in
// the working directory.
QString reportFileName(const QString &nick, const QString &year, const QString &fromMonth,
                       const QString &toMonth);

// Writes one block: bRewrite > 0 creates the file anew with the block as its
// whole content, otherwise the block is appended. Opens and closes the file
// for this block alone. Returns an empty string on success, else what went
// wrong in words (the run logs it, tells the user, and stops).
// An append that finds no file fails: the report was removed during the run.
QString WriteString(const QString &strFileName, const QString &strText, int bRewrite);

struct ReportLocation {
    QString absolutePath;  // working directory + "/" + name
    QString folderAddress; // the folder of absolutePath, with its trailing "/"
};
// The folder address is a bare path with forward slashes, as the button has
// always opened it; the report's name appearing in the folder's own path
// leaves that path intact.
ReportLocation locateReport(const QString &fileName);

// Opens the finished report with the desktop's program for HTML documents.
// Empty on success, else the reason in words.
QString openReport(const QString &absolutePath);

} // namespace tobrin::report
