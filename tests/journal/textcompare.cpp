#include "journal/textcompare.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace tobrin::fixture {

bool sameText(const QString &actual, const QString &expected, const char *what)
{
    if (actual == expected)
        return true;
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    qWarning().noquote() << "\n===== " << what << ": expected =====\n"
                         << expected << "\n===== " << what << ": actual =====\n"
                         << actual << "\n===== first difference at character " << at << " =====";
    return false;
}

QString readUtf8File(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<cannot read %1>").arg(path);
    return QString::fromUtf8(f.readAll());
}

QString readReport(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<no report at %1>").arg(path);
    QStringDecoder decode("windows-1251");
    return decode(f.readAll());
}

QString dotsToPlaceholder(QString log)
{
    static const QRegularExpression dots(
        QStringLiteral("\\n\\.+(?=Page loaded, parsing\\.\\.\\.\\r?\\n|Ok \\r?\\n|\\r?\\n --- "
                       "stopped by user --- )"));
    return log.replace(dots, QStringLiteral("\n@DOTS@"));
}

} // namespace tobrin::fixture
