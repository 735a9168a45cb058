// Inputs the fuzzers broke the code on, kept as they were found and replayed
// through the fuzz targets' own checks (fuzz/fuzzchecks.cpp), so that every
// fault stays mended. Each file under tests/journal/regressions/<target>/ is
// one row, named after what broke; scripts/fuzz.sh says how to add one.

#include "fuzzchecks.h"
#include "journal/journalserver.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// The findings of one target, then its committed seeds (journal-like pages
// and texts on which every promise must hold as well).
void addInputs(const QString &target)
{
    QTest::addColumn<QString>("path");
    const QDir found(tobrin::fixture::fixtureDir() + QStringLiteral("/regressions/") + target);
    for (const QString &name : found.entryList(QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << found.filePath(name);
    const QDir seeds(tobrin::fixture::fixtureDir() + QStringLiteral("/../../fuzz/corpus/")
                     + target);
    for (const QString &name : seeds.entryList(QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(QStringLiteral("seed ") + name)) << seeds.filePath(name);
}

QByteArray readInput(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

class RegressionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pageDocument_data() { addInputs(QStringLiteral("pagedocument")); }
    void pageDocument()
    {
        QFETCH(QString, path);
        QVERIFY(QFile::exists(path));
        const QString broke = tobrin::fuzz::checkPageDocument(readInput(path));
        QVERIFY2(broke.isEmpty(), qPrintable(broke));
    }

    void matchContext_data() { addInputs(QStringLiteral("matchcontext")); }
    void matchContext()
    {
        QFETCH(QString, path);
        QVERIFY(QFile::exists(path));
        const QString broke = tobrin::fuzz::checkMatchContext(readInput(path));
        QVERIFY2(broke.isEmpty(), qPrintable(broke));
    }

    void reportWriter_data() { addInputs(QStringLiteral("reportwriter")); }
    void reportWriter()
    {
        QFETCH(QString, path);
        QVERIFY(QFile::exists(path));
        const QString broke = tobrin::fuzz::checkReportWriter(readInput(path));
        QVERIFY2(broke.isEmpty(), qPrintable(broke));
    }

    void settingsStore_data() { addInputs(QStringLiteral("settingsstore")); }
    void settingsStore()
    {
        QFETCH(QString, path);
        QVERIFY(QFile::exists(path));
        const QString broke = tobrin::fuzz::checkSettingsStore(readInput(path));
        QVERIFY2(broke.isEmpty(), qPrintable(broke));
    }
};

QTEST_GUILESS_MAIN(RegressionsTest)
#include "test_regressions.moc"
