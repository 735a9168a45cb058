// Inputs the fuzzers broke the code on, kept as they were found and replayed
// through the fuzz targets' own checks (fuzz/fuzzchecks.cpp), so that every
// fault stays mended. Each file under tests/journal/regressions/<target>/ is
// one row, named after what broke; scripts/fuzz.sh says how to add one.

#include "fuzzchecks.h"
#include "journal/journalserver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// Whether a target has inputs the fuzzers broke the code on, or only seeds.
enum class Findings { Kept, None };

// The findings of one target, then its committed seeds (journal-like pages
// and texts on which every promise must hold as well). A folder that should
// hold inputs and holds none (renamed, moved, emptied) is a failing row, not
// a test that passes with nothing to replay.
void addInputs(const QString &target, Findings findings = Findings::Kept)
{
    QTest::addColumn<QString>("path");
    const auto addFolder = [](const QString &label, const QDir &folder) {
        const QStringList names = folder.entryList(QDir::Files, QDir::Name);
        if (names.isEmpty()) {
            // A path that is no file: the row fails and names the folder.
            QTest::newRow(qPrintable(label + QStringLiteral("no inputs")))
                << folder.filePath(QStringLiteral("(no inputs in this folder)"));
        }
        for (const QString &name : names)
            QTest::newRow(qPrintable(label + name)) << folder.filePath(name);
    };
    if (findings == Findings::Kept)
        addFolder({},
                  QDir(tobrin::fixture::fixtureDir() + QStringLiteral("/regressions/") + target));
    addFolder(QStringLiteral("seed "),
              QDir(tobrin::fixture::fixtureDir() + QStringLiteral("/../../fuzz/corpus/") + target));
}

QByteArray readInput(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A page of the fixture journals as a fuzz input: its Content-Type line, then
// its body. A route file gives its header and the body after the blank line;
// a saved page is HTML.
QByteArray pageInput(const QString &path)
{
    const QByteArray bytes = readInput(path);
    if (!path.endsWith(QLatin1String(".route")))
        return "text/html\n" + bytes;
    QByteArray contentType;
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype nl = bytes.indexOf('\n', at);
        if (nl < 0)
            nl = bytes.size();
        const QByteArray line = bytes.mid(at, nl - at).trimmed();
        at = nl + 1;
        if (line.isEmpty())
            break;
        if (line.toLower().startsWith("header: content-type:"))
            contentType = line.mid(int(sizeof("header: content-type:")) - 1).trimmed();
    }
    return contentType + '\n' + bytes.mid(at);
}

} // namespace

class RegressionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pageDocument_data() { addInputs(QStringLiteral("pagedocument")); }
    void pageDocument()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        const QString broke = tobrin::fuzz::checkPageDocument(readInput(path));
        QVERIFY2(broke.isEmpty(), qPrintable(broke));
    }

    // The page document and the tree builder it is checked against give the
    // same, and a document of one part has it as the whole one has it, on
    // every input the page document's checks replay and on every page of the
    // fixture journals.
    void documentRoutes_data()
    {
        addInputs(QStringLiteral("pagedocument"));
        QDirIterator pages(tobrin::fixture::fixtureDir(), {"*.route", "*.htm", "*.html"},
                           QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (pages.hasNext())
            paths.append(pages.next());
        paths.sort();
        for (const QString &path : std::as_const(paths))
            QTest::newRow(qPrintable(QStringLiteral("page ") + QFileInfo(path).fileName())) << path;
    }
    void documentRoutes()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        const bool page
            = QTest::currentDataTag() && QByteArray(QTest::currentDataTag()).startsWith("page ");
        const QByteArray input = page ? pageInput(path) : readInput(path);
        const QString differs = tobrin::fuzz::checkDocumentRoutes(input);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }

    void matchContext_data() { addInputs(QStringLiteral("matchcontext")); }
    void matchContext()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        const QString broke = tobrin::fuzz::checkMatchContext(readInput(path));
        QVERIFY2(broke.isEmpty(), qPrintable(broke));
    }

    void reportWriter_data() { addInputs(QStringLiteral("reportwriter")); }
    void reportWriter()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        const QString broke = tobrin::fuzz::checkReportWriter(readInput(path));
        QVERIFY2(broke.isEmpty(), qPrintable(broke));
    }

    void settingsStore_data() { addInputs(QStringLiteral("settingsstore"), Findings::None); }
    void settingsStore()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        const QString broke = tobrin::fuzz::checkSettingsStore(readInput(path));
        QVERIFY2(broke.isEmpty(), qPrintable(broke));
    }

    void cookieJar_data() { addInputs(QStringLiteral("cookiejar"), Findings::None); }
    void cookieJar()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        const QString broke = tobrin::fuzz::checkCookieJar(readInput(path));
        QVERIFY2(broke.isEmpty(), qPrintable(broke));
    }
};

QTEST_GUILESS_MAIN(RegressionsTest)
#include "test_regressions.moc"
