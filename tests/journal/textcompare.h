#pragma once

#include <QString>

// Comparisons and file reading shared by the tests that check whole logs and
// whole reports byte for byte.
namespace tobrin::fixture {

// True when the texts are equal; otherwise prints both in full, where they
// first part and the characters there (so a tab that should be a line break
// shows), so a failing run shows what it wrote.
bool sameText(const QString &actual, const QString &expected, const char *what);

// The same for bytes, such as a report's on disk: printed as windows-1251
// text, the place given in bytes.
bool sameBytes(const QByteArray &actual, const QByteArray &expected, const char *what);

// A UTF-8 file's text, or a marker naming the file when it cannot be read.
QString readUtf8File(const QString &path);

// A report's bytes as text: windows-1251 maps byte for byte, so comparing the
// decoded text is comparing the bytes.
QString readReport(const QString &path);

// The number of dots of a real page load depends on how fast it came; the
// expected logs write @DOTS@ for them. At least one dot is always there,
// since a page is never ready on the first poll. CRLF or LF line ends (the
// terminal tool prints the log with LF).
QString dotsToPlaceholder(QString log);

} // namespace tobrin::fixture

#define COMPARE_TEXT(actual, expected, what)                                                       \
    QVERIFY2(::tobrin::fixture::sameText((actual), (expected), (what)),                            \
             "texts differ (both printed above)")

#define COMPARE_BYTES(actual, expected, what)                                                      \
    QVERIFY2(::tobrin::fixture::sameBytes((actual), (expected), (what)),                           \
             "bytes differ (both printed above)")
