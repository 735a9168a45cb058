#include "report/reportblocks.h"

namespace tobrin::report {
QString headBlock() { return {}; }
QString metaBlock() { return {}; }
QString bodyOpenBlock() { return {}; }
QString settingsBlock(const QString &, const QString &, const QString &, const QString &,
                      const QString &, const QString &) { return {}; }
QString hitLinkBlockPlain(const QString &, const QString &, qint64) { return {}; }
QString hitLinkBlockPattern(const QString &, const QString &, qint64) { return {}; }
QString hitContextBlockPlain(const QString &) { return {}; }
QString hitContextBlockPattern(const QString &) { return {}; }
QString summaryBlock(qint64, qint64) { return {}; }
QString locationNoticeEnglish(const QString &, const QString &) { return {}; }
QString locationNoticeRussian(const QString &) { return {}; }
QString signatureBlock(const QString &, const QString &) { return {}; }
QString closingBlock() { return {}; }
} // namespace tobrin::report
