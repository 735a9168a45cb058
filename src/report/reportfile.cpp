#include "report/reportfile.h"

#include "platform/desktopopener.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace tobrin::report {

namespace {

// The user's texts stay as typed but for what would make the name a path.
QString asNamePart(QString text)
{
    text.replace(QLatin1Char('/'), QLatin1Char('_'));
    text.replace(QChar(u'\0'), QLatin1Char('_'));
    return text;
}

} // namespace

QString reportFileName(const QString &nick, const QString &year, const QString &fromMonth,
                       const QString &toMonth)
{
    return QStringLiteral("results.tmp.") + asNamePart(nick) + QLatin1Char('.') + asNamePart(year)
        + QLatin1Char('.') + asNamePart(fromMonth) + QLatin1Char('-') + asNamePart(toMonth)
        + QStringLiteral(".htm");
}

bool WriteString(const QString &strFileName, const QString &strText, BlockWrite mode,
                 QString *error)
{
    TextFile file;
    const bool opened = mode == BlockWrite::Rewrite ? file.create(strFileName, error)
                                                    : file.openExisting(strFileName, error);
    return opened && file.write(strText, error);
}

QString reportPathFor(const QString &output, const QString &usualName)
{
    if (output.isEmpty())
        return usualName;
    if (output.endsWith(QLatin1Char('/')) || QFileInfo(output).isDir())
        return QDir(output).filePath(usualName);
    return output;
}

ReportLocation locateReport(const QString &fileName)
{
    ReportLocation where;
    where.absolutePath = QDir::cleanPath(QDir::current().absoluteFilePath(fileName));
    // Cut at the last separator rather than removing the name wherever it
    // occurs, so a folder whose own path holds the name keeps it.
    where.folderAddress
        = where.absolutePath.left(where.absolutePath.lastIndexOf(QLatin1Char('/')) + 1);
    return where;
}

bool openReport(const QString &absolutePath, QString *error)
{
    return openWithDesktop(QUrl::fromLocalFile(absolutePath), error);
}

} // namespace tobrin::report
