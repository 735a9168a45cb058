/*
 * Checks regular expression searches end to end: a pattern, case and global flags and sometimes
 * limits go into a matcher, then Test() or Execute() runs over a text. Match lists are flattened
 * into one string by describe(), so positions, lengths and values are compared together. The
 * table-driven tests take their rows from the slot of the same name ending in _data, and each run
 * builds its own matcher, so no state passes between rows. Later tests reuse one matcher on
 * purpose, to check what a new pattern, a changed flag, new limits or another run must reset.
 */
#include "journal/textcompare.h"
#include "match/patternmatcher.h"

#include <QTest>

using tobrin::PatternMatch;
using tobrin::PatternMatcher;

namespace {

// "FirstIndex:Length:Value" for every match, joined by "|".
QString describe(const QList<PatternMatch> &matches)
{
    // No matches give an empty string, while one empty match at the start gives "0:0:", so the two
    // cases cannot be confused. A value is written as it stands, without escaping "|" or ":".
    QStringList parts;
    // The value is put in last: a chained arg() searches the result of the one before it, so a
    // value holding "%2" would otherwise be filled in as if it were a placeholder.
    for (const PatternMatch &m : matches)
        parts << QStringLiteral("%1:%2:%3").arg(m.FirstIndex).arg(m.Length).arg(m.Value);
    return parts.join(u'|');
}

} // namespace

// Qt Test finds these slots by name through the meta-object. A slot ending in _data runs first and
// fills the table, then its partner runs once for each row, so the two names must be changed
// together.
class TestPatternMatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matches_data();
    void matches();
    void firstMatchOnlyWhenNotGlobal();
    void testAgreesWithExecute_data();
    void testAgreesWithExecute();
    void invalidPatternIsReportedWithPlaceAndReason_data();
    void invalidPatternIsReportedWithPlaceAndReason();
    void validAgainAfterANewPattern();
    void catastrophicBacktrackingGivesUpWithAnError();
    void gaveUpKeepsTheMatchesFoundSoFar();
    void errorClearsOnTheNextRun();
    void loneSurrogateInTextKeepsPositions();
    void propertiesReadBack();
    void deadlineEndsAWalkThatBacktracks();
    void stopQuestionEndsAWalkAtOnce();
    void limitsHoldForTheWholeWalk();
};

void TestPatternMatcher::matches_data()
{
    // Each row must stream its values in this order and with these types, since QFETCH looks a
    // column up by name and checks its type at run time.
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, two UTF-16 units

    // The dialect users type.
    QTest::newRow("character class") << "[a-c]+" << false << "xxabcay"
                                     << "2:4:abca";
    QTest::newRow("negated class") << "[^ ]+" << false << "ab cd"
                                   << "0:2:ab|3:2:cd";
    // The "cat" at 3 has a letter before it and the one at 11 has an "s" after it, which leaves
    // only the one at 7.
    QTest::newRow("word boundary") << "\\bcat\\b" << false << "concat cat cats"
                                   << "7:3:cat";
    QTest::newRow("digits") << "\\d+" << false << "a12b345"
                            << "1:2:12|4:3:345";
    QTest::newRow("word characters, Cyrillic included")
        << "\\w+" << false << QString::fromUtf8("hi, мир!") << QString::fromUtf8("0:2:hi|4:3:мир");
    QTest::newRow("white space") << "\\s+" << false << "a \t\nb"
                                 << "1:3: \t\n";
    QTest::newRow("alternation") << "cat|dog" << false << "dog cat"
                                 << "0:3:dog|4:3:cat";
    QTest::newRow("group repeated") << "(ab)+" << false << "ababx"
                                    << "0:4:abab";
    // The greedy repeat takes three of the four letters. The one left over is below the minimum of
    // two, so there is no second match.
    QTest::newRow("bounded repeat") << "a{2,3}" << false << "aaaa"
                                    << "0:3:aaa";
    QTest::newRow("non-greedy") << "<.+?>" << false << "<b>x</b>"
                                << "0:3:<b>|4:4:</b>";
    QTest::newRow("non-greedy single") << "a+?" << false << "aaa"
                                       << "0:1:a|1:1:a|2:1:a";
    // The lookahead is tested but not consumed: the length is 3, not 6.
    QTest::newRow("lookahead") << "foo(?=bar)" << false << "foobaz foobar"
                               << "7:3:foo";
    QTest::newRow("negative lookahead") << "foo(?!bar)" << false << "foobar foobaz"
                                        << "7:3:foo";
    QTest::newRow("back reference") << "(\\w)\\1" << false << "hello"
                                    << "2:2:ll";
    QTest::newRow("hex escape") << "\\x{41}" << false << "zA"
                                << "1:1:A";
    QTest::newRow("dot skips a line feed, not a carriage return") << "a.c" << false << "a\nc a\rc"
                                                                  << "4:3:a\rc";
    // The line feed is not part of the match, so the length stays 3.
    QTest::newRow("dollar before a final line feed") << "^abc$" << false << "abc\n"
                                                     << "0:3:abc";
    QTest::newRow("case kept without IgnoreCase") << "intel" << false << "Intel intel"
                                                  << "6:5:intel";

    // Case-insensitive across scripts.
    QTest::newRow("ignore case latin") << "intel" << true << "INTEL Intel"
                                       << "0:5:INTEL|6:5:Intel";
    QTest::newRow("ignore case Cyrillic")
        << QString::fromUtf8("привет") << true << QString::fromUtf8("ПРИВЕТ, Привет")
        << QString::fromUtf8("0:6:ПРИВЕТ|8:6:Привет");
    // The boundary has to know Cyrillic letters as word characters: "словом" is refused because
    // "м" follows, and "СЛОВО" ends at the comma.
    QTest::newRow("Cyrillic word boundary")
        << QString::fromUtf8("\\bслово\\b") << true << QString::fromUtf8("это СЛОВО, словом")
        << QString::fromUtf8("4:5:СЛОВО");
    QTest::newRow("ignore case Greek")
        << QString::fromUtf8("σοφια") << true << QString::fromUtf8("ΣΟΦΙΑ")
        << QString::fromUtf8("0:5:ΣΟΦΙΑ");
    QTest::newRow("back reference ignores case") << "(a)\\1" << true << "aA"
                                                 << "0:2:aA";

    // Empty matches: one per position, then on.
    QTest::newRow("empty pattern") << "" << false << "ab"
                                   << "0:0:|1:0:|2:0:";
    // After "x" at 1 the walk goes on from 2, where an empty match is still reported, and the end
    // of the text at 3 counts as a place too.
    QTest::newRow("star, empty and not") << "x*" << false << "axb"
                                         << "0:0:|1:1:x|2:0:|3:0:";
    // The emoji fills units 1 and 2. After the empty match at 1 the walk must step over both, as 2
    // lies inside the pair and is no character's start.
    QTest::newRow("empty matches skip a surrogate pair")
        << "x*" << false << QStringLiteral("a") + emoji + QStringLiteral("b")
        << "0:0:|1:0:|3:0:|4:0:";
    // Going on from position 1 must not make that place look like a new start of the text, or "^"
    // would match again.
    QTest::newRow("caret") << "^" << false << "ab"
                           << "0:0:";
    QTest::newRow("dollar") << "$" << false << "ab"
                            << "2:0:";
    QTest::newRow("boundaries") << "\\b" << false << "ab cd"
                                << "0:0:|2:0:|3:0:|5:0:";
    QTest::newRow("empty text") << "x*" << false << ""
                                << "0:0:";
    QTest::newRow("empty text, no match") << "a" << false << ""
                                          << "";

    // Positions in UTF-16 units.
    QTest::newRow("index after an emoji")
        << "b" << false << emoji + QStringLiteral("ab") << "3:1:b";
    QTest::newRow("an emoji is one character, two units")
        << "." << false << emoji << QStringLiteral("0:2:") + emoji;

    // The watch put before the pattern changes nothing of what it finds.
    QTest::newRow("lazy empty-or-one: never longer at the place of an empty match")
        << "a??" << false << "a"
        << "0:0:|1:0:";
    // PCRE2 reads such settings only at the very start of a pattern. Anything put ahead of them
    // would make them unreadable, so an addition has to go in behind them.
    QTest::newRow("options at the pattern's start")
        << "(*UTF)(*LIMIT_MATCH=100000)b|c" << false << "abc"
        << "1:1:b|2:1:c";
    QTest::newRow("inline option first") << "(?i)AB" << false << "xab"
                                         << "1:2:ab";
    QTest::newRow("anchored at the start") << "^ab|^cd" << false << "ab cd"
                                           << "0:2:ab";
    // A callout written by the user must neither end the walk nor lose a match: both "ab" are
    // still found.
    QTest::newRow("the user's own callout") << "a(?C1)b" << false << "abab"
                                            << "0:2:ab|2:2:ab";
    // Alternation binds loosest, so text merely joined to the front of this pattern would belong
    // to "xy" alone. The match here comes through the second branch.
    QTest::newRow("alternation's later branch") << "xy|b" << false << "ab"
                                                << "1:1:b";
    // Without \E the quoting runs to the end of the pattern, so a closing parenthesis added behind
    // it would be taken as a literal character.
    QTest::newRow("unterminated quoting") << "a\\Q)(" << false << "a)( a"
                                          << "0:3:a)(";
}

void TestPatternMatcher::matches()
{
    QFETCH(QString, pattern);
    QFETCH(bool, ignoreCase);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    PatternMatcher m;
    m.setPattern(pattern);
    m.setIgnoreCase(ignoreCase);
    m.setGlobal(true);
    QString error;
    // Checked before the run, so that a pattern that does not compile fails with the engine's
    // reason and not as a puzzling difference in the matches.
    QVERIFY2(m.isValid(&error), qPrintable(error));
    COMPARE_TEXT(describe(m.Execute(text, &error)), expected, "matches");
    QCOMPARE(error, QString());
}

void TestPatternMatcher::firstMatchOnlyWhenNotGlobal()
{
    PatternMatcher m;
    m.setPattern(QStringLiteral("\\d"));
    m.setIgnoreCase(true);
    m.setGlobal(false);
    COMPARE_TEXT(describe(m.Execute(QStringLiteral("a1b2c3"))), QStringLiteral("1:1:1"), "matches");
}

void TestPatternMatcher::testAgreesWithExecute_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    QTest::newRow("found") << "int[a-z]l"
                           << "the Intel board" << true;
    QTest::newRow("not found") << "amd"
                               << "the Intel board" << false;
    QTest::newRow("dot means any") << "a.b"
                                   << "axb" << true;
    // An empty match counts as found: Test() says true and Execute() returns a list with one entry
    // of length 0.
    QTest::newRow("empty-matching pattern on empty text") << "x*"
                                                          << "" << true;
    QTest::newRow("Cyrillic capitals")
        << QString::fromUtf8("СЛОВО") << QString::fromUtf8("одно слово") << true;
}

void TestPatternMatcher::testAgreesWithExecute()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, expected);

    PatternMatcher m;
    m.setPattern(pattern);
    m.setIgnoreCase(true);
    m.setGlobal(false);
    QString error;
    QCOMPARE(m.Test(text, &error), expected);
    QCOMPARE(error, QString());
    QCOMPARE(!m.Execute(text).isEmpty(), expected);
}

// The place is counted from 1, so the parenthesis in "a)b" is character 2, and an error past the
// last character reads "at its end". The words after the colon are PCRE2's own messages, compared
// in full.
void TestPatternMatcher::invalidPatternIsReportedWithPlaceAndReason_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");

    QTest::newRow("unclosed group")
        << "ab(c"
        << "the pattern is not valid at its end: missing closing parenthesis";
    QTest::newRow("stray closing parenthesis")
        << "a)b"
        << "the pattern is not valid at character 2: unmatched closing parenthesis";
    QTest::newRow("unclosed class")
        << "[a"
        << "the pattern is not valid at its end: missing terminating ] for character class";
    QTest::newRow("double quantifier")
        << "a**"
        << "the pattern is not valid at character 3: quantifier does not follow a repeatable item";
    QTest::newRow("numbers out of order")
        << "a{2,1}"
        << "the pattern is not valid at character 6: numbers out of order in {} quantifier";
    // Characters, not UTF-16 units: the emoji counts once.
    QTest::newRow("place counted in characters")
        << QString::fromUtf8("\xF0\x9F\x98\x80)x")
        << "the pattern is not valid at character 2: unmatched closing parenthesis";
    // The place is just behind the escape: the backslash is character 1, "u" is 2 and the first
    // "0" is 3.
    QTest::newRow("\\u is not an escape here")
        << "\\u0041"
        << "the pattern is not valid at character 3: PCRE2 does not support \\F, \\L, \\l, "
           "\\N{name}, \\U, or \\u";
    QTest::newRow("trailing backslash")
        << "ab\\"
        << "the pattern is not valid at its end: \\ at end of pattern";
}

void TestPatternMatcher::invalidPatternIsReportedWithPlaceAndReason()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);

    PatternMatcher m;
    m.setPattern(pattern);
    m.setIgnoreCase(true);
    m.setGlobal(true);
    QString error;
    QVERIFY(!m.isValid(&error));
    COMPARE_TEXT(error, expected, "error");
    error.clear();
    // The text holds several of the bad patterns letter for letter, so falling back to a plain
    // search would be noticed. The error is cleared before each call, so each one has to report it
    // anew.
    QVERIFY(!m.Test(QStringLiteral("ab(c a)b [a"), &error));
    COMPARE_TEXT(error, expected, "error");
    error.clear();
    QVERIFY(m.Execute(QStringLiteral("ab(c a)b [a"), &error).isEmpty());
    COMPARE_TEXT(error, expected, "error");
    // A pattern that never compiled is a different outcome from a search that ran out of room, and
    // only the latter sets gaveUp().
    QVERIFY(!m.gaveUp());
}

void TestPatternMatcher::validAgainAfterANewPattern()
{
    PatternMatcher m;
    m.setPattern(QStringLiteral("(a"));
    QVERIFY(!m.isValid());
    // The verdict on the old pattern must be dropped here, together with its error text.
    m.setPattern(QStringLiteral("(a)"));
    QString error;
    QVERIFY(m.isValid(&error));
    QCOMPARE(error, QString());
    QVERIFY(m.Test(QStringLiteral("xa"), &error));
    QCOMPARE(error, QString());
}

void TestPatternMatcher::catastrophicBacktrackingGivesUpWithAnError()
{
    // The final "b" keeps "$" from matching after the run, so the engine tries every way to split
    // the letters between the two repeats. Three letters split in 4 ways, and each further letter
    // doubles that.
    const QString text = QString(30000, u'a') + u'b';
    PatternMatcher m;
    m.setPattern(QStringLiteral("(a+)+$"));
    m.setIgnoreCase(true);
    m.setGlobal(false);
    QVERIFY(m.isValid());
    QString error;
    // False alone reads as "no match". A caller has to look at gaveUp() or the error to learn that
    // the question was left open.
    QVERIFY(!m.Test(text, &error));
    QVERIFY(m.gaveUp());
    COMPARE_TEXT(error, QStringLiteral("the pattern gave up on this page: too much backtracking"),
                 "error");
}

void TestPatternMatcher::gaveUpKeepsTheMatchesFoundSoFar()
{
    // The two "x" stand at 0 and 2, ahead of the run that starts at 4, so both are found before
    // the engine gives up. A list with entries in it is therefore no proof of a complete walk.
    const QString text = QStringLiteral("x x ") + QString(30000, u'a') + u'b';
    PatternMatcher m;
    m.setPattern(QStringLiteral("(a+)+$|x"));
    m.setIgnoreCase(true);
    m.setGlobal(true);
    QString error;
    COMPARE_TEXT(describe(m.Execute(text, &error)), QStringLiteral("0:1:x|2:1:x"), "matches");
    QVERIFY(m.gaveUp());
    QVERIFY(!error.isEmpty());
}

void TestPatternMatcher::errorClearsOnTheNextRun()
{
    PatternMatcher m;
    m.setPattern(QStringLiteral("(a+)+$"));
    m.setIgnoreCase(true);
    QString error;
    QVERIFY(!m.Test(QString(30000, u'a') + u'b', &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(m.gaveUp());
    // Cleared by hand, so what follows shows that a good run writes nothing into it. The gaveUp()
    // flag, in contrast, must be reset by the run itself.
    error.clear();
    QVERIFY(m.Test(QStringLiteral("aaa"), &error));
    QCOMPARE(error, QString());
    QVERIFY(!m.gaveUp());
}

void TestPatternMatcher::loneSurrogateInTextKeepsPositions()
{
    // A broken character in the page must neither stop the match nor shift
    // the positions of what follows it.
    QString text = QStringLiteral("a?b c");
    // A first half with no second half after it is not valid UTF-16. It takes one unit in place of
    // one, so "b" stays at 2 and "c" at 4.
    text[1] = QChar(0xD800);
    PatternMatcher m;
    m.setPattern(QStringLiteral("b|c"));
    m.setIgnoreCase(true);
    m.setGlobal(true);
    QString error;
    COMPARE_TEXT(describe(m.Execute(text, &error)), QStringLiteral("2:1:b|4:1:c"), "matches");
    QCOMPARE(error, QString());
    QVERIFY(m.Test(text));
}

void TestPatternMatcher::propertiesReadBack()
{
    PatternMatcher m;
    m.setPattern(QStringLiteral("x+"));
    m.setIgnoreCase(true);
    m.setGlobal(true);
    QCOMPARE(m.Pattern(), QStringLiteral("x+"));
    QVERIFY(m.IgnoreCase());
    QVERIFY(m.Global());
    // Changing IgnoreCase after a use takes effect.
    QVERIFY(m.Test(QStringLiteral("X")));
    // The pattern is not set again, so a compiled form kept from the Test() above must not be
    // reused with the old case rule.
    m.setIgnoreCase(false);
    QVERIFY(!m.Test(QStringLiteral("X")));
}

// A pattern whose every start position costs about half a million steps: a
// whole walk over this text takes minutes, every single position stays under
// the engine's own limit.
const QString kBacktracking = QStringLiteral("(?:a|a){1,18}z");

// Each "a" can be taken by either branch, so 1 to 18 letters give 2 + 4 + ... + 262144 = 524286
// paths from one start, and the text has no "z" to complete any of them.
void TestPatternMatcher::deadlineEndsAWalkThatBacktracks()
{
    PatternMatcher m;
    m.setPattern(kBacktracking);
    m.setIgnoreCase(true);
    m.setGlobal(true);
    m.setLimits({QDeadlineTimer(50), {}});
    const QString text(256 * 1024, u'a');
    QString error;
    QVERIFY(!m.Test(text, &error));
    QVERIFY(m.gaveUp());
    QVERIFY(!m.stopped());
    COMPARE_TEXT(error, QStringLiteral("the pattern gave up on this page: too much backtracking"),
                 "error");
    // The deadline is a fixed moment, not an allowance for each call, so this second walk starts
    // with its time already spent.
    QVERIFY(m.Execute(text).isEmpty());
    QVERIFY(m.gaveUp());
}

void TestPatternMatcher::stopQuestionEndsAWalkAtOnce()
{
    // Asked from inside the engine's work: the answer "stop" on the third
    // question ends the walk there.
    int asked = 0;
    PatternMatcher m;
    m.setPattern(kBacktracking);
    m.setIgnoreCase(true);
    // The counter is held by reference and must outlive the matcher's use of it. It rises before
    // the comparison, so the answers are no, no, yes. With no deadline, the question is the only
    // limit set here.
    m.setLimits({QDeadlineTimer(QDeadlineTimer::Forever), [&asked] { return ++asked >= 3; }});
    QString error;
    QVERIFY(!m.Test(QString(256 * 1024, u'a'), &error));
    // Exactly 3 also shows that nothing is asked again once the answer was to stop.
    QCOMPARE(asked, 3);
    QVERIFY(m.stopped());
    QVERIFY(!m.gaveUp());
    COMPARE_TEXT(error, QStringLiteral("the match was stopped"), "error");
}

void TestPatternMatcher::limitsHoldForTheWholeWalk()
{
    // A deadline already past ends the walk before its first match; the
    // next walk with room finds everything again.
    PatternMatcher m;
    m.setPattern(QStringLiteral("a"));
    m.setGlobal(true);
    // This pattern hardly costs a step, so the deadline has to be looked at even where there is no
    // backtracking to interrupt.
    m.setLimits({QDeadlineTimer(0), {}});
    QVERIFY(m.Execute(QStringLiteral("aaa")).isEmpty());
    QVERIFY(m.gaveUp());
    // Default limits replace the spent deadline. Without this call the next walk would end just as
    // early.
    m.setLimits({});
    QString error;
    COMPARE_TEXT(describe(m.Execute(QStringLiteral("aaa"), &error)),
                 QStringLiteral("0:1:a|1:1:a|2:1:a"), "matches");
    QCOMPARE(error, QString());
}

// Supplies a main() with a core application only, so no display is needed. The moc output is
// included below it because the Q_OBJECT class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestPatternMatcher)
#include "test_patternmatcher.moc"
