// The report file: its name, every block byte for byte, the windows-1251
// writer, where the report lies, failures in words, and opening it.
#include "html/pagedocument.h"
#include "journal/textcompare.h"
#include "platform/desktopopener.h"
#include "platform/textfile.h"
#include "report/reportblocks.h"
#include "report/reportfile.h"
#include "report/reportsink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

#ifndef TOBRIN_FIXTURE_DIR
#error "TOBRIN_FIXTURE_DIR must point at tests/journal"
#endif

using namespace tobrin;

namespace {

const QString CRLF = QStringLiteral("\r\n");
// The two addresses closing the report's signature: the expected reports carry them as their last
// two links, in this order, so changing either one means changing the stored .htm files too.
const QString kHelp = QStringLiteral("https://tobrin.example/help/");
const QString kService = QStringLiteral("https://www.livejournal.com/");

// An unreadable file yields a text naming the path rather than empty bytes, so a comparison with
// expected content fails with the cause in view, and a missing file can't pass for an empty one.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<cannot read " + QFile::encodeName(path) + ">";
    return file.readAll();
}

// Runs the body with the working directory set to dir, then goes back.
class WorkingDirectory {
public:
    // Report names are relative, so the current folder decides where a report lands. Declare this
    // after the QTemporaryDir it enters: locals are destroyed in reverse order, so the process
    // leaves the folder before it is deleted. Being a destructor's work, the way back also holds
    // when a failed QVERIFY returns early.
    explicit WorkingDirectory(const QString &dir) : m_previous(QDir::currentPath())
    {
        // The result is kept for ok(), because a constructor can't use QVERIFY to end the test.
        // Check ok() before writing, or a report could land in the folder the tests were started
        // from.
        m_ok = QDir::setCurrent(dir);
    }
    ~WorkingDirectory() { QDir::setCurrent(m_previous); }
    bool ok() const { return m_ok; }

private:
    QString m_previous;
    bool m_ok = false;
};

// A file-size limit for this process, lifted again when it goes out of scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        // Starting from a copy keeps the hard limit as it was; just the soft one is lowered. An
        // unprivileged process may raise its soft limit again up to the hard one, which is what
        // the destructor relies on.
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // The limit holds for the whole process, including a test log written to a file, so keep the
    // object's scope down to the one write under test.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_previous); }
    bool ok() const { return m_ok; }

private:
    rlimit m_previous = {};
    bool m_ok = false;
};

constexpr report::BlockWrite Rewrite = report::BlockWrite::Rewrite;
constexpr report::BlockWrite Append = report::BlockWrite::Append;

// One block through the report's writer: empty when it was written, else the
// reason it gives.
QString writeBlock(const QString &name, const QString &text, report::BlockWrite mode)
{
    QString error;
    if (report::WriteString(name, text, mode, &error))
        return QString();
    // An empty string means success to the callers, so a failure that came without a reason gets a
    // text of its own; otherwise it would compare equal to a successful write.
    return error.isEmpty() ? QStringLiteral("<failed without a reason>") : error;
}

// The same for opening the finished report.
QString openReportFailure(const QString &path)
{
    QString error;
    if (report::openReport(path, &error))
        return QString();
    return error.isEmpty() ? QStringLiteral("<failed without a reason>") : error;
}

// One found post as the sink receives it: the raw address and a snippet that is already HTML, with
// its match in <b> tags.
struct Hit {
    QString link;
    QString snippet;
};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row. The tests with files each
// work in a temporary folder of their own, and the state they share is the process's: current
// folder, PATH, file-size limit and desktop hook.
class TestReport : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void expectedReport_data();
    void expectedReport();
    void expectedReportRendersInABrowserParser();
    void sinkTakesNothingMore_data();
    void sinkTakesNothingMore();

    void encoding_data();
    void encoding();
    void largeTextKeepsEveryCharacter();
    void cyrillicStoredAsWindows1251OnDisk();
    void emojiStoredAsOneReferenceOnDisk();
    void metaBlockDeclaresWindows1251();

    void hitLinkEscapesOnlyTheAddress_data();
    void hitLinkEscapesOnlyTheAddress();
    void settingsAsTyped();
    void signatureBlockForm();

    void fileName_data();
    void fileName();
    void nameWithSlashStaysInWorkingDirectory();
    void secondRunReplacesReport();

    void folderAddressWhenFolderHoldsReportName();
    void locationAtRootFolder();
    void noticesEscapeFolderName_data();
    void noticesEscapeFolderName();
    void noticesWithHostileFolderStayWellFormed();

    void readOnlyFolderReported();
    void fullDiskReported();
    void reportTakenAwayBetweenBlocks_data();
    void reportTakenAwayBetweenBlocks();
    void folderInTheWayOfNewReport();
    void nameTooLongRefused();

    void openReportHandsFileUrlToDesktop();
    void openReportPassesOnHookFailure();
    void openReportWithoutProgram();
};

// Runs once before the tests; when it fails, Qt Test runs none of them. The encoder is asked for
// here because a Qt built without that code page would otherwise show up as a string of puzzling
// byte differences.
void TestReport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QStringEncoder("windows-1251").isValid(), "Qt lacks the windows-1251 encoder");
}

// Runs after each test function and data row, also after a failed one. A hook left in place would
// answer for the next test, and one of them captures a local list by reference, which is gone once
// that test returns.
void TestReport::cleanup()
{
    setDesktopOpenHook({});
}

// --- the expected reports --------------------------------------------------

void TestReport::expectedReport_data()
{
    QTest::addColumn<bool>("pattern");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<Hit>>("hits");
    QTest::addColumn<QString>("expectedFile");

    const QString link1 = QStringLiteral("http://journal.example/~ink_reader/101.html");
    // The ampersand in the query and the fragment after it make this address need escaping in the
    // href, which a plain address such as the first would not exercise.
    const QString link2
        = QStringLiteral("http://journal.example/~ink_reader/202.html?thread=5&mode=reply#t5");
    QTest::newRow("plain")
        << false << QStringLiteral("lamp")
        << QList<Hit>{{link1, QStringLiteral("...  the old <b>lamp</b> went back  ... ")},
                      {link2, QStringLiteral("...  a <b>lamp</b> by the river  ... ")}}
        << QStringLiteral("sink-plain.cp1251.htm");
    // Same posts, but a pattern with two alternatives: the second snippet marks a different word
    // than the first, while the link text repeats the pattern as typed.
    QTest::newRow("pattern")
        << true << QStringLiteral("lamp|lantern")
        << QList<Hit>{{link1, QStringLiteral("...  the old <b>lamp</b> went back  ... ")},
                      {link2, QStringLiteral("...  a <b>lantern</b> by the river  ... ")}}
        << QStringLiteral("sink-pattern.cp1251.htm");
}

void TestReport::expectedReport()
{
    QFETCH(bool, pattern);
    QFETCH(QString, search);
    QFETCH(QList<Hit>, hits);
    QFETCH(QString, expectedFile);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const WorkingDirectory cd(work.path());
    QVERIFY(cd.ok());

    // The run's side of it: begin, one hit per post, finish.
    report::ReportSettings settings;
    settings.nick = QStringLiteral("ink_reader");
    settings.year = QStringLiteral("2005");
    settings.fromMonth = QStringLiteral("01");
    settings.toMonth = QStringLiteral("02");
    settings.searchString = search;
    settings.yearAddress = QStringLiteral("http://journal.example/~ink_reader/2005/");
    settings.helpPageAddress = kHelp;
    settings.journalServiceAddress = kService;
    // The form decides how a hit's link text looks: a pattern is put in double quotes, a plain
    // search string is not.
    settings.form = pattern ? report::HitForm::Pattern : report::HitForm::Plain;
    report::ReportSink sink;
    QString error;
    QVERIFY2(sink.begin(settings, &error), qPrintable(error));
    const QString name = sink.fileName();
    // The name comes from the settings alone: nick, year, then the two months joined by a hyphen,
    // with the leading zeros kept as typed.
    QCOMPARE(name, QStringLiteral("results.tmp.ink_reader.2005.01-02.htm"));
    qint64 number = 0;
    // Hits are numbered from 1: the counter is raised before it is passed, so the two posts become
    // (1) and (2).
    for (const Hit &hit : hits)
        QVERIFY2(sink.hit(hit.link, ++number, hit.snippet, &error), qPrintable(error));
    // The first number is the count of links, which the expected file shows as "summary: 2 links
    // found;".
    QVERIFY2(sink.finish({2, 7}, &error), qPrintable(error));
    // The path becomes available once the report is finished, and it must agree with what
    // locateReport works out from the name and the current folder.
    QCOMPARE(sink.absolutePath(), report::locateReport(name).absolutePath);

    const QString dir = QDir::cleanPath(QDir::currentPath());
    // Latin-1 and UTF-8 give the same bytes just for ASCII text. The folder is put into the
    // expected file as UTF-8 while the report is windows-1251, so a folder with other letters
    // would make the two differ for a reason that has nothing to do with the report.
    QVERIFY2(QStringView(dir).toLatin1() == dir.toUtf8(),
             "the temporary folder is not plain ASCII");
    QByteArray expected = readBytes(QStringLiteral(TOBRIN_FIXTURE_DIR "/expected/") + expectedFile);
    // The stored file holds @DIR@ where the report names its folder, as the temporary folder is a
    // new one on each run.
    expected.replace("@DIR@", dir.toUtf8());
    COMPARE_BYTES(readBytes(work.filePath(name)), expected, "report");
}

void TestReport::sinkTakesNothingMore_data()
{
    QTest::addColumn<bool>("stopped"); // stopped by the user, or a block that failed
    QTest::newRow("after a stop") << true;
    QTest::newRow("after a failed write") << false;
}

// Ends a report early in one of two ways, then calls finish and expects a refusal. After a stop
// the file must stay byte for byte as it was; after a failed write it must stay absent and the
// first reason must be given again.
void TestReport::sinkTakesNothingMore()
{
    QFETCH(bool, stopped);
    QTemporaryDir work;
    const WorkingDirectory cd(work.path());
    QVERIFY(cd.ok());
    report::ReportSink sink;
    QString error;
    // The values fill the settings in declaration order: nick, year, first month, last month,
    // search string, year address, help page and service address. A field added in between would
    // shift them.
    QVERIFY2(sink.begin({"r", "2005", "1", "3", "x", "L", kHelp, kService}, &error),
             qPrintable(error));
    const QString removed = QStringLiteral("the file was removed after its last block was written");
    if (stopped) {
        QVERIFY2(
            sink.hit(QStringLiteral("http://j.example/1.html"), 1, QStringLiteral("s"), &error),
            qPrintable(error));
        sink.stop();
    } else {
        // Takes the file away behind the sink's back. The next block is an append, which refuses
        // to create a missing file, so the hit fails.
        QVERIFY(QFile::remove(sink.fileName()));
        QVERIFY(
            !sink.hit(QStringLiteral("http://j.example/1.html"), 1, QStringLiteral("s"), &error));
        QCOMPARE(error, removed);
    }
    const QByteArray before = readBytes(sink.fileName());
    // Cleared so that the reason compared below must have been set by finish itself and is not
    // left over from the failed hit.
    error.clear();
    QVERIFY(!sink.finish({1, 1}, &error));
    // A failure stays (the report is not made again without its head); a
    // stopped report is never finished.
    if (!stopped) {
        QCOMPARE(error, removed);
        QVERIFY(!QFile::exists(sink.fileName()));
    } else {
        QCOMPARE(readBytes(sink.fileName()), before);
        // The hit written before the stop is there and the closing summary is not, which proves
        // that the unchanged content is a real, partly written report.
        QVERIFY(before.contains("s<br>") && !before.contains("summary:"));
    }
    // Both ways of ending leave the path empty, so a caller has nothing to open for a report that
    // was never finished.
    QCOMPARE(sink.absolutePath(), QString());
}

// The expected report read back the way a browser would: declared encoding,
// visible text and links.
void TestReport::expectedReportRendersInABrowserParser()
{
    // Works on the stored file and not on a fresh report, so any fixed folder will do for @DIR@.
    // The file name searched for below is the one stored in the fixture.
    const QByteArray bytes
        = readBytes(QStringLiteral(TOBRIN_FIXTURE_DIR "/expected/sink-plain.cp1251.htm"))
              .replace("@DIR@", "/home/reader/work");
    const PageDocument page = PageDocument::fromBytes(
        bytes, QByteArray(), QUrl(QStringLiteral("file:///home/reader/work/r.htm")));
    QVERIFY2(page.loaded(), qPrintable(page.failure));
    const QString text = page.body.innerText;
    // The Russian phrases match only if the windows-1251 bytes were decoded as such, and the
    // quoted path only if its quotes survived as text.
    for (const QString &shown :
         {QStringLiteral("search-string: \"lamp\";"),
          QStringLiteral("Этот временный файл лежит у Вас на диске по адресу"),
          QStringLiteral("Он не будет стерт автоматически"),
          QStringLiteral("\"/home/reader/work/results.tmp.ink_reader.2005.01-02.htm\""),
          QStringLiteral("summary: 2 links found;")})
        QVERIFY2(text.contains(shown),
                 qPrintable(QStringLiteral("missing: ") + shown + "\n--- text ---\n" + text));

    QStringList hrefs;
    for (const PageLink &link : page.links)
        hrefs << link.href;
    // Links are expected in page order: the hits, then the signature's two. The &amp; in the
    // second address has been read back as a plain ampersand. The folder button is an input with a
    // script and so doesn't count as a link.
    QCOMPARE(hrefs,
             (QStringList{QStringLiteral("http://journal.example/~ink_reader/101.html"),
                          QStringLiteral(
                              "http://journal.example/~ink_reader/202.html?thread=5&mode=reply#t5"),
                          kHelp, kService}));
}

// --- the text file's encoding ------------------------------------------------

void TestReport::encoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // The writer changes the encoding and nothing else. Escaping markup is the task of the code
    // that builds the blocks, so tags and references must come through as they are.
    QTest::newRow("ascii, markup untouched")
        << QStringLiteral("a <b>&amp;</b>\r\n") << QByteArray("a <b>&amp;</b>\r\n");
    QTest::newRow("cyrillic") << QStringLiteral("Привет") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2");
    QTest::newRow("yo and numero") << QStringLiteral("Ёё№") << QByteArray("\xA8\xB8\xB9");
    QTest::newRow("euro sign") << QStringLiteral("€") << QByteArray("\x88");
    // One reference for the whole character: U+1F600 is 128512 in decimal. Encoding its two UTF-16
    // halves separately would give two references, neither of them a character.
    QTest::newRow("emoji is one reference")
        << QString::fromUcs4(U"\U0001F600") << QByteArray("&#128512;");
    QTest::newRow("emoji between cyrillic")
        << QString::fromUcs4(U"Я\U0001F600я") << QByteArray("\xDF&#128512;\xFF");
    QTest::newRow("two emoji") << QString::fromUcs4(U"\U0001F600\U0001F4A9")
                               << QByteArray("&#128512;&#128169;");
    QTest::newRow("chinese") << QStringLiteral("a中b") << QByteArray("a&#20013;b");
    QTest::newRow("latin outside the code page")
        << QStringLiteral("café") << QByteArray("caf&#233;");
    // Half a surrogate pair has no character of its own, so it becomes a reference to U+FFFD,
    // 65533 in decimal, and the text around it is kept.
    QTest::newRow("lone high surrogate")
        << (QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b")) << QByteArray("a&#65533;b");
    QTest::newRow("lone low surrogate first")
        << (QChar(0xDE00) + QStringLiteral("b")) << QByteArray("&#65533;b");
    QTest::newRow("high surrogate at the end")
        << (QStringLiteral("ab") + QChar(0xD83D)) << QByteArray("ab&#65533;");
    // Low before high is not a pair. Each half is replaced by itself, so two references come out,
    // not one.
    QTest::newRow("swapped pair is two lone halves")
        << (QString(QChar(0xDE00)) + QChar(0xD83D)) << QByteArray("&#65533;&#65533;");
    // 0x1A is the ASCII substitute character, which some converters put out for what they can't
    // encode. Here a real one stands next to a character the code page lacks, and just the latter
    // may turn into a reference.
    QTest::newRow("control character kept")
        << (QStringLiteral("a") + QChar(0x1A) + QStringLiteral("中"))
        << QByteArray("a\x1A&#20013;");
    // The expected bytes need their length spelled out, as a QByteArray made from a bare literal
    // would end at the NUL.
    QTest::newRow("nul kept") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))
                              << QByteArray("a\0b", 3);
    QTest::newRow("empty") << QString() << QByteArray();
    // Long blocks are encoded in pieces of 65536 units; a pair across a
    // piece's end stays one character.
    QTest::newRow("pair across a piece's end")
        << (QString(65535, QChar(u'ж')) + QString::fromUcs4(U"\U0001F600") + QStringLiteral("a"))
        << (QByteArray(65535, '\xE6') + QByteArray("&#128512;a"));
    // The same place with no low half to follow: the half held at the end of the first piece must
    // be given up as U+FFFD when the next piece starts with an ordinary letter, and that letter
    // must not be lost.
    QTest::newRow("lone half at a piece's end")
        << (QString(65535, QChar(u'a')) + QChar(0xD83D) + QStringLiteral("b"))
        << (QByteArray(65535, 'a') + QByteArray("&#65533;b"));
}

void TestReport::encoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const QByteArray actual = encodeWindows1251(text);
    // Shown in hex, since many of the expected bytes are not printable.
    QVERIFY2(actual == bytes,
             qPrintable("got " + actual.toHex(' ') + ", expected " + bytes.toHex(' ')));
}

void TestReport::largeTextKeepsEveryCharacter()
{
    // A megabyte-sized post with a character the code page lacks every 1000.
    QString chunk = QString(999, QChar(u'ж'));
    QString text;
    for (int i = 0; i < 1000; ++i)
        text += chunk + QString::fromUcs4(U"\U0001F600");
    const QByteArray bytes = encodeWindows1251(text);
    QCOMPARE(bytes.count("&#128512;"), 1000);
    // Each round gives 999 one-byte letters and the nine bytes of &#128512;, so 1,008,000 in all.
    // A character lost or doubled where two pieces meet would change the sum.
    QCOMPARE(bytes.size(), 1000 * (999 + 9));
    QCOMPARE(bytes.left(3), QByteArray("\xE6\xE6\xE6"));
}

void TestReport::cyrillicStoredAsWindows1251OnDisk()
{
    QTemporaryDir work;
    const QString path = work.filePath(QStringLiteral("cyrillic.htm"));
    QString error;
    QVERIFY2(
        report::WriteString(path, QStringLiteral("Жук\r\n"), report::BlockWrite::Rewrite, &error),
        qPrintable(error));
    // A second write, in append mode, shows that each block is encoded on its own and added
    // straight after the last, with nothing put between them.
    QVERIFY2(report::WriteString(path, QStringLiteral("ёЩ"), report::BlockWrite::Append, &error),
             qPrintable(error));
    // No byte-order mark, one byte a letter, the CRLF as it was.
    QCOMPARE(readBytes(path), QByteArray("\xC6\xF3\xEA\r\n\xB8\xD9"));
}

void TestReport::emojiStoredAsOneReferenceOnDisk()
{
    QTemporaryDir work;
    const WorkingDirectory cd(work.path());
    QVERIFY(cd.ok());
    const QString name = report::reportFileName("e", "2005", "1", "1");
    // Goes through block builder and writer together: the builder adds the four &nbsp; and the
    // line end, the writer turns the emoji into its reference.
    QCOMPARE(writeBlock(name, report::hitContextBlockPlain(QString::fromUcs4(U"ok \U0001F600")),
                        Rewrite),
             QString());
    QCOMPARE(readBytes(name), QByteArray("&nbsp;&nbsp;&nbsp;&nbsp; ok &#128512;<br>\r\n"));
}

void TestReport::metaBlockDeclaresWindows1251()
{
    QCOMPARE(
        report::metaBlock(),
        QStringLiteral(
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\r\n"));
}

// --- block contents ----------------------------------------------------------

void TestReport::hitLinkEscapesOnlyTheAddress_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("pattern");

    QTest::newRow("ordinary")
        << "http://j.example/~a/1.html"
        << "word"
        << "<a href=\"http://j.example/~a/1.html\">word(1) </a><br>\r\n\r\n"
        << "<a href=\"http://j.example/~a/1.html\">\"word\"(1) </a><br>\r\n\r\n";
    QTest::newRow("four characters")
        << "http://j.example/?a=1&b=\"<x>\""
        << "<i>"
        << "<a href=\"http://j.example/?a=1&amp;b=&quot;&lt;x&gt;&quot;\"><i>(1) </a><br>\r\n\r\n"
        << "<a href=\"http://j.example/?a=1&amp;b=&quot;&lt;x&gt;&quot;\">\"<i>\"(1) "
           "</a><br>\r\n\r\n";
    // The href is enclosed in double quotes, so an apostrophe can't end it and stays as it is. The
    // ampersand in the search text stays too, unlike one in the address.
    QTest::newRow("apostrophe kept")
        << "http://j.example/it's"
        << "a&b"
        << "<a href=\"http://j.example/it's\">a&b(1) </a><br>\r\n\r\n"
        << "<a href=\"http://j.example/it's\">\"a&b\"(1) </a><br>\r\n\r\n";
}

void TestReport::hitLinkEscapesOnlyTheAddress()
{
    QFETCH(QString, link);
    QFETCH(QString, search);
    QFETCH(QString, plain);
    QFETCH(QString, pattern);
    QCOMPARE(report::hitLinkBlockPlain(link, search, 1), plain);
    QCOMPARE(report::hitLinkBlockPattern(link, search, 1), pattern);
}

// The two service addresses and the hit form are left unset because this block doesn't use them.
// In the output the texts stand in double quotes and the months do not, and the year's address
// comes before the months.
void TestReport::settingsAsTyped()
{
    // Markup and quotes in the settings go in unchanged, as stored reports
    // have always had them.
    QCOMPARE(
        report::settingsBlock({.nick = " a\"b ",
                               .year = "<y>",
                               .fromMonth = "1",
                               .toMonth = "3",
                               .searchString = "x&y",
                               .yearAddress = "http://j/~ a\"b /<y>/"}),
        QStringLiteral("\r\nnick: \" a\"b \"; <br>\r\nyear: \"<y>\"; <br>\r\n"
                       "search-string: \"x&y\"; <br>\r\nlink: \"http://j/~ a\"b /<y>/\"; <br>\r\n"
                       "from month: 1; <br>\r\nto month: 3; <br><br>\r\n\r\n"));
}

void TestReport::signatureBlockForm()
{
    const QString block = report::signatureBlock(QStringLiteral("https://h.example/?a=1&b=\"2\""),
                                                 QStringLiteral("https://s.example/<x>"));
    QVERIFY(block.startsWith(QStringLiteral("\r\n<br>")));
    QVERIFY(block.endsWith(QStringLiteral(" <br>\r\n")));
    QCOMPARE(block.count(CRLF), 2); // one line after the leading CRLF
    // Unlike the settings block, both signature addresses are escaped, as they stand inside href
    // attributes.
    QVERIFY(block.contains(
        QStringLiteral("<a href=\"https://h.example/?a=1&amp;b=&quot;2&quot;\"><img ")));
    QVERIFY(block.contains(QStringLiteral("<b><a href=\"https://s.example/&lt;x&gt;\">")));
    QVERIFY(block.contains(
        QStringLiteral(" width=\"17\" height=\"17\" border=\"0\" align=\"absmiddle\" alt=\"")));

    // The icon travels inside the report: a 17 x 17 PNG, nothing fetched.
    const QString prefix = QStringLiteral("<img src=\"data:image/png;base64,");
    const qsizetype start = block.indexOf(prefix);
    QVERIFY(start > 0);
    // The search starts behind the prefix, which itself contains a double quote; the next one
    // found closes the src attribute.
    const qsizetype end = block.indexOf(QLatin1Char('"'), start + prefix.size());
    // With this option a stray character yields an empty result instead of being skipped, so
    // damaged base64 fails the signature check below.
    const QByteArray png = QByteArray::fromBase64(
        block.mid(start + prefix.size(), end - start - prefix.size()).toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    // A PNG starts with an 8-byte signature, followed by the first chunk's 4-byte length, so that
    // chunk's type is found at offset 12.
    QCOMPARE(png.mid(12, 4), QByteArray("IHDR"));
    // Width and height follow the type at offset 16 as 4-byte big-endian numbers; 0x11 is 17. The
    // length 8 is given because the literal holds NUL bytes.
    QCOMPARE(png.mid(16, 8), QByteArray("\0\0\0\x11\0\0\0\x11", 8));
    QVERIFY(png.endsWith(QByteArray("IEND\xAE\x42\x60\x82")));
    // One src in the whole block, the embedded one, means that showing the report needs no image
    // from the network.
    QCOMPARE(block.count(QStringLiteral("src=")), 1);
}

// --- the name ------------------------------------------------------------------

void TestReport::fileName_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("name");

    QTest::newRow("usual") << QStringList{"reader7", "2005", "01", "12"}
                           << "results.tmp.reader7.2005.01-12.htm";
    QTest::newRow("months typed as 1 and 3")
        << QStringList{"reader7", "2005", "1", "3"} << "results.tmp.reader7.2005.1-3.htm";
    QTest::newRow("spaces kept") << QStringList{" reader7", "2005 ", "+1", "3"}
                                 << "results.tmp. reader7.2005 .+1-3.htm";
    // Slash and NUL are the two characters a Unix file name can't hold, and each becomes one
    // underscore. Without that the text would name a path leading out of the working folder.
    QTest::newRow("slash in the user name")
        << QStringList{"../../etc/x", "2005", "1", "3"} << "results.tmp..._.._etc_x.2005.1-3.htm";
    QTest::newRow("slash in every text")
        << QStringList{"/", "/", "/", "/"} << "results.tmp._._._-_.htm";
    QTest::newRow("nul") << QStringList{QString(QChar(0)) + "a", "2005", "1", "3"}
                         << "results.tmp._a.2005.1-3.htm";
    QTest::newRow("backslash is a plain character here")
        << QStringList{"a\\b", "2005", "1", "3"} << "results.tmp.a\\b.2005.1-3.htm";
    // Dots need no replacing: with the fixed start and end around them, and no slash left, the
    // name is never "." or "..".
    QTest::newRow("dots") << QStringList{"..", "..", "..", ".."} << "results.tmp.........-...htm";
}

void TestReport::fileName()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, name);
    QCOMPARE(report::reportFileName(texts[0], texts[1], texts[2], texts[3]), name);
}

void TestReport::nameWithSlashStaysInWorkingDirectory()
{
    QTemporaryDir outer;
    QVERIFY(QDir(outer.path()).mkpath(QStringLiteral("a/b/work")));
    const QString workPath = outer.filePath(QStringLiteral("a/b/work"));
    const WorkingDirectory cd(workPath);
    QVERIFY(cd.ok());

    // The slashes turn into underscores, giving results.tmp.x_.._.._.._y.2005.1-3.htm, a single
    // name with no folder steps in it.
    const QString name = report::reportFileName(QStringLiteral("x/../../../y"), "2005", "1", "3");
    QCOMPARE(writeBlock(name, report::headBlock(), Rewrite), QString());
    // Exactly one file, under the returned name, shows that nothing was cut from the name on its
    // way to disk; the check after it looks for strays in the outermost folder.
    QCOMPARE(QDir(workPath).entryList(QDir::Files), QStringList{name});
    QCOMPARE(QDir(outer.path()).entryList(QDir::Files), QStringList{});
    QCOMPARE(report::locateReport(name).absolutePath, workPath + QLatin1Char('/') + name);
}

void TestReport::secondRunReplacesReport()
{
    QTemporaryDir work;
    const WorkingDirectory cd(work.path());
    QVERIFY(cd.ok());
    const QString name = report::reportFileName("reader7", "2005", "1", "3");
    // The second run's search string ends the loop: its block is the one kept.
    report::ReportSettings typed{
        .nick = "reader7", .year = "2005", .fromMonth = "1", .toMonth = "3", .yearAddress = "L"};
    // The first text is the longer one on purpose: a rewrite that didn't cut the old file short
    // would leave its tail behind the second run's block.
    for (const QString &search :
         {QStringLiteral("first search, longer text"), QStringLiteral("second")}) {
        typed.searchString = search;
        QCOMPARE(writeBlock(name, report::headBlock(), Rewrite), QString());
        QCOMPARE(writeBlock(name, report::settingsBlock(typed), Append), QString());
    }
    COMPARE_BYTES(readBytes(name), (report::headBlock() + report::settingsBlock(typed)).toLatin1(),
                  "report");
}

// --- where the report lies -------------------------------------------------------

void TestReport::folderAddressWhenFolderHoldsReportName()
{
    const QString name = report::reportFileName("reader7", "2005", "01", "12");
    QTemporaryDir outer;
    // The folder's own path holds the name twice, once in other letter case.
    const QString folder
        = outer.path() + QLatin1Char('/') + name + QLatin1Char('/') + name.toUpper();
    QVERIFY(QDir().mkpath(folder));
    const WorkingDirectory cd(folder);
    QVERIFY(cd.ok());

    // No report is written in this test: the location follows from the current folder and the
    // name, without the file having to exist.
    const report::ReportLocation where = report::locateReport(name);
    const QString dir = QDir::currentPath();
    QCOMPARE(where.absolutePath, dir + QLatin1Char('/') + name);
    QCOMPARE(where.folderAddress, dir + QLatin1Char('/'));
    QVERIFY(
        report::locationNoticeEnglish(where.absolutePath, where.folderAddress)
            .contains(QStringLiteral("onclick='window.open(\"") + dir + QStringLiteral("/\");'>")));
}

void TestReport::locationAtRootFolder()
{
    // The root folder's path already ends in a slash, so joining it with another would give
    // "//results.tmp...". Nothing is written here, which is why the root can be used.
    const WorkingDirectory cd(QStringLiteral("/"));
    QVERIFY(cd.ok());
    const report::ReportLocation where
        = report::locateReport(QStringLiteral("results.tmp.a.1.1-1.htm"));
    QCOMPARE(where.absolutePath, QStringLiteral("/results.tmp.a.1.1-1.htm"));
    QCOMPARE(where.folderAddress, QStringLiteral("/"));
}

// The same folder is escaped in two ways. Where it is shown it is HTML text. In the button it is
// an address inside a script string inside an attribute, and must get through all three layers.
void TestReport::noticesEscapeFolderName_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("shown");  // the folder as the notices show it
    QTest::addColumn<QString>("button"); // the folder as the button's script gets it

    QTest::newRow("ordinary") << "work-1_a.b"
                              << "work-1_a.b"
                              << "work-1_a.b";
    QTest::newRow("double quote") << "a\"b"
                                  << "a&quot;b"
                                  << "a\\u0022b";
    QTest::newRow("apostrophe") << "a'b"
                                << "a'b"
                                << "a\\u0027b";
    QTest::newRow("angle brackets") << "<b>x"
                                    << "&lt;b&gt;x"
                                    << "\\u003cb\\u003ex";
    QTest::newRow("ampersand") << "a&amp;b"
                               << "a&amp;amp;b"
                               << "a\\u0026amp;b";
    // In an address % starts an escape, # a fragment and ? a query, so the button gets them
    // percent-encoded. As shown text they mean nothing special and stay.
    QTest::newRow("address characters") << "50% #1?"
                                        << "50% #1?"
                                        << "50%25 %231%3F";
    // Percent-encoded for the button because in a script string a backslash starts an escape, so
    // \b would be read as a backspace.
    QTest::newRow("backslash") << "a\\b"
                               << "a\\b"
                               << "a%5Cb";
    QTest::newRow("tab") << "a\tb"
                         << "a\tb"
                         << "a\\u0009b";
    QTest::newRow("script end") << "</script>"
                                << "&lt;/script&gt;"
                                << "\\u003c/script\\u003e";
    QTest::newRow("cyrillic") << "Папка"
                              << "Папка"
                              << "Папка";
}

void TestReport::noticesEscapeFolderName()
{
    QFETCH(QString, folder);
    QFETCH(QString, shown);
    QFETCH(QString, button);
    const QString name = QStringLiteral("results.tmp.a.2005.1-3.htm");
    // Path and address are plain strings here and no such folder is made, so a row may hold text
    // that is awkward or impossible as a single folder name, such as the one with a slash.
    const QString path = QStringLiteral("/home/u/") + folder + QLatin1Char('/') + name;
    const QString address = QStringLiteral("/home/u/") + folder + QLatin1Char('/');

    const QString shownPath = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;\"/home/u/") + shown
        + QLatin1Char('/') + name + QStringLiteral("\"<br>\r\n");
    const QString english = report::locationNoticeEnglish(path, address);
    QCOMPARE(english,
             QStringLiteral(
                 "\r\n<br>\r\n<i>This temporary file is located on Your hard disk at </i><br>\r\n")
                 + shownPath
                 + QStringLiteral("<i>it's up to You to remove it.</i><br>\r\n<br>\r\n"
                                  "<Input type ='button' value = 'Open Containing Folder' "
                                  "onclick='window.open(\"/home/u/")
                 + button + QStringLiteral("/\");'><br>\r\n"));
    const QString russian = report::locationNoticeRussian(path);
    QVERIFY2(russian.contains(shownPath), qPrintable(russian));
    // The two quotes are those around the path. A third would be one from the folder's name that
    // had not been escaped.
    QCOMPARE(russian.count(QLatin1Char('"')), 2);
}

// A real folder with every troublesome character: the page shows the path
// exactly and its markup still holds the one button and no stray element.
void TestReport::noticesWithHostileFolderStayWellFormed()
{
    QTemporaryDir outer;
    const QString folder = outer.path() + QStringLiteral("/a\"b'c<d&e>f");
    QVERIFY(QDir().mkpath(folder));
    const WorkingDirectory cd(folder);
    QVERIFY(cd.ok());
    const QString name = report::reportFileName("r", "2005", "1", "3");
    const report::ReportLocation where = report::locateReport(name);
    // The location holds the raw path; escaping is left to the notices. Escaping it here as well
    // would show the reader a doubly escaped name.
    QVERIFY(where.absolutePath.contains(QStringLiteral("a\"b'c<d&e>f")));
    for (const QString &block :
         {report::headBlock(), report::bodyOpenBlock(),
          report::locationNoticeEnglish(where.absolutePath, where.folderAddress),
          report::locationNoticeRussian(where.absolutePath), report::closingBlock()})
        QCOMPARE(writeBlock(name, block, block == report::headBlock() ? Rewrite : Append),
                 QString());

    const QByteArray bytes = readBytes(name);
    QCOMPARE(bytes.count("<Input "), 1);
    QCOMPARE(bytes.count("onclick='"), 1);
    // As many tags as the same blocks for a plain folder have.
    const QString plain = report::headBlock() + report::bodyOpenBlock()
        + report::locationNoticeEnglish(QStringLiteral("/w/r.htm"), QStringLiteral("/w/"))
        + report::locationNoticeRussian(QStringLiteral("/w/r.htm")) + report::closingBlock();
    // Same number of angle brackets means that those in the folder's name added none. The counts
    // come from the builders themselves, so a change to the blocks' fixed markup doesn't upset
    // this test.
    QCOMPARE(bytes.count('<'), plain.count(QLatin1Char('<')));
    QCOMPARE(bytes.count('>'), plain.count(QLatin1Char('>')));
    // 9 is the length of onclick=' so the script starts right behind it. It is read up to the next
    // apostrophe, as an HTML parser would, so an unescaped one from the folder's name would cut it
    // short.
    const qsizetype onclick = bytes.indexOf("onclick='") + 9;
    const QByteArray script = bytes.mid(onclick, bytes.indexOf('\'', onclick) - onclick);
    QCOMPARE(script,
             "window.open(\"" + QFile::encodeName(outer.path())
                 + "/a\\u0022b\\u0027c\\u003cd\\u0026e\\u003ef/\");");

    const PageDocument page
        = PageDocument::fromBytes(bytes, QByteArray(), QUrl::fromLocalFile(where.absolutePath));
    QVERIFY2(page.loaded(), qPrintable(page.failure));
    // Once in the English notice and once in the Russian one, each time with the folder's
    // characters back as they are on disk.
    QCOMPARE(page.body.innerText.count(QLatin1Char('"') + where.absolutePath + QLatin1Char('"')),
             2);
}

// --- failures in words -----------------------------------------------------------

void TestReport::readOnlyFolderReported()
{
    QTemporaryDir outer;
    QString folder;
    if (geteuid() != 0) {
        folder = outer.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkdir(folder));
        // Read and execute let the process enter the folder, which WorkingDirectory needs; without
        // write permission no file can be created in it.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else {
        // Permissions do not stop root; sysfs refuses new files to anyone.
        folder = QStringLiteral("/sys");
        if (!QFileInfo(folder).isDir())
            QSKIP("running as root and /sys is not there: no folder refuses root's writes");
    }
    QString reason;
    {
        // The reason is collected inside this scope and judged after it, when the process is back
        // in its former folder.
        const WorkingDirectory cd(folder);
        QVERIFY(cd.ok());
        const QString name = report::reportFileName("r", "2005", "1", "3");
        reason = writeBlock(name, report::headBlock(), Rewrite);
        // A refused write must not leave an empty report behind either.
        QVERIFY(!QFile::exists(name));
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(
        reason.contains(QStringLiteral("no permission to write in the folder \"") + folder + "\""),
        qPrintable(reason));
}

// The disk fills up in the middle of a block: the reason says so, and the
// block that did not fit is taken back whole. (A full device cannot stand in
// for the disk here: the writer refuses a link or a device at the name.)
void TestReport::fullDiskReported()
{
    QTemporaryDir work;
    const WorkingDirectory cd(work.path());
    QVERIFY(cd.ok());
    const QString name = report::reportFileName("r", "2005", "1", "3");
    // 4031 bytes once wrapped: 24 for the four &nbsp;, one space, the 4000 letters, and 6 for <br>
    // and the CRLF.
    const QString bigBlock = report::hitContextBlockPlain(QString(4000, QLatin1Char('x')));
    QCOMPARE(writeBlock(name, report::headBlock(), Rewrite), QString());
    QString reason;
    {
        // The writer ignores SIGXFSZ itself, so going past the limit fails
        // the write instead of ending this process.
        const FileSizeLimit limit(1000);
        QVERIFY(limit.ok());
        reason = writeBlock(name, bigBlock, Append);
    }
    // 18 bytes of head, then the block up to the limit.
    QVERIFY2(reason.contains(QStringLiteral("after 982 of 4031 bytes")), qPrintable(reason));
    QVERIFY2(reason.startsWith(
                 QStringLiteral("the disk is full or the file has grown beyond what is allowed")),
             qPrintable(reason));
    // The 982 bytes that did fit are gone again and the file ends where the head ends, so a reader
    // never finds half a block.
    QCOMPARE(readBytes(name), report::headBlock().toLatin1());
}

void TestReport::reportTakenAwayBetweenBlocks_data()
{
    QTest::addColumn<bool>("folderInItsPlace"); // else only removed
    QTest::addColumn<QString>("reason");
    QTest::newRow("removed") << false
                             << QStringLiteral(
                                    "the file was removed after its last block was written");
    QTest::newRow("replaced by a folder")
        << true << QStringLiteral("a folder now stands in its place");
}

void TestReport::reportTakenAwayBetweenBlocks()
{
    QFETCH(bool, folderInItsPlace);
    QFETCH(QString, reason);
    QTemporaryDir work;
    const WorkingDirectory cd(work.path());
    QVERIFY(cd.ok());
    const QString name = report::reportFileName("r", "2005", "1", "3");
    QCOMPARE(writeBlock(name, report::headBlock(), Rewrite), QString());
    QVERIFY(QFile::remove(name));
    if (folderInItsPlace)
        QVERIFY(QDir().mkdir(name));
    // The reason must match in full. Append means the file was there before, so its wording tells
    // of a change, unlike the refusal when a new report meets a folder.
    QCOMPARE(writeBlock(name, report::metaBlock(), Append), reason);
    // Not quietly created again without its head.
    QCOMPARE(QFileInfo::exists(name), folderInItsPlace);
    QVERIFY(!QFileInfo(name).isFile());
}

void TestReport::folderInTheWayOfNewReport()
{
    QTemporaryDir work;
    const WorkingDirectory cd(work.path());
    QVERIFY(cd.ok());
    const QString name = report::reportFileName("r", "2005", "1", "3");
    QVERIFY(QDir().mkdir(name));
    // Rewrite would normally create or replace a file, but a folder can't be replaced by one. The
    // reason names the folder it lies in, which the append's wording does not.
    QCOMPARE(writeBlock(name, report::headBlock(), Rewrite),
             QStringLiteral("a folder of that name stands in its place in the folder \"")
                 + QDir::currentPath() + QLatin1Char('"'));
}

void TestReport::nameTooLongRefused()
{
    QTemporaryDir work;
    const WorkingDirectory cd(work.path());
    QVERIFY(cd.ok());
    // The file system counts bytes, not characters. Each of the 120 letters takes two in UTF-8, so
    // 240, and the fixed parts with year and months add 25: 265 bytes, though the name has just
    // 145 characters.
    const QString name = report::reportFileName(QString(120, QChar(u'ж')), "2005", "1", "3");
    const QString reason = writeBlock(name, report::headBlock(), Rewrite);
    QVERIFY2(reason.startsWith(QStringLiteral(
                 "the file system refuses the name: it is 265 bytes long, more than 255")),
             qPrintable(reason));
    // The name is refused as it stands; no file under a shortened one may appear, since the report
    // would then lie elsewhere than its notices say.
    QCOMPARE(QDir().entryList(QDir::Files), QStringList{});
}

// --- opening the finished report ---------------------------------------------------

void TestReport::openReportHandsFileUrlToDesktop()
{
    QList<QUrl> opened;
    // The hook stands in for the desktop: it records the address and reports success, so no
    // browser starts. Nothing creates the file at this path, so the call must reach the hook
    // without it.
    setDesktopOpenHook([&opened](const QUrl &url, QString *) {
        opened << url;
        return true;
    });
    // The space and the # are there to catch an address pasted together as text, where # would
    // begin a fragment and cut the path short. Converting back to a local path must return it
    // whole.
    const QString path = QStringLiteral("/home/u/my work #1/results.tmp.a b.2005.1-3.htm");
    QCOMPARE(openReportFailure(path), QString());
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened[0].isLocalFile());
    QCOMPARE(opened[0].toLocalFile(), path);
    QCOMPARE(opened[0], QUrl::fromLocalFile(path));
}

void TestReport::openReportPassesOnHookFailure()
{
    // The hook's own words must reach the caller unchanged, as they are what tells the user why
    // the report didn't open.
    setDesktopOpenHook([](const QUrl &, QString *error) {
        *error = QStringLiteral("no application is registered for HTML documents");
        return false;
    });
    QCOMPARE(openReportFailure(QStringLiteral("/tmp/r.htm")),
             QStringLiteral("no application is registered for HTML documents"));
}

void TestReport::openReportWithoutProgram()
{
    QTemporaryDir emptyBin;
    const QByteArray previousPath = qgetenv("PATH");
    // The previous test's hook has been cleared by now, so openReport has to look for a real
    // program. A PATH holding one empty folder makes that search fail on any machine, and no
    // window opens during the tests.
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    const QString reason = openReportFailure(QStringLiteral("/tmp/r.htm"));
    // Put back before the check, because a failing QVERIFY2 returns at once and would leave the
    // rest of the process with the empty PATH.
    qputenv("PATH", previousPath);
    QVERIFY2(reason.contains(QStringLiteral("no program")), qPrintable(reason));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestReport)
#include "test_report.moc"
