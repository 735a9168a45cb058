#pragma once

#include "report/reportsettings.h"

#include <QString>

// The text of every block of the report, byte for byte as a run writes them.
// Each function gives one block; the report sink writes each as one block.
namespace tobrin::report {

QString headBlock();
QString metaBlock();
QString bodyOpenBlock();
// The settings as typed: nick, year, search string, year address, months.
QString settingsBlock(const ReportSettings &settings);
// The link address is written into the href with &, ", < and > as character
// references; the search string as typed.
QString hitLinkBlockPlain(const QString &linkAddress, const QString &searchString,
                          qint64 hitNumber);
QString hitLinkBlockPattern(const QString &linkAddress, const QString &searchString,
                            qint64 hitNumber);
QString hitContextBlockPlain(const QString &markedSnippet);
QString hitContextBlockPattern(const QString &snippet);
QString summaryBlock(qint64 hitCount, qint64 scannedCount);
QString locationNoticeEnglish(const QString &absolutePath, const QString &folderAddress);
QString locationNoticeRussian(const QString &absolutePath);
QString signatureBlock(const QString &helpPageAddress, const QString &journalServiceAddress);
QString closingBlock();

} // namespace tobrin::report
