#pragma once

#include <QString>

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
QString WriteString(const QString &strFileName, const QString &strText, int bRewrite);

struct ReportLocation {
    QString absolutePath;  // working directory + "/" + name
    QString folderAddress; // the folder of absolutePath, with its trailing "/"
};
ReportLocation locateReport(const QString &fileName);

// Opens the finished report with the desktop's program for HTML documents.
// Empty on success, else the reason in words.
QString openReport(const QString &absolutePath);

} // namespace tobrin::report
