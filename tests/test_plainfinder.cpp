#include "match/plainfinder.h"

#include <QTest>

using tobrin::MatchLimits;
using tobrin::PlainFinder;

namespace {

// Every occurrence, overlapping ones included, as the library finds them.
QList<qsizetype> libraryOccurrences(QStringView text, QStringView needle)
{
    QList<qsizetype> all;
    for (qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(needle, at + 1, Qt::CaseInsensitive))
        all << at;
    return all;
}

QList<qsizetype> finderOccurrences(QStringView text, QStringView needle)
{
    QList<qsizetype> all;
    PlainFinder finder(text, needle);
    qsizetype at = -1;
    for (bool ok = finder.indexOf(0, &at); ok && at >= 0; ok = finder.indexOf(at + 1, &at))
        all << at;
    return all;
}

// text with `what` written over it at each of the given places.
QString writtenAt(QString text, const QString &what, const QList<qsizetype> &places)
{
    for (const qsizetype at : places)
        text.replace(at, what.size(), what);
    return text;
}

} // namespace

class TestPlainFinder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsWhatTheLibraryFinds_data();
    void findsWhatTheLibraryFinds();
    void limitsEndASearchThatCostsTooMuch();
    void noBreakSpaceIsASpace_data();
    void noBreakSpaceIsASpace();
};

void TestPlainFinder::findsWhatTheLibraryFinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");

    // Occurrences just before, across and just after the edges between pieces.
    const QString longNeedle = u'b' + QString(599, u'A');
    const qsizetype longSpan = PlainFinder::pieceSpan(longNeedle.size());
    QList<qsizetype> nearEdges;
    for (qsizetype edge = longSpan; edge < 5 * longSpan; edge += longSpan)
        for (const qsizetype d : {-600, -599, -1, 0, 1})
            nearEdges << edge + d;
    QTest::newRow("long string, near the edges of pieces")
        << writtenAt(QString(6 * longSpan, u'a'), QStringLiteral("B"), nearEdges) << longNeedle;
    QTest::newRow("long string over the text it nearly matches")
        << QString(3 * longSpan, u'a') << longNeedle;

    const QString shortNeedle = QStringLiteral("iNt");
    const qsizetype shortSpan = PlainFinder::pieceSpan(shortNeedle.size());
    QTest::newRow("short string, near the edges of pieces")
        << writtenAt(QString(2 * shortSpan + 100, u'x'), QStringLiteral("Int"),
                     {0, shortSpan - 3, shortSpan - 2, shortSpan - 1, shortSpan, 2 * shortSpan - 1})
        << shortNeedle;
    QTest::newRow("one letter") << writtenAt(QString(2 * PlainFinder::pieceSpan(1) + 7, u'x'),
                                             QStringLiteral("Q"), {5, PlainFinder::pieceSpan(1)})
                                << QStringLiteral("q");

    // Letters outside the first plane are folded as pairs: 𐐀 (U+10400) and
    // 𐐨 (U+10428) are one letter's two cases.
    const QString upper = QString::fromUtf8("\xF0\x90\x90\x80");
    const QString lower = QString::fromUtf8("\xF0\x90\x90\xA8");
    QString pairs;
    while (pairs.size() < 4 * PlainFinder::pieceSpan(600))
        pairs += upper;
    QTest::newRow("letters in pairs") << pairs << lower.repeated(300);
    // Pieces begin at even places; here those hold second halves. The
    // library folds a second half with the first before it, so a string that
    // begins with a second half on its own matches there only if that first
    // half is out of view.
    QTest::newRow("letters in pairs, an edge between the halves")
        << u'a' + pairs << QString(upper.repeated(300)).mid(1);
    // Halves of pairs on their own, as broken pages hold them.
    QString lone = QString(3 * PlainFinder::pieceSpan(8), u'z');
    for (qsizetype at = 100; at + 2 < lone.size(); at += 997) {
        lone[at] = QChar(0xD801);
        lone[at + 2] = QChar(0xDC00);
    }
    QTest::newRow("lone halves") << lone << QString(QChar(0xDC00)) + QStringLiteral("ZZZZZZZ");

    // Short texts are searched by another method of the library's.
    QTest::newRow("short text") << QStringLiteral("an Intel inside intel") << shortNeedle;
    QTest::newRow("short text, string above five")
        << QStringLiteral("xx Intel intel intel, INTELLIGENT") << QStringLiteral("intel,");
    QTest::newRow("empty string") << QString(3000, u'w') << QString();
    QTest::newRow("empty text") << QString() << shortNeedle;
    QTest::newRow("string longer than the text") << QStringLiteral("in") << shortNeedle;
}

void TestPlainFinder::findsWhatTheLibraryFinds()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    const QList<qsizetype> expected = libraryOccurrences(text, needle);
    QCOMPARE(finderOccurrences(text, needle), expected);

    // From anywhere, past the end included.
    PlainFinder finder(text, needle);
    for (const qsizetype from :
         {qsizetype(0), text.size() / 3, text.size() - 1, text.size(), text.size() + 1}) {
        qsizetype at = -2;
        QVERIFY(finder.indexOf(from, &at));
        QCOMPARE(at, QStringView(text).indexOf(needle, from, Qt::CaseInsensitive));
    }
}

// Nearly matching everywhere, a long string costs its length at every place:
// the limits end the search between pieces. The first occurrences are found
// whatever the limits say, so an ordinary page never depends on the clock.
void TestPlainFinder::limitsEndASearchThatCostsTooMuch()
{
    const QString needle = u'b' + QString(599, u'a');
    const QString text(4 * PlainFinder::pieceSpan(needle.size()), u'a');
    qsizetype at = -2;
    QString error;

    PlainFinder late(text, needle, {QDeadlineTimer(0), {}});
    QVERIFY(!late.indexOf(0, &at, &error));
    QVERIFY(late.gaveUp());
    QVERIFY(!late.stopped());
    QCOMPARE(at, -1);
    QCOMPARE(error, tobrin::gaveUpReason());

    error.clear();
    PlainFinder stopped(text, needle,
                        {QDeadlineTimer(QDeadlineTimer::Forever), [] { return true; }});
    QVERIFY(!stopped.indexOf(0, &at, &error));
    QVERIFY(stopped.stopped());
    QVERIFY(!stopped.gaveUp());
    QVERIFY(!error.isEmpty());

    // With time enough the search goes to the end.
    PlainFinder whole(text, needle);
    QVERIFY(whole.indexOf(0, &at));
    QCOMPARE(at, -1);
    QVERIFY(!whole.gaveUp() && !whole.stopped());

    // An occurrence in the first piece is found though the time is gone.
    const QString early = QStringLiteral("a b") + text;
    PlainFinder first(early, needle, {QDeadlineTimer(0), [] { return true; }});
    QVERIFY(first.indexOf(0, &at));
    QCOMPARE(at, 2);
}

void TestPlainFinder::noBreakSpaceIsASpace_data()
{
    // As a browser's find-in-page: U+00A0 (&nbsp;) and a space are one
    // character to a plain search, in the text and in the string.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QList<qsizetype>>("found");
    const QChar nbsp(0x00A0);
    QTest::newRow("in the text") << "at the floor" + QString(nbsp) + "marker"
                                 << "floor marker" << QList<qsizetype>{7};
    QTest::newRow("in the string") << QStringLiteral("the Floor Marker")
                                   << "floor" + QString(nbsp) + "marker" << QList<qsizetype>{4};
    QTest::newRow("in both") << "a" + QString(nbsp) + "b a b"
                             << "a" + QString(nbsp) + "b" << QList<qsizetype>{0, 4};
    // Only the no-break space: a tab or a line end is no space to it.
    QTest::newRow("a tab stays a tab")
        << QStringLiteral("floor\tmarker") << QStringLiteral("floor marker") << QList<qsizetype>{};
    QTest::newRow("a narrow no-break space stays itself") << "floor" + QString(QChar(0x202F))
            + "marker" << QStringLiteral("floor marker") << QList<qsizetype>{};
}

void TestPlainFinder::noBreakSpaceIsASpace()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(QList<qsizetype>, found);
    QCOMPARE(finderOccurrences(text, needle), found);
}

QTEST_GUILESS_MAIN(TestPlainFinder)
#include "test_plainfinder.moc"
