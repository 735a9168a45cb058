// The settings store that stands in for the registry: how value names map to
// keys, that a value reads back with the data and type it was written with
// (also from the file, by a fresh store), what is refused, and the defaults
// of the typed views.

#include "journal/isolatedhome.h"
#include "platform/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>

using namespace tobrin;

class TestSettingsStore : public QObject {
    Q_OBJECT

private:
    fixture::IsolatedHome m_home;
    int m_fileNumber = 0;

    // A store in a file of its own, so no test sees another's values.
    QString freshPath()
    {
        return m_home.filePath(QStringLiteral("stores/%1/tobrin.ini").arg(++m_fileNumber));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_home.enter();
    }

    void defaultPathFollowsXdgConfigHome()
    {
        QCOMPARE(SettingsStore().filePath(),
                 m_home.filePath(QStringLiteral("config/tobrin/tobrin.ini")));
    }

    void keyFor_data()
    {
        QTest::addColumn<QString>("valueName");
        QTest::addColumn<QString>("key");
        QTest::newRow("HKLM alias")
            << "HKLM\\Software\\Microsoft\\Internet Explorer\\Version"
            << "HKEY_LOCAL_MACHINE/Software/Microsoft/Internet Explorer/Version";
        QTest::newRow("HKCU alias") << "HKCU\\Software\\A\\B"
                                    << "HKEY_CURRENT_USER/Software/A/B";
        QTest::newRow("alias in lower case") << "hkcu\\Software\\A"
                                             << "HKEY_CURRENT_USER/Software/A";
        QTest::newRow("full root name kept")
            << "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main\\Display Inline "
               "Videos"
            << "HKEY_CURRENT_USER/Software/Microsoft/Internet Explorer/Main/Display Inline Videos";
        QTest::newRow("full root name in lower case") << "hkey_local_machine\\Software\\X"
                                                      << "HKEY_LOCAL_MACHINE/Software/X";
        QTest::newRow("rest keeps its case") << "HKLM\\SoftWare\\miXed"
                                             << "HKEY_LOCAL_MACHINE/SoftWare/miXed";
        QTest::newRow("root alone") << "HKLM"
                                    << "HKEY_LOCAL_MACHINE";
        QTest::newRow("not an alias") << "HKLMX\\a"
                                      << "HKLMX/a";
        QTest::newRow("our own group") << "tobrin\\JournalServiceAddress"
                                       << "tobrin/JournalServiceAddress";
    }
    void keyFor()
    {
        QFETCH(QString, valueName);
        QFETCH(QString, key);
        QCOMPARE(SettingsStore::keyFor(valueName), key);
    }

    void aliasAndFullNameAreTheSameValue()
    {
        SettingsStore store(freshPath());
        QVERIFY(store.RegWrite(QStringLiteral("HKCU\\Software\\T\\V"), QStringLiteral("x"),
                               QStringLiteral("REG_SZ")));
        QCOMPARE(store.RegRead(QStringLiteral("HKEY_CURRENT_USER\\Software\\T\\V")),
                 QVariant(QStringLiteral("x")));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("readBack");
        QTest::newRow("text no") << QVariant(QStringLiteral("no")) << "REG_SZ"
                                 << QVariant(QStringLiteral("no"));
        QTest::newRow("text yes") << QVariant(QStringLiteral("yes")) << "REG_SZ"
                                  << QVariant(QStringLiteral("yes"));
        QTest::newRow("empty text") << QVariant(QString()) << "REG_SZ" << QVariant(QString());
        QTest::newRow("text with spaces and Cyrillic")
            << QVariant(QStringLiteral("6.0 Кириллица; a=b")) << "REG_SZ"
            << QVariant(QStringLiteral("6.0 Кириллица; a=b"));
        QTest::newRow("number written as text")
            << QVariant(1) << "REG_SZ" << QVariant(QStringLiteral("1"));
        QTest::newRow("whole number 1") << QVariant(1) << "REG_DWORD" << QVariant(1);
        QTest::newRow("whole number 0") << QVariant(0) << "REG_DWORD" << QVariant(0);
        QTest::newRow("whole number given as text")
            << QVariant(QStringLiteral("1")) << "REG_DWORD" << QVariant(1);
        QTest::newRow("negative whole number") << QVariant(-1) << "REG_DWORD" << QVariant(-1);
        QTest::newRow("largest unsigned whole number reads as its 32 bits")
            << QVariant(qlonglong(4294967295LL)) << "REG_DWORD" << QVariant(-1);
        // Regression: a text that looked like the file's own number form read
        // back as a number.
        QTest::newRow("text that looks like a stored number")
            << QVariant(QStringLiteral("dword:00000001")) << "REG_SZ"
            << QVariant(QStringLiteral("dword:00000001"));
        QTest::newRow("text that looks like the escape")
            << QVariant(QStringLiteral("sz:abc")) << "REG_SZ" << QVariant(QStringLiteral("sz:abc"));
    }
    void roundTrip()
    {
        QFETCH(QVariant, data);
        QFETCH(QString, type);
        QFETCH(QVariant, readBack);
        const QString path = freshPath();
        const QString name = SettingsStore::kInlineVideosValue;
        {
            SettingsStore store(path);
            QString error;
            QVERIFY2(store.RegWrite(name, data, type, &error), qPrintable(error));
            const QVariant v = store.RegRead(name, &error);
            QCOMPARE(v.typeId(), readBack.typeId());
            QCOMPARE(v, readBack);
        }
        QVERIFY(QFile::exists(path));
        // A fresh store over the same file: the value and its type survive.
        const QVariant again = SettingsStore(path).RegRead(name);
        QCOMPARE(again.typeId(), readBack.typeId());
        QCOMPARE(again, readBack);
    }

    void rewriteChangesData()
    {
        SettingsStore store(freshPath());
        const QString name = SettingsStore::kOfflineValue;
        QVERIFY(store.RegWrite(name, 1, QStringLiteral("REG_DWORD")));
        QVERIFY(store.globalUserOffline());
        QVERIFY(store.RegWrite(name, 0, QStringLiteral("REG_DWORD")));
        QCOMPARE(store.RegRead(name), QVariant(0));
        QVERIFY(!store.globalUserOffline());
        QVERIFY(store.RegWrite(name, QStringLiteral("yes"), QStringLiteral("REG_SZ")));
        QCOMPARE(store.RegRead(name), QVariant(QStringLiteral("yes")));
    }

    void valuesStayApart()
    {
        SettingsStore store(freshPath());
        QVERIFY(store.RegWrite(SettingsStore::kInlineVideosValue, QStringLiteral("no"),
                               QStringLiteral("REG_SZ")));
        QVERIFY(store.RegWrite(SettingsStore::kInlineImagesValue, QStringLiteral("yes"),
                               QStringLiteral("REG_SZ")));
        QVERIFY(store.RegWrite(SettingsStore::kOfflineValue, 1, QStringLiteral("REG_DWORD")));
        QCOMPARE(store.RegRead(SettingsStore::kInlineVideosValue), QVariant(QStringLiteral("no")));
        QCOMPARE(store.RegRead(SettingsStore::kInlineImagesValue), QVariant(QStringLiteral("yes")));
        QVERIFY(!store.RegRead(SettingsStore::kBackgroundSoundsValue).isValid());
        QCOMPARE(store.RegRead(SettingsStore::kOfflineValue), QVariant(1));
    }

    void numberTypedByHandReadsAsText()
    {
        const QString path = freshPath();
        {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue(SettingsStore::keyFor(SettingsStore::kOfflineValue), QStringLiteral("1"));
        }
        const QVariant v = SettingsStore(path).RegRead(SettingsStore::kOfflineValue);
        QCOMPARE(v.typeId(), int(QMetaType::QString));
        QCOMPARE(v.toString(), QStringLiteral("1"));
    }

    void refused_data()
    {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QString>("type");
        QTest::newRow("unknown type") << QVariant(QStringLiteral("x")) << "REG_BINARY";
        QTest::newRow("expandable text type") << QVariant(QStringLiteral("x")) << "REG_EXPAND_SZ";
        QTest::newRow("no type") << QVariant(QStringLiteral("x")) << "";
        QTest::newRow("whole number that is not a number")
            << QVariant(QStringLiteral("yes")) << "REG_DWORD";
        QTest::newRow("whole number too large")
            << QVariant(QStringLiteral("4294967296")) << "REG_DWORD";
        QTest::newRow("whole number too small")
            << QVariant(qlonglong(-2147483649LL)) << "REG_DWORD";
    }
    void refused()
    {
        QFETCH(QVariant, data);
        QFETCH(QString, type);
        const QString path = freshPath();
        SettingsStore store(path);
        QString error;
        QVERIFY(!store.RegWrite(SettingsStore::kOfflineValue, data, type, &error));
        QVERIFY2(!error.isEmpty(), "a refusal names its reason");
        QVERIFY(!store.RegRead(SettingsStore::kOfflineValue).isValid());
        QVERIFY(!QFile::exists(path));
    }

    void unwritableFileReported()
    {
        // The folder the file should go into is a plain file: nothing can be
        // created there, whoever runs the test.
        const QString blocker = m_home.filePath(QStringLiteral("blocker"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        SettingsStore store(blocker + QStringLiteral("/tobrin/tobrin.ini"));
        QString error;
        QVERIFY(
            !store.RegWrite(SettingsStore::kOfflineValue, 1, QStringLiteral("REG_DWORD"), &error));
        QVERIFY2(error.contains(store.filePath()), qPrintable(error));
    }

    void unreadableFileReported()
    {
        // A folder where the file should be cannot be read as a file.
        const QString path = freshPath();
        QVERIFY(QDir().mkpath(path));
        SettingsStore store(path);
        QVERIFY(!store.readable());
        QString error;
        QVERIFY(!store.RegRead(SettingsStore::kVersionValue, &error).isValid());
        QVERIFY2(error.contains(path), qPrintable(error));
        QVERIFY(
            !store.RegWrite(SettingsStore::kOfflineValue, 1, QStringLiteral("REG_DWORD"), &error));
    }

    void missingValue()
    {
        SettingsStore store(freshPath());
        QVERIFY(store.readable()); // no file yet is an empty store
        QString error;
        QVERIFY(!store.RegRead(SettingsStore::kVersionValue, &error).isValid());
        QVERIFY2(error.contains(SettingsStore::kVersionValue), qPrintable(error));
    }

    void browserVersion()
    {
        SettingsStore store(freshPath());
        QCOMPARE(store.browserVersion(), QStringLiteral("6.0"));
        QVERIFY(store.RegWrite(SettingsStore::kVersionValue, QStringLiteral("5.50.4134.0600"),
                               QStringLiteral("REG_SZ")));
        QCOMPARE(store.browserVersion(), QStringLiteral("5.50.4134.0600"));
    }

    void journalServiceAddress_data()
    {
        QTest::addColumn<QString>("stored"); // "<none>" for no value at all
        QTest::addColumn<QString>("address");
        QTest::newRow("none") << "<none>"
                              << "https://www.livejournal.com/";
        QTest::newRow("empty") << ""
                               << "https://www.livejournal.com/";
        QTest::newRow("with slash") << "http://127.0.0.1:8080/"
                                    << "http://127.0.0.1:8080/";
        QTest::newRow("slash added") << "http://127.0.0.1:8080"
                                     << "http://127.0.0.1:8080/";
        QTest::newRow("path gets slash") << "https://www.dreamwidth.org/users"
                                         << "https://www.dreamwidth.org/users/";
        QTest::newRow("blanks trimmed") << "  http://127.0.0.1:8080  "
                                        << "http://127.0.0.1:8080/";
    }
    void journalServiceAddress()
    {
        QFETCH(QString, stored);
        QFETCH(QString, address);
        const QString path = freshPath();
        if (stored != QLatin1String("<none>")) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue(QStringLiteral("tobrin/JournalServiceAddress"), stored);
        }
        QCOMPARE(SettingsStore(path).journalServiceAddress(), address);
    }

    void helpPageAddress()
    {
        const QString path = freshPath();
        QCOMPARE(SettingsStore(path).helpPageAddress(), SettingsStore::kDefaultHelpPageAddress);
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue(QStringLiteral("tobrin/HelpPageAddress"),
                         QStringLiteral("http://127.0.0.1:1/help"));
        }
        QCOMPARE(SettingsStore(path).helpPageAddress(), QStringLiteral("http://127.0.0.1:1/help"));
    }

    void cacheMegabytes_data()
    {
        QTest::addColumn<QString>("stored"); // "<none>" for no value at all
        QTest::addColumn<int>("megabytes");
        QTest::addColumn<bool>("warned");
        QTest::newRow("none") << "<none>" << 1024 << false;
        QTest::newRow("set") << "64" << 64 << false;
        QTest::newRow("blanks trimmed") << " 2048 " << 2048 << false;
        QTest::newRow("largest") << "1048576" << 1048576 << false;
        QTest::newRow("zero") << "0" << 1024 << true;
        QTest::newRow("negative") << "-5" << 1024 << true;
        QTest::newRow("past the largest") << "1048577" << 1024 << true;
        QTest::newRow("with a unit") << "512MB" << 1024 << true;
        QTest::newRow("empty") << "" << 1024 << true;
    }
    // The cache's size in MiB; anything else reads as the default, said.
    void cacheMegabytes()
    {
        QFETCH(QString, stored);
        QFETCH(int, megabytes);
        QFETCH(bool, warned);
        const QString path = freshPath();
        if (stored != QLatin1String("<none>")) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue(QStringLiteral("tobrin/CacheMegabytes"), stored);
        }
        const SettingsStore store(path);
        QCOMPARE(store.cacheMegabytes(), megabytes);
        QCOMPARE(store.cacheMaxBytes(), qint64(megabytes) * 1024 * 1024);
        const QStringList warnings = store.warnings();
        QCOMPARE(warnings.size(), warned ? 1 : 0);
        if (warned)
            QVERIFY2(warnings.first().contains(QStringLiteral("tobrin/CacheMegabytes")),
                     qPrintable(warnings.first()));
    }

    void controlCharactersRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::newRow("user agent with CR LF")
            << "UserAgent" << QStringLiteral("evil\r\nX-Injected: 1");
        QTest::newRow("user agent with NUL") << "UserAgent" << QStringLiteral("a\u0000b");
        QTest::newRow("service address with ESC")
            << "JournalServiceAddress" << QStringLiteral("https://j.example/\u001b[2J");
        QTest::newRow("help page with C1 CSI")
            << "HelpPageAddress" << QStringLiteral("https://h.example/\u009b2J");
        QTest::newRow("help page with DEL") << "HelpPageAddress" << QStringLiteral("x\u007fy");
    }
    // A setting that would carry a line break into a request header, or an
    // escape into a terminal or the report, reads as its default, with a
    // warning that names it.
    void controlCharactersRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        const QString path = freshPath();
        const SettingsStore defaults(path);
        const QString agent = defaults.userAgent();
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue(QStringLiteral("tobrin/") + key, stored);
        }
        const SettingsStore store(path);
        QCOMPARE(store.userAgent(), agent);
        QCOMPARE(store.journalServiceAddress(), SettingsStore::kDefaultJournalServiceAddress);
        QCOMPARE(store.helpPageAddress(), SettingsStore::kDefaultHelpPageAddress);
        const QStringList warnings = store.warnings();
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QStringLiteral("tobrin/") + key),
                 qPrintable(warnings.first()));
    }

    void userAgentBounded_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("taken");
        QTest::newRow("100 KB") << QString(100 * 1024, 'a') << false;
        QTest::newRow("513 bytes, the last letter of two")
            << QString(511, 'a') + QString::fromUtf8("я") << false;
        QTest::newRow("512 bytes") << QString(512, 'a') << true;
        QTest::newRow("512 bytes once trimmed") << "  " + QString(512, 'a') + "  " << true;
    }
    // A User-Agent every server would refuse reads as the program's own,
    // with a warning that names the setting.
    void userAgentBounded()
    {
        QFETCH(QString, stored);
        QFETCH(bool, taken);
        const QString path = freshPath();
        const QString agent = SettingsStore(path).userAgent();
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue(QStringLiteral("tobrin/UserAgent"), stored);
        }
        const SettingsStore store(path);
        QCOMPARE(store.userAgent(), taken ? stored.trimmed() : agent);
        const QStringList warnings = store.warnings();
        QCOMPARE(warnings.size(), taken ? 0 : 1);
        if (!taken)
            QVERIFY2(warnings.first().contains(QStringLiteral("tobrin/UserAgent"))
                         && warnings.first().contains(QStringLiteral("longer than 512 bytes")),
                     qPrintable(warnings.first()));
    }

    void namedPipeNeverOpened()
    {
        // Opening a pipe for reading waits for a writer for ever.
        const QString path = freshPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        SettingsStore store(path);
        QVERIFY(!store.readable());
        QCOMPARE(store.journalServiceAddress(), SettingsStore::kDefaultJournalServiceAddress);
        QVERIFY(!store.globalUserOffline());
        QString error;
        QVERIFY(
            !store.RegWrite(SettingsStore::kOfflineValue, 1, QStringLiteral("REG_DWORD"), &error));
        QVERIFY2(error.contains(QStringLiteral("named pipe")), qPrintable(error));
        QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile()); // not replaced
        QCOMPARE(store.warnings().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settingsstore.moc"
