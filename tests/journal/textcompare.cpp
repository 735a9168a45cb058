/*
 * Compares whole texts or byte strings and, when they differ, prints both with the place where
 * they part. sameText and sameBytes share firstDifference and printBoth. The two readers return a
 * marker text for a file that cannot be opened, so a comparison with it fails and shows the path.
 * dotsToPlaceholder evens out the one part of a log that depends on timing.
 */
#include "journal/textcompare.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace tobrin::fixture {

namespace {

// The character at a place, by its code, or "end" past the end.
QString codeAt(const QString &text, qsizetype at)
{
    if (at >= text.size())
        return QStringLiteral("end");
    return QStringLiteral("U+%1").arg(uint(text.at(at).unicode()), 4, 16, QLatin1Char('0'));
}

// Where two texts or byte strings first part: the length of their common
// start.
template <typename Text>
qsizetype firstDifference(const Text &actual, const Text &expected)
{
    // "abc" against "abd" gives 2, and so does "ab" against "abc", where the shorter side is then
    // reported as "end".
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return at;
}

void printBoth(const char *what, const QString &expected, const QString &actual,
               const QString &where)
{
    qWarning().noquote().nospace() << "\n===== " << what << ": expected =====\n"
                                   << expected << "\n===== " << what << ": actual =====\n"
                                   << actual << "\n===== first difference " << where << " =====";
}

} // namespace

bool sameText(const QString &actual, const QString &expected, const char *what)
{
    if (actual == expected)
        return true;
    const qsizetype at = firstDifference(actual, expected);
    printBoth(what, expected, actual,
              QStringLiteral("at character %1: expected %2, actual %3")
                  .arg(at)
                  .arg(codeAt(expected, at), codeAt(actual, at)));
    return false;
}

bool sameBytes(const QByteArray &actual, const QByteArray &expected, const char *what)
{
    if (actual == expected)
        return true;
    const qsizetype at = firstDifference(actual, expected);
    const auto byteAt = [](const QByteArray &bytes, qsizetype i) {
        // Through uchar, because a plain char above 0x7f can be negative and would not print as
        // two digits.
        return i < bytes.size()
            ? QStringLiteral("0x%1").arg(uchar(bytes[i]), 2, 16, QLatin1Char('0'))
            : QStringLiteral("end");
    };
    // Decoded for printing only; the bytes themselves were compared above.
    QStringDecoder expectedText("windows-1251"), actualText("windows-1251");
    printBoth(what, expectedText(expected), actualText(actual),
              QStringLiteral("at byte %1: expected %2, actual %3")
                  .arg(at)
                  .arg(byteAt(expected, at), byteAt(actual, at)));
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
    // The dots must start a line and run up to one of three endings. The lookahead leaves the
    // ending in place: "\n....Ok \r\n" becomes "\n@DOTS@Ok \r\n".
    static const QRegularExpression dots(
        QStringLiteral("\\n\\.+(?=Page loaded, parsing\\.\\.\\.\\r?\\n|Ok \\r?\\n|\\r?\\n --- "
                       "stopped by user --- )"));
    return log.replace(dots, QStringLiteral("\n@DOTS@"));
}

} // namespace tobrin::fixture
