#include "journal/textcompare.h"
#include "match/patternmatcher.h"
#include "match/plainfinder.h"
#include "search/matchcontext.h"

#include <QRandomGenerator>
#include <QTest>

namespace ctx = tobrin::context;

namespace {

// Two hits with different letter case, far enough apart that their excerpts do not meet: in the
// pattern builder's wider excerpts only "hour," lies between them.
const QString kWorked = QStringLiteral(
    "we met at the mill and talked about intel chips for an hour, then read the new Intel "
    "board notes at home");
// The first hit sits at the text's first character, which the plain builders skip, and the second
// is near enough for its excerpt to reach back over the first.
const QString kIntelTwice = QStringLiteral("Intel intel and more words here to end the text ok");

// What the plain-text run does with a hit: build, escape, mark.
QString plainRunSnippet(const QString &text, const QString &search)
{
    // Only the html is kept here. The failure, stopped and count fields are looked at in the tests
    // that pass limits.
    return ctx::plainSnippet(text, search).html;
}

// The snippet up to and including its n-th joiner (the texts of the tests
// that use it hold no full stops of their own).
QString firstExcerpts(const QString &snippet, int n)
{
    // The opening "... " has no space before it, so it does not count as a joiner. With n = 1,
    // "... a ... b ... " gives "... a ... ": the joiner is found at index 5, and the cut falls at
    // 10.
    qsizetype at = 0;
    for (int i = 0; i < n; ++i) {
        at = snippet.indexOf(QLatin1String(" ... "), at);
        // Fewer than n joiners means that nothing is to be cut, so rows that stay under the bound
        // get their whole snippet back.
        if (at < 0)
            return snippet;
        // Steps over the five characters of the joiner; without it the next search would find the
        // same one again.
        at += 5;
    }
    return snippet.left(at);
}

// A plain reading of the excerpt rules, scanning without any shortcut, with
// the same mends (no space on the right takes the text's end; an occurrence at
// the last character ends the search). The builders must agree with it.
qint64 refFirstSpace(const QString &t, qint64 from)
{
    // Takes and gives positions counted from 1, while Qt counts from 0, hence the -1 and +1. A
    // space at the position from itself is found. The caller keeps from at 1 or more, because Qt
    // reads a negative start as counted from the end.
    const qsizetype at = t.indexOf(u' ', from - 1);
    return at < 0 ? 0 : at + 1;
}
// The mirror of refFirstSpace: the nearest space at or before from, or 0 when there is none.
qint64 refLastSpace(const QString &t, qint64 from)
{
    const qsizetype at = t.lastIndexOf(u' ', from - 1);
    return at < 0 ? 0 : at + 1;
}
// Widens a hit to whole words. The end e and the start s each move outwards by one space in every
// pass, then the caps and the text's bounds limit them. Both ends are inclusive and rest on the
// spaces found, so an excerpt usually begins and ends with a space of the text; that is where the
// double spaces beside the dots in the expected strings come from.
QString refExcerpt(const QString &t, qint64 e, qint64 s, int passes, qint64 capEnd, qint64 capStart)
{
    const qint64 n = t.size();
    for (int i = 0; i < passes; ++i) {
        // Looking from e + 1 leaves behind the space found by the pass before. It also means that
        // a space at the starting e is not counted, which is why the starting values decide how
        // many words are taken.
        e = refFirstSpace(t, std::min(e + 1, n));
        // With no space left the end goes to the last character. Later passes then look from n
        // again and stay there, so the end can't fall back to 0 and lose the hit.
        if (e == 0)
            e = n;
        // Once s is 0, s - 1 would be negative and Qt would start from the end of the text,
        // throwing the start behind the hit. The floor of 1 keeps it at the beginning.
        s = refLastSpace(t, std::max<qint64>(1, s - 1));
    }
    // The caps win over the word ends, so a very long word is cut in its middle. The start is
    // raised to 1 at the least, since 0 stands for no space found.
    e = std::min(std::min(capEnd, e), n);
    s = std::max<qint64>(std::max(capStart, s), 1);
    return t.mid(s - 1, e - s + 1);
}
QString refNeighborhood(const QString &t, const QString &sub)
{
    QString out = QStringLiteral("... ");
    const qint64 n = t.size(), L = sub.size();
    // An empty string would be found at every position, so it gets the bare opening and no
    // excerpts.
    if (L == 0)
        return out;
    qint64 p = 1;
    for (;;) {
        // The search begins one past the last hit, so overlapping hits count separately, and with
        // p = 1 at the start a hit at the first character is passed over. In a text of one
        // character the bound n brings the start back to 1, so "x" in "x" is still found.
        const qint64 from = std::max<qint64>(1, std::min(p + 1, n));
        const qsizetype at = from > n ? -1 : t.indexOf(sub, from - 1, Qt::CaseInsensitive);
        if (at < 0)
            break;
        p = at + 1;
        // Here e starts just behind the hit and s on its first character. Three passes therefore
        // give three words after it but two before, as the space directly before the hit uses up
        // one pass.
        out += refExcerpt(t, p + L, p, 3, p + L + 80, p - 80) + QStringLiteral(" ... ");
        // At the last character the bounded start would be n again and find the same hit without
        // end.
        if (p >= n)
            break;
    }
    return out;
}
// The pattern builder's marking: every case-insensitive occurrence of the
// match's text in its excerpt is set in bold as the match's text itself.
void refMarkWithMatch(QString &part, const QString &value)
{
    // An empty value would match at each step without moving from forward, and the loop would not
    // end.
    if (value.isEmpty())
        return;
    QString out;
    qsizetype from = 0;
    for (qsizetype at = part.indexOf(value, 0, Qt::CaseInsensitive); at >= 0;
         at = part.indexOf(value, from, Qt::CaseInsensitive)) {
        // Puts in value and not the letters found, so the excerpt of the match "Intel" shows a
        // neighbouring "intel" as "Intel" too. htmlMarkText differs: it keeps the letters of the
        // text.
        out += part.mid(from, at - from) + QStringLiteral("<b>") + value + QStringLiteral("</b>");
        from = at + value.size();
    }
    part = out + part.mid(from);
}
// The matches come from PatternMatcher itself, so comparing with this function checks the
// excerpts, the marks and the joining, not the matching.
QString refPatternSnippet(const QString &t, const QString &pattern)
{
    tobrin::PatternMatcher m;
    m.setPattern(pattern);
    m.setIgnoreCase(true);
    m.setGlobal(true);
    QString out = QStringLiteral("... ");
    for (const tobrin::PatternMatch &match : m.Execute(t)) {
        const qint64 F = match.FirstIndex, L = match.Length;
        // FirstIndex counts from 0 but is used as a position counted from 1, so both starting
        // points lie one character further left than in refNeighborhood. Four passes then give
        // four words before the hit and three after, and the caps shift by one as well. An empty
        // text can still have an empty match, which gives an empty excerpt.
        QString part = t.isEmpty() ? QString() : refExcerpt(t, F + L, F, 4, F + L + 80, F - 80);
        ctx::htmlSafeDecore(part);
        // Each excerpt is escaped, then marked, then joined. Marking first would have the tags
        // escaped, and marking after the joining would reach the dots.
        refMarkWithMatch(part, match.Value);
        out += part + QStringLiteral(" ... ");
    }
    return out;
}

} // namespace

// Qt Test runs a slot with a matching _data slot once for each row of the table that slot fills;
// the slots without one run once. The slots share no fields, so their order does not matter.
class TestMatchContext : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void snippets_data();
    void snippets();
    void htmlSafeDecore_data();
    void htmlSafeDecore();
    void htmlMarkText_data();
    void htmlMarkText();
    void endsAreNeverBeforeTheHit_data();
    void endsAreNeverBeforeTheHit();
    void agreesWithAPlainReadingOnRandomText();
    void excerptsEndAtTheBoundWithAClosingExcerpt_data();
    void excerptsEndAtTheBoundWithAClosingExcerpt();
    void patternSnippetTellsAWalkThatEndedEarly();
    void plainSnippetCountsWithinItsLimits();
};

void TestMatchContext::snippets_data()
{
    QTest::addColumn<QString>("builder"); // plain, plain run, pattern
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("expected");

    QTest::newRow("worked example, plain")
        << "plain" << kWorked << "Intel"
        << "...  talked about intel chips for an  ...  the new Intel board notes at  ... ";
    // Each marked occurrence keeps the letters the post has.
    QTest::newRow("worked example, plain run") << "plain run" << kWorked << "Intel"
                                               << "...  talked about <b>intel</b> chips for an  "
                                                  "...  the new <b>Intel</b> board notes at  ... ";
    QTest::newRow("worked example, pattern")
        << "pattern" << kWorked << "int[a-z]l"
        << "...  mill and talked about <b>intel</b> chips for an  ...  then read the new "
           "<b>Intel</b> board notes at  ... ";

    QTest::newRow("occurrence at the first character, plain") << "plain"
                                                              << "intel chips for an hour"
                                                              << "Intel"
                                                              << "... ";
    QTest::newRow("occurrence at the first character, pattern")
        << "pattern"
        << "intel chips for an hour"
        << "intel"
        << "... <b>intel</b> chips for an  ... ";

    QTest::newRow("first-character occurrence marked by a later excerpt")
        << "plain run" << kIntelTwice << "INTEL"
        << "... <b>Intel</b> <b>intel</b> and more words  ... ";
    QTest::newRow("pattern marks with each match's own text")
        << "pattern" << kIntelTwice << "intel"
        << "... <b>Intel</b> <b>Intel</b> and more  ... <b>intel</b> <b>intel</b> and more words  "
           "... ";

    // A no-break space is a space to the plain search: the report marks
    // the occurrence, and the excerpt keeps the page's own character.
    QTest::newRow("no-break space in the post, plain run")
        << "plain run" << QString::fromUtf8("we met at the floor\u00a0marker by the old mill")
        << "floor marker"
        << QString::fromUtf8("...  at the <b>floor\u00a0marker</b> by the old  ... ");
    QTest::newRow("overlapping occurrences")
        << "plain"
        << "x abababa y z w v"
        << "aba"
        << "... x abababa y z  ... x abababa y z  ... x abababa y z w  ... ";

    QTest::newRow("escape before marking") << "plain run"
                                           << "salt x<y and more words here to end the text ok"
                                           << "lt"
                                           << "... sa<b>lt</b> x&<b>lt</b>;y and more  ... ";
    QTest::newRow("search string with < is never marked") << "plain run"
                                                          << "a b<c d e f g"
                                                          << "b<c"
                                                          << "... a b&lt;c d e f  ... ";
    QTest::newRow("ampersand stays") << "plain run"
                                     << "we ate fish & chips at the pier today"
                                     << "chips"
                                     << "...  fish & <b>chips</b> at the pier  ... ";

    QTest::newRow("full stops marked in the joiners, plain run")
        << "plain run"
        << "we met. at the mill and more words"
        << "."
        << "<b>.</b><b>.</b><b>.</b> we met<b>.</b> at the mill  <b>.</b><b>.</b><b>.</b> ";
    QTest::newRow("full stops not marked in the joiners, pattern")
        << "pattern"
        << "we met. at the mill and more words"
        << "\\."
        << "... we met<b>.</b> at the mill  ... ";

    const QString longX(100, u'x');
    const QString longY(100, u'y');
    const QString capped
        = QStringLiteral("a ") + longX + QStringLiteral(" intel ") + longY + QStringLiteral(" b");
    QTest::newRow("caps in the middle of a word, plain")
        << "plain" << capped << "intel"
        << QStringLiteral("... ") + QString(79, u'x') + QStringLiteral(" intel ")
            + QString(80, u'y') + QStringLiteral(" ... ");
    QTest::newRow("caps in the middle of a word, pattern")
        << "pattern" << capped << "intel"
        << QStringLiteral("... ") + QString(80, u'x') + QStringLiteral(" <b>intel</b> ")
            + QString(79, u'y') + QStringLiteral(" ... ");

    QTest::newRow("text ending with a space, plain")
        << "plain"
        << "we met at the mill and talked about intel chips "
        << "intel"
        << "...  talked about intel chips  ... ";
    QTest::newRow("text ending with a space, pattern")
        << "pattern"
        << "we met at the mill and talked about intel chips "
        << "intel"
        << "...  mill and talked about <b>intel</b> chips  ... ";

    const QString cyrillic
        = QString::fromUtf8("мы долго говорили про Интел и его новые чипы вчера");
    QTest::newRow("Cyrillic, plain run")
        << "plain run" << cyrillic << QString::fromUtf8("ИНТЕЛ")
        << QString::fromUtf8("...  говорили про <b>Интел</b> и его новые  ... ");
    QTest::newRow("Cyrillic, pattern")
        << "pattern" << cyrillic << QString::fromUtf8("интел")
        << QString::fromUtf8("... мы долго говорили про <b>Интел</b> и его новые  ... ");

    QTest::newRow("empty matches, one excerpt each")
        << "pattern"
        << "ab c"
        << "x*"
        << "... ab c ... ab c ... ab c ... ab c ... ab c ... ";
    QTest::newRow("no match, pattern") << "pattern" << kWorked << "amd"
                                       << "... ";
    QTest::newRow("invalid pattern gives no excerpt") << "pattern" << kWorked << "(int"
                                                      << "... ";

    // The mended cases.
    QTest::newRow("occurrence at the last character: one excerpt") << "plain"
                                                                   << "abc x"
                                                                   << "x"
                                                                   << "... abc x ... ";
    QTest::newRow("one-character text that is the search string") << "plain"
                                                                  << "x"
                                                                  << "x"
                                                                  << "... x ... ";
    QTest::newRow("last-character occurrence after an earlier one") << "plain"
                                                                    << "x x"
                                                                    << "x"
                                                                    << "... x x ... ";
    QTest::newRow("a space as the search string at the end") << "plain"
                                                             << "ab cd "
                                                             << " "
                                                             << "... ab cd  ... ab cd  ... ";
    QTest::newRow("empty search string") << "plain"
                                         << "some text here"
                                         << ""
                                         << "... ";
    QTest::newRow("empty search string, empty text") << "plain"
                                                     << ""
                                                     << ""
                                                     << "... ";
    QTest::newRow("empty text, plain") << "plain"
                                       << ""
                                       << "intel"
                                       << "... ";
    QTest::newRow("few words after the hit end at the text's end, plain")
        << "plain"
        << "we met at intel chips ok"
        << "intel"
        << "...  met at intel chips ok ... ";
    QTest::newRow("few words after the hit end at the text's end, pattern")
        << "pattern"
        << "we met at intel chips ok"
        << "intel"
        << "... we met at <b>intel</b> chips ok ... ";
    QTest::newRow("hit is the last word, pattern") << "pattern"
                                                   << "a b intel"
                                                   << "intel"
                                                   << "... a b <b>intel</b> ... ";
    QTest::newRow("empty text, pattern matching empty text: one empty excerpt") << "pattern"
                                                                                << ""
                                                                                << "x*"
                                                                                << "...  ... ";
    QTest::newRow("empty text, caret") << "pattern"
                                       << ""
                                       << "^"
                                       << "...  ... ";
    QTest::newRow("empty text, pattern needing a character") << "pattern"
                                                             << ""
                                                             << "a"
                                                             << "... ";
}

void TestMatchContext::snippets()
{
    QFETCH(QString, builder);
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(QString, expected);

    const QString textBefore = text;
    QString actual;
    if (builder == u"plain")
        actual = ctx::getNeighborhood(text, search);
    else if (builder == u"plain run")
        actual = plainRunSnippet(text, search);
    else
        actual = ctx::getHtmlNghbrhdRgxSel(text, search);
    COMPARE_TEXT(actual, expected, "snippet");
    // htmlSafeDecore and htmlMarkText change their argument in place; a builder has to leave the
    // caller's text as it was.
    QCOMPARE(text, textBefore);
}

void TestMatchContext::htmlSafeDecore_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("both") << "a<b>c"
                          << "a&lt;b&gt;c";
    // An ampersand is left as it is, so an entity already in the text comes through unchanged and
    // is not escaped a second time.
    QTest::newRow("only these two") << "&lt; & \" ' <<"
                                    << "&lt; & \" ' &lt;&lt;";
    QTest::newRow("none") << "plain"
                          << "plain";
    QTest::newRow("empty") << ""
                           << "";
}

void TestMatchContext::htmlSafeDecore()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    ctx::htmlSafeDecore(text);
    COMPARE_TEXT(text, expected, "snippet");
}

void TestMatchContext::htmlMarkText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("expected");

    // The report quotes the post: each occurrence keeps its own letters.
    QTest::newRow("letters of the text") << "Intel intel INTEL"
                                         << "iNtel"
                                         << "<b>Intel</b> <b>intel</b> <b>INTEL</b>";
    // Marking goes on behind the end of a hit, unlike the search for excerpts, which moves on by
    // one character. Overlapping tags can't arise this way.
    QTest::newRow("no overlap") << "aaa"
                                << "aa"
                                << "<b>aa</b>a";
    QTest::newRow("back to back") << "aaaa"
                                  << "aa"
                                  << "<b>aa</b><b>aa</b>";
    QTest::newRow("empty mark") << "abc"
                                << ""
                                << "abc";
    QTest::newRow("not found") << "abc"
                               << "x"
                               << "abc";
    QTest::newRow("Cyrillic") << QString::fromUtf8("Слово и слово") << QString::fromUtf8("СЛОВО")
                              << QString::fromUtf8("<b>Слово</b> и <b>слово</b>");
}

void TestMatchContext::htmlMarkText()
{
    QFETCH(QString, text);
    QFETCH(QString, mark);
    QFETCH(QString, expected);
    ctx::htmlMarkText(text, mark);
    COMPARE_TEXT(text, expected, "snippet");
}

void TestMatchContext::endsAreNeverBeforeTheHit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");

    QTest::newRow("one word after") << "a b c d intel x"
                                    << "intel";
    QTest::newRow("no word after") << "a b c d e intel"
                                   << "intel";
    QTest::newRow("no space at all") << "xxintelxx"
                                     << "intel";
    QTest::newRow("two words after") << "a b c d intel x y"
                                     << "intel";
}

// A hit near the end of the text, with too few spaces after it, still gets an
// excerpt that holds it.
void TestMatchContext::endsAreNeverBeforeTheHit()
{
    QFETCH(QString, text);
    QFETCH(QString, search);
    const QString plain = ctx::getNeighborhood(text, search);
    QVERIFY2(plain.startsWith(u"... ") && plain.endsWith(u" ... "), qPrintable(plain));
    // Takes off the opening of four characters and the closing joiner of five, 9 in all, which
    // leaves the single excerpt.
    const QString plainExcerpt = plain.mid(4, plain.size() - 9);
    QVERIFY2(plainExcerpt.contains(search) && text.contains(plainExcerpt), qPrintable(plain));
    // No row has more than two spaces after the hit, too few for the passes, so the end has to
    // fall back to the end of the text.
    QVERIFY2(text.endsWith(plainExcerpt), qPrintable(plain));

    const QString pattern = ctx::getHtmlNghbrhdRgxSel(text, search);
    QVERIFY2(pattern.contains(QStringLiteral("<b>") + search + QStringLiteral("</b>")),
             qPrintable(pattern));
    // The rest of the text must follow the mark directly. The rows hold no < or >, so escaping
    // does not alter that rest.
    QVERIFY2(pattern.endsWith(QStringLiteral("</b>")
                              + text.mid(text.indexOf(search) + search.size())
                              + QStringLiteral(" ... ")),
             qPrintable(pattern));
}

void TestMatchContext::agreesWithAPlainReadingOnRandomText()
{
    // Texts of few letters and many or few spaces, long enough for the caps
    // to matter, against a plain reading that scans the whole text each pass.
    QRandomGenerator rng(20240601);
    // The texts are made of "a", "B" and spaces, so strings such as "ab" and "B A" are found only
    // when letter case is ignored. The single space also tests hits on the very characters that
    // bound the excerpts.
    const QString plainSearches[]
        = {QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("B A"), QStringLiteral(" "),
           QStringLiteral("bab")};
    const QString patterns[] = {QStringLiteral("a+b"), QStringLiteral("b*"), QStringLiteral(" "),
                                QStringLiteral("\\bab")};
    for (int round = 0; round < 400; ++round) {
        // From 0 to 399 characters, so the empty text can come up, and the number of hits stays
        // below kMaxExcerpts. The reference has no such bound and would differ beyond it.
        const int length = rng.bounded(0, 400);
        const int spaceOdds = 1 + rng.bounded(0, 60); // one space in spaceOdds characters
        QString text;
        for (int i = 0; i < length; ++i) {
            const int r = rng.bounded(0, spaceOdds * 2);
            text += r == 0 ? u' ' : (r % 2 ? u'a' : u'B');
        }
        for (const QString &search : plainSearches) {
            COMPARE_TEXT(ctx::getNeighborhood(text, search), refNeighborhood(text, search),
                         "snippet");
        }
        // The patterns run in every fourth round, 100 of the 400.
        if (round % 4 != 0)
            continue;
        for (const QString &pattern : patterns) {
            COMPARE_TEXT(ctx::getHtmlNghbrhdRgxSel(text, pattern), refPatternSnippet(text, pattern),
                         "snippet");
        }
    }
}

void TestMatchContext::excerptsEndAtTheBoundWithAClosingExcerpt_data()
{
    QTest::addColumn<QString>("builder");
    QTest::addColumn<int>("words"); // the text: "e " that many times
    QTest::addColumn<QString>("closing");

    const QString none;
    const QString one
        = QStringLiteral("<i>(and 1 further occurrence on this page, not shown)</i> ... ");
    const QString many
        = QStringLiteral("<i>(and 2000 further occurrences on this page, not shown)</i> ... ");
    // The plain builders skip an occurrence at the text's first character.
    QTest::newRow("plain, 1000 occurrences: all shown") << "plain" << 1001 << none;
    QTest::newRow("plain, 1001: one more told") << "plain" << 1002 << one;
    QTest::newRow("plain, 3000") << "plain" << 3001 << many;
    QTest::newRow("plain run, 3000: the closing words neither escaped nor marked")
        << "plain run" << 3001 << many;
    QTest::newRow("pattern, 1000 matches: all shown") << "pattern" << 1000 << none;
    QTest::newRow("pattern, 1001: one more told") << "pattern" << 1001 << one;
    QTest::newRow("pattern, 3000") << "pattern" << 3000 << many;
}

void TestMatchContext::excerptsEndAtTheBoundWithAClosingExcerpt()
{
    QFETCH(QString, builder);
    QFETCH(int, words);
    QFETCH(QString, closing);

    const QString text = QStringLiteral("e ").repeated(words);
    const QString search = QStringLiteral("e");
    QString unbounded; // every excerpt, as the plain reading gives them
    QString actual;
    if (builder == u"pattern") {
        unbounded = refPatternSnippet(text, search);
        actual = ctx::getHtmlNghbrhdRgxSel(text, search);
    } else {
        unbounded = refNeighborhood(text, search);
        if (builder == u"plain run") {
            // The reference is escaped and marked in full and cut afterwards. The cut falls behind
            // a joiner, so it splits no tag, and the closing words are added unmarked although
            // they contain the letter searched for.
            ctx::htmlSafeDecore(unbounded);
            ctx::htmlMarkText(unbounded, search);
            actual = plainRunSnippet(text, search);
        } else {
            actual = ctx::getNeighborhood(text, search);
        }
    }
    // The first 1000 excerpts as they always were, then the closing one.
    COMPARE_TEXT(actual, firstExcerpts(unbounded, int(ctx::kMaxExcerpts)) + closing, "snippet");
}

void TestMatchContext::patternSnippetTellsAWalkThatEndedEarly()
{
    // Ten short matches are no work at all, so the failure reported below comes from the deadline
    // that has already passed and not from the pattern.
    const QString text = QStringLiteral("e ").repeated(10);
    const ctx::PageSnippet late
        = ctx::patternSnippet(text, QStringLiteral("e"), {QDeadlineTimer(0), {}});
    COMPARE_TEXT(late.failure,
                 QStringLiteral("the pattern gave up on this page: too much backtracking"),
                 "failure");
    // Running out of time and being stopped by the callback are told apart: both set failure, but
    // only the callback sets stopped.
    QVERIFY(!late.stopped);

    const ctx::PageSnippet stopped = ctx::patternSnippet(
        text, QStringLiteral("e"), {QDeadlineTimer(QDeadlineTimer::Forever), [] { return true; }});
    QVERIFY(stopped.stopped);
    QVERIFY(!stopped.failure.isEmpty());

    // With time enough the failure stays empty and the html is the full one, so an empty failure
    // tells the caller that the walk was complete.
    const ctx::PageSnippet whole
        = ctx::patternSnippet(text, QStringLiteral("e"), {QDeadlineTimer(60000), {}});
    QCOMPARE(whole.failure, QString());
    COMPARE_TEXT(whole.html, refPatternSnippet(text, QStringLiteral("e")), "snippet");
}

void TestMatchContext::plainSnippetCountsWithinItsLimits()
{
    // 5000 hits less the one at the first character make 4999; 1000 are shown and 3999 remain to
    // be counted.
    const QString text(5000, u'e');
    const QString search = QStringLiteral("e");
    // Past the deadline the excerpts are all there; the count beyond them
    // stops after a few hundred and says so.
    const ctx::PageSnippet late = ctx::plainSnippet(text, search, {QDeadlineTimer(0), {}});
    QVERIFY(late.countCut);
    QVERIFY(!late.stopped);
    // A count cut short is no failure, since the excerpts themselves are complete; countCut and
    // the words "at least" tell of it.
    QCOMPARE(late.failure, QString());
    QVERIFY(late.further > 0 && late.further < 3999);
    const QString whole = plainRunSnippet(text, search);
    const QString shown = firstExcerpts(whole, int(ctx::kMaxExcerpts));
    COMPARE_TEXT(late.html,
                 shown
                     + QStringLiteral("<i>(and at least %1 further occurrences on this page, not "
                                      "shown)</i> ... ")
                           .arg(late.further),
                 "snippet");
    // With time enough the count is whole.
    COMPARE_TEXT(
        whole,
        shown
            + QStringLiteral("<i>(and 3999 further occurrences on this page, not shown)</i> ... "),
        "snippet");

    const ctx::PageSnippet stopped = ctx::plainSnippet(
        text, search, {QDeadlineTimer(QDeadlineTimer::Forever), [] { return true; }});
    QVERIFY(stopped.stopped);
    QVERIFY(!stopped.failure.isEmpty());

    // A long string over text that nearly matches it everywhere costs its
    // length at every place: a search that is still looking for the
    // excerpts past the deadline gives up on the page.
    const QString costly = u'b' + QString(599, u'a');
    const QString nearly
        = u'x' + costly + QString(4 * tobrin::PlainFinder::pieceSpan(costly.size()), u'a');
    const ctx::PageSnippet gaveUp = ctx::plainSnippet(nearly, costly, {QDeadlineTimer(0), {}});
    QVERIFY(!gaveUp.stopped);
    COMPARE_TEXT(gaveUp.failure, tobrin::gaveUpReason(), "reason");
    const ctx::PageSnippet withTime = ctx::plainSnippet(nearly, costly);
    QCOMPARE(withTime.failure, QString());
    // The caps are measured from the ends of the hit, so even a search string of 600 characters
    // stands whole in its excerpt. It occurs once, as the text has a single "b".
    QCOMPARE(withTime.html.count(costly), 1);
}

// Runs the slots without a GUI application. The class with Q_OBJECT is defined in this source
// file, so the output of moc has to be included after it.
QTEST_GUILESS_MAIN(TestMatchContext)
#include "test_matchcontext.moc"
