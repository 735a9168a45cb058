#pragma once

#include <QString>

// The report file: its name, the writing of one block, where it lies, and
// opening it when finished.
//
// A failure is a false return with the reason in words, never thrown. When a write fails the run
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

// Where the report of a run goes. output empty: the usual name, in the
// working directory. output an existing folder, or ending in "/": the usual
// name in that folder. Anything else: output is the file's own name.
QString reportPathFor(const QString &output, const QString &usualName);

enum class BlockWrite {
    Rewrite, // the file is created anew with the block as its whole content
    Append,  // the block is appended to the existing file
};

// Writes one block, opening and closing the file for this block alone. False,
// with what went wrong in words in *error, when the block was not written.
// An append that finds no file fails: the report was removed during the run.
bool WriteString(const QString &strFileName, const QString &strText, BlockWrite mode,
                 QString *error);

struct ReportLocation {
    QString absolutePath;  // working directory + "/" + name
    QString folderAddress; // the folder of absolutePath, with its trailing "/"
};
// The folder address is a bare path with forward slashes, as the button has
// always opened it; the report's name appearing in the folder's own path
// leaves that path intact.
ReportLocation locateReport(const QString &fileName);

// Opens the finished report with the desktop's program for HTML documents.
// False, with the reason in words in *error, when nothing could open it.
bool openReport(const QString &absolutePath, QString *error);

} // namespace tobrin::report
