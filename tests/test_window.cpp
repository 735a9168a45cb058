// The main window: its controls, menus and start-up states, the Search and
// Cancel Search buttons and the mode switch driving real runs against a
// journal on loopback, the browser settings switches, the help item, and a
// close during a run. Message boxes are answered by the test.

#include "journal/caserows.h"
#include "journal/casesession.h"
#include "journal/isolatedhome.h"
#include "journal/journalserver.h"
#include "journal/textcompare.h"
#include "platform/desktopopener.h"
#include "platform/settingsstore.h"
#include "report/reportblocks.h"
#include "search/searchrun.h"
#include "ui/appicon.h"
#include "ui/form1.h"
#include "ui/logbox.h"
#include "ui/signindialog.h"
#include "web/cookiejar.h"
#include "web/servicesession.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <functional>

using namespace tobrin;

namespace {

// The test journal's nick as the tests type it. The routes below, the page title and several
// expected log texts spell the same name out in full, so a new value here has to be carried
// through all of those as well.
const char kNick[] = "wq_test";

// Wraps inner in a complete HTML page. The text goes in unescaped, so callers pass ready markup.
// The status is left as Route sets it, and a caller that needs a refusal changes it on the
// returned route before adding it.
fixture::Route page(const QByteArray &inner, int delayMs = 0)
{
    fixture::Route r;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.body = "<html><head><title>wq_test</title></head><body>" + inner + "</body></html>";
    r.delayMs = delayMs;
    return r;
}

// One link on its own line. The address starts with a placeholder because the pages are built
// before the server is started, while its address is read only afterwards. No slash follows the
// placeholder, since the base address already ends in one: m_base + "help/ru" relies on the same
// thing.
QByteArray a(const char *href)
{
    return QByteArray("<a href=\"{{base}}") + href + "\">x</a>\n";
}

// A post the service refuses once, asking for a wait of 100 s. Added again
// before each use: the refusal is the route's first answer only.
void addRefusedOncePost(fixture::JournalServer &server)
{
    fixture::Route wait = page("<p>intel after the wait</p>");
    // One entry, so one refusal; the request after it would get the page. stopDuringRefusalWait()
    // checks that this second request is never made.
    wait.firstStatuses = {429};
    // Appended, so the Content-Type header set by page() stays. The 100 comes back in the status
    // bar text that stopDuringRefusalWait() expects, and it has to stay well above that test's
    // limit of 60 s, or the test could no longer tell a stop from a wait served to its end.
    wait.headers.append({QByteArray("Retry-After"), QByteArray("100")});
    server.addRoute(QStringLiteral("/~wq_test/wait.html"), wait);
}

// The journal of these tests, year 2005: two months, three posts, two of
// them with "Intel" in some case, one post that answers only after a pause
// (for the stops during a load), in its own month 03.
void addWindowJournal(fixture::JournalServer &server)
{
    // Month 01 holds two posts, a link to the next month and a link to the friends page. A search
    // over 01 to 02 must report 3 links scanned (101, 102 and 201), so the last two links here
    // must not be counted as posts.
    server.addRoute(QStringLiteral("/~wq_test/2005/01/"),
                    page(a("~wq_test/101.html") + a("~wq_test/102.html") + a("~wq_test/2005/02/")
                         + a("~wq_test/friends")));
    // A month with a single post, for the tests that need a short run: it ends with "1 links
    // scanned". The post holds both INTEL and AMD, so a plain search for intel and the pattern
    // AM[D] each find it.
    server.addRoute(QStringLiteral("/~wq_test/2005/02/"), page(a("~wq_test/201.html")));
    // The order matters: a stop while slow.html loads must leave 302.html unasked for, and the
    // tests check that its name never gets into the log.
    server.addRoute(
        QStringLiteral("/~wq_test/2005/03/"),
        page(a("~wq_test/301.html") + a("~wq_test/slow.html") + a("~wq_test/302.html")));
    server.addRoute(QStringLiteral("/~wq_test/101.html"),
                    page("<p>A new Intel board arrived today, and it boots.</p>"));
    server.addRoute(QStringLiteral("/~wq_test/102.html"), page("<p>Nothing about chips here.</p>"));
    server.addRoute(QStringLiteral("/~wq_test/201.html"),
                    page("<p>The old INTEL chip went to the AMD drawer.</p>"));
    server.addRoute(QStringLiteral("/~wq_test/301.html"),
                    page("<p>March, and still no intel.</p>"));
    // The pause of 1500 ms leaves the 5 ms poll of whenLogContains() ample time to see the wait
    // begin and to act before the answer comes.
    server.addRoute(QStringLiteral("/~wq_test/slow.html"), page("<p>late intel</p>", 1500));
    server.addRoute(QStringLiteral("/~wq_test/302.html"), page("<p>never reached</p>"));
    // Month 04: a post the service refuses once, asking for a long wait; month
    // 06: a post behind the services' bot-policy block (412), then one that
    // must never be asked for.
    server.addRoute(
        QStringLiteral("/~wq_test/2005/04/"),
        page(a("~wq_test/401.html") + a("~wq_test/wait.html") + a("~wq_test/302.html")));
    addRefusedOncePost(server);
    server.addRoute(QStringLiteral("/~wq_test/401.html"), page("<p>April intel.</p>"));
    server.addRoute(
        QStringLiteral("/~wq_test/2005/06/"),
        page(a("~wq_test/401.html") + a("~wq_test/block.html") + a("~wq_test/302.html")));
    fixture::Route block = page("<p>You are hitting the site too quickly</p>");
    // A fixed status, unlike the first-answer refusal of wait.html: asking again would not help
    // here, so the run has to end.
    block.status = 412;
    server.addRoute(QStringLiteral("/~wq_test/block.html"), block);
}

// Calls action once, from inside the run's waits, as soon as the progress
// log contains needle.
void whenLogContains(Form1 &w, const QString &needle, std::function<void()> action)
{
    // The window owns the timer, so a needle that never turns up leaves nothing behind once the
    // window is gone. The call has to come before the Search click, because that click returns
    // only when the run is over; the timer fires from the event processing inside the run.
    auto *poll = new QTimer(&w);
    poll->setInterval(5);
    // The needle and the action are copied into the connection, as this function has returned long
    // before the timer fires. What the action itself captured by reference must still live then;
    // the tests keep such locals in the function that clicks Search.
    QObject::connect(poll, &QTimer::timeout, &w, [poll, &w, needle, action] {
        // The log of an earlier run counts too until a new run replaces it. A second call in the
        // same test therefore belongs directly before the click, with no event processing between
        // the two.
        if (!w.progressLog().text().contains(needle))
            return;
        // Stopped before the action runs, since an action such as a click or a close may let
        // events through, and a second timeout would then run it again. The timer is deleted later
        // and not here, because this code is running inside its own signal.
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}

// The log keeps CRLF line ends while the text box gives back plain LF, so the log is brought to
// the box's form before the two are compared. Every CR goes, even a lone one, which the box would
// show escaped as \x0d; the comparison therefore suits logs without lone CRs.
QString withoutCr(QString s)
{
    return s.remove(QLatin1Char('\r'));
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT

private:
    fixture::IsolatedHome m_home;
    // Where the reports are expected, and the current directory of the whole test program from
    // initTestCase() on.
    QString m_workDir;
    // Lives as long as the test object, and so do its routes. Tests that need other content or
    // sign-in start a server of their own and point the journal address setting at it.
    fixture::JournalServer m_server;
    // Ends with a slash. It is known only after the server has started, so it is empty while the
    // routes are being added.
    QString m_base;
    QList<QUrl> m_opened;   // what went to the desktop
    QStringList m_messages; // what the message boxes said
    // Called at the moment a message box would be on screen, so a test can look at the state of
    // things behind it. A test's handler captures its locals by reference, and init() drops it
    // before the next test so that it does not outlive their use.
    std::function<void(const QString &)> m_onMessage;

    // Asked of the store each time and not kept, so it follows the isolated home. It must not be
    // used for deleting before m_home.enter() has run, because init() removes the whole folder
    // that holds this file.
    QString iniPath() const { return SettingsStore().filePath(); }

    // A window as the program makes it, with its boxes answered by the test.
    std::unique_ptr<Form1> makeWindow()
    {
        auto w = std::make_unique<Form1>();
        // Without this a message would open a modal box and the test would hang on it. The text is
        // recorded before the handler is called, so the handler already finds it in m_messages.
        w->setMessagePresenter([this](QWidget *, const QString &text) {
            m_messages.append(text);
            if (m_onMessage)
                m_onMessage(text);
        });
        return w;
    }

    // The five texts of an end-to-end case, typed into their boxes.
    static void typeCase(Form1 &w, const fixture::RunCase &runCase)
    {
        child<QLineEdit>(w, "EditNick")->setText(runCase.nick);
        child<QLineEdit>(w, "EditYear")->setText(runCase.year);
        child<QLineEdit>(w, "FromMonthEdit")->setText(runCase.fromMonth);
        child<QLineEdit>(w, "ToMonthEdit")->setText(runCase.toMonth);
        child<QLineEdit>(w, "SearchStringEdit")->setText(runCase.search);
    }

    // Finds a control or menu item by object name and type. With a wrong name or type it returns
    // null, and since most callers use the result at once, the warning is what tells which name
    // was meant.
    template <typename T>
    static T *child(Form1 &w, const char *name)
    {
        T *c = w.findChild<T *>(QLatin1String(name));
        if (!c)
            qWarning() << "no" << name << "of the expected kind";
        return c;
    }

    static QAction *item(Form1 &w, const char *name) { return child<QAction>(w, name); }

    // Fills the five boxes with the year fixed at 2005, the year of the test journal and of the
    // names built by reportPath(). A test that needs another year fills the boxes itself. It may
    // also be called during a run, to show that the run keeps the texts it started with.
    void setTexts(Form1 &w, const QString &nick, const QString &from, const QString &to,
                  const QString &search)
    {
        child<QLineEdit>(w, "EditNick")->setText(nick);
        child<QLineEdit>(w, "EditYear")->setText(QStringLiteral("2005"));
        child<QLineEdit>(w, "FromMonthEdit")->setText(from);
        child<QLineEdit>(w, "ToMonthEdit")->setText(to);
        child<QLineEdit>(w, "SearchStringEdit")->setText(search);
    }

    // Returns only after the run has ended, whether finished, stopped or refused, because the run
    // takes place inside the click. The tests can thus read log, report and messages on the next
    // line, and whatever must happen during the run has to be set up beforehand.
    static void clickSearch(Form1 &w)
    {
        QTest::mouseClick(child<QPushButton>(w, "SearchButton"), Qt::LeftButton);
    }

    // The months go into the name exactly as typed: "01" and "02" give
    // results.tmp.wq_test.2005.01-02.htm, while "1" would give another file. The folder is joined
    // on outside arg(), so a percent sign in its path cannot be taken for a placeholder.
    QString reportPath(const QString &from, const QString &to) const
    {
        return m_workDir
            + QStringLiteral("/results.tmp.%1.2005.%2-%3.htm").arg(QLatin1String(kNick), from, to);
    }

    // What goes to the desktop is only noted.
    void installOpenHook()
    {
        // Returning true stands for a successful opening, so no message box follows. The error
        // text is left alone for the same reason.
        setDesktopOpenHook([this](const QUrl &address, QString *) {
            m_opened.append(address);
            return true;
        });
    }

    void writeSetting(const QString &key, const QVariant &value)
    {
        // The settings object lives for this one call, so the value is written out when it goes.
        // Tests call this before they make a window or start a run.
        QSettings s(iniPath(), QSettings::IniFormat);
        s.setValue(key, value);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Has to come before the first use of the settings store, so that the file found, written
        // and deleted by the tests lies in the isolated home and not in the user's own.
        m_home.enter();
        m_workDir = m_home.workDir();
        QVERIFY(QDir::setCurrent(m_workDir));
        // Read back from the system, as a path with symbolic links in it can come back spelled
        // differently. The addresses of opened reports are compared with ones built from this
        // text, so both sides need the same spelling.
        m_workDir = QDir::currentPath();
        addWindowJournal(m_server);
        QString error;
        // Adds the journal that the window's default texts name, for searchWithTheDefaultTexts().
        // Pages from the folder and the routes added in code are served side by side.
        QVERIFY2(
            m_server.loadDirectory(fixture::fixtureDir() + QStringLiteral("/vantor_quill"), &error),
            qPrintable(error));
        QVERIFY(m_server.start());
        m_base = m_server.baseUrl();
        installOpenHook();
    }

    void init()
    {
        // Every test starts from a store that holds only our own two
        // addresses, and with nothing opened or said yet.
        QFile::remove(iniPath());
        // The whole folder goes, not just the file. This also clears a folder standing in the
        // file's place, left when a test with an unreadable store fails before its own clean-up;
        // QFile::remove() does not delete folders.
        QDir(QFileInfo(iniPath()).absolutePath()).removeRecursively();
        writeSetting(QStringLiteral("tobrin/JournalServiceAddress"), m_base);
        writeSetting(QStringLiteral("tobrin/HelpPageAddress"), m_base + QStringLiteral("help/ru"));
        m_opened.clear();
        m_messages.clear();
        m_onMessage = nullptr;
        // The server outlives the tests, so without this the request counts of one test would
        // include those of the tests before it.
        m_server.clearRequestLog();
    }

    // The hook captures this object, so it is taken away before the object is destroyed.
    void cleanupTestCase() { setDesktopOpenHook({}); }

    // ---------------------------------------------------------------- start-up

    void startUpStates()
    {
        // Values already in the store change none of the start-up states.
        QVERIFY(
            SettingsStore().RegWrite(SettingsStore::kOfflineValue, 1, QStringLiteral("REG_DWORD")));
        auto w = makeWindow();
        w->show();
        w->activateWindow();
        // The window must really be active, not merely shown: the focus check at the end of this
        // test asks for the application's focus widget, which is null while no window is active.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));

        QCOMPARE(w->windowTitle(), QStringLiteral("   tobrin utility v.0.0.0.9"));
        QVERIFY(!w->windowIcon().isNull());
        QVERIFY(child<QPushButton>(*w, "SearchButton")->isEnabled());
        QVERIFY(!child<QPushButton>(*w, "CancelSearchButton")->isEnabled());
        QVERIFY(child<QPushButton>(*w, "SearchButton")->isDefault());
        QVERIFY(!child<QPushButton>(*w, "SearchButton")->autoDefault());
        QVERIFY(!child<QPushButton>(*w, "CancelSearchButton")->autoDefault());
        QCOMPARE(child<QPlainTextEdit>(*w, "Output2")->toPlainText(),
                 QStringLiteral("no search performed"));
        QCOMPARE(w->progressLog().text(), QStringLiteral("no search performed"));
        QVERIFY(item(*w, "useRegExps")->isEnabled());
        QVERIFY(!item(*w, "useRegExps")->isChecked());
        // Two separate states: the flag records that a stop was asked for and outlasts the run,
        // while isRunning() covers just the run itself. cancelDuringLoad() shows them differing.
        QVERIFY(!w->cancelSearchFlag());
        QVERIFY(!w->isRunning());
        // The stored value says offline here, yet both mode items are enabled: a new window offers
        // both halves of a pair and lets the first click decide.
        for (const char *name :
             {"ie5TurnGraphicsOff", "ie5TurnGraphicsOn", "ie5SetOfflineMode", "ie5SetOnlineMode"})
            QVERIFY2(item(*w, name)->isEnabled(), name);
        QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(*w, "EditNick"));
    }

    void icon()
    {
        const QImage img = appIconImage();
        QCOMPARE(img.size(), QSize(32, 32));
        QCOMPARE(img.format(), QImage::Format_Indexed8);
        QCOMPARE(img.colorCount(), 16);
        // The packaged icon is the window's own picture.
        const QImage packaged(QStringLiteral(TOBRIN_FIXTURE_DIR "/../../packaging/tobrin.png"));
        QVERIFY2(!packaged.isNull(), "packaging/tobrin.png is readable");
        QCOMPARE(packaged.size(), img.size());
        // The PNG may be loaded in another pixel format than the indexed one of the built-in
        // picture. With both in one format the colours are compared and not the way they are
        // stored.
        QCOMPARE(packaged.convertToFormat(QImage::Format_ARGB32),
                 img.convertToFormat(QImage::Format_ARGB32));
    }

    void iconForTheme_data()
    {
        QTest::addColumn<int>("size");
        // Only 32, 64, 128 and 256 are whole multiples of 32 and have their pixels compared; for
        // 16, 22, 24 and 48 the size alone is checked.
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            QTest::addRow("%dx%d", size, size) << size;
    }

    void iconForTheme()
    {
        // Every size the package installs; a whole multiple is the same
        // pixels, each one a square of the same colour.
        QFETCH(int, size);
        const QImage icon = appIconImage().convertToFormat(QImage::Format_ARGB32);
        const QImage sized = appIconImage(size);
        QCOMPARE(sized.size(), QSize(size, size));
        if (size % 32 != 0)
            return;
        // With size 64, k is 2, so pixel (5, 3) of the large picture must equal pixel (2, 1) of
        // the small one. Smoothing at the edges of the squares would fail here.
        const int k = size / 32;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                QCOMPARE(sized.pixel(x, y), icon.pixel(x / k, y / k));
    }

    void scalableIconIsThePicture()
    {
        // The SVG's squares, painted back into 32 x 32 pixels, give the
        // window's own picture: no pixel left out, none of another colour.
        QXmlStreamReader svg(appIconSvg());
        QImage painted(32, 32, QImage::Format_ARGB32);
        // Starts transparent, so that a pixel for which the SVG has no square stays visibly
        // unpainted and differs from the picture wherever that has a colour.
        painted.fill(Qt::transparent);
        int rects = 0;
        while (!svg.atEnd()) {
            if (svg.readNext() != QXmlStreamReader::StartElement || svg.name() != u"rect")
                continue;
            const QXmlStreamAttributes a = svg.attributes();
            const int x = a.value("x").toInt(), y = a.value("y").toInt();
            const int width = a.value("width").toInt();
            // The painting loop below relies on this: a rectangle stands for a run of equal pixels
            // within one row. One at x = 4 with width 3 paints the columns 4, 5 and 6 of its row.
            QCOMPARE(a.value("height").toInt(), 1);
            const QColor colour(a.value("fill").toString());
            QVERIFY(colour.isValid());
            for (int i = 0; i < width; ++i)
                painted.setPixel(x + i, y, colour.rgb());
            ++rects;
        }
        // The reader also reports the end of the document after a parse error, so the loop alone
        // would take a broken SVG for a complete one.
        QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
        QVERIFY(rects > 0);
        QCOMPARE(painted, appIconImage().convertToFormat(QImage::Format_ARGB32));
    }

    // The rows pin down the rule: the menu shows for a text that begins with "5." or "6.", even if
    // nothing follows the point. The digit alone is not enough, and "56.0" shows that the point
    // must be the second character. A missing value counts as 6.0, but one that is there and
    // empty, or not stored as text, hides the menu.
    void versionMenu_data()
    {
        QTest::addColumn<QString>("stored"); // the version text
        QTest::addColumn<QString>("how");    // "REG_SZ", "REG_DWORD", "none", "unreadable"
        QTest::addColumn<bool>("shown");
        QTest::newRow("5.5") << "5.5"
                             << "REG_SZ" << true;
        QTest::newRow("5.00.2920.0000") << "5.00.2920.0000"
                                        << "REG_SZ" << true;
        QTest::newRow("6.0") << "6.0"
                             << "REG_SZ" << true;
        QTest::newRow("6.0.2900.5512") << "6.0.2900.5512"
                                       << "REG_SZ" << true;
        QTest::newRow("6. alone") << "6."
                                  << "REG_SZ" << true;
        QTest::newRow("7.0") << "7.0"
                             << "REG_SZ" << false;
        QTest::newRow("8.0") << "8.0"
                             << "REG_SZ" << false;
        QTest::newRow("9.0") << "9.0"
                             << "REG_SZ" << false;
        QTest::newRow("10.0") << "10.0"
                              << "REG_SZ" << false;
        QTest::newRow("11.0.9600") << "11.0.9600"
                                   << "REG_SZ" << false;
        QTest::newRow("56.0") << "56.0"
                              << "REG_SZ" << false;
        QTest::newRow("one character 5") << "5"
                                         << "REG_SZ" << false;
        QTest::newRow("empty") << ""
                               << "REG_SZ" << false;
        QTest::newRow("5 without a point") << "5,5"
                                           << "REG_SZ" << false;
        QTest::newRow("leading blank") << " 5.5"
                                       << "REG_SZ" << false;
        // The stored column is unused in this row. init() has just emptied the store, so leaving
        // the version unwritten is all it takes.
        QTest::newRow("no value: reads 6.0") << ""
                                             << "none" << true;
        QTest::newRow("not a text") << "6"
                                    << "REG_DWORD" << false;
        QTest::newRow("store unreadable") << ""
                                          << "unreadable" << false;
    }
    void versionMenu()
    {
        QFETCH(QString, stored);
        QFETCH(QString, how);
        QFETCH(bool, shown);
        if (how == QLatin1String("unreadable")) {
            // A folder where the file should be: nothing can be read.
            QFile::remove(iniPath());
            // The two addresses written by init() are lost as well, which does not matter here as
            // no run or help page is started.
            QVERIFY(QDir().mkpath(iniPath()));
        } else if (how != QLatin1String("none")) {
            // The how column doubles as the type name of the write. This comes before the window
            // is made, so the value is there when the window decides whether to show the menu.
            QVERIFY(SettingsStore().RegWrite(SettingsStore::kVersionValue, stored, how));
        }
        auto w = makeWindow();
        QMenu *ie5 = child<QMenu>(*w, "ie5");
        QVERIFY(ie5);
        // The menu's own visibility would say whether it is popped up at this moment. Its action
        // tells whether the title appears in the menu bar, and that can be asked although the
        // window is never shown.
        QCOMPARE(ie5->menuAction()->isVisible(), shown);
        QVERIFY2(m_messages.isEmpty(), "an unreadable version is not an error");
        // The other two menus are always there.
        QVERIFY(child<QMenu>(*w, "other")->menuAction()->isVisible());
        QVERIFY(child<QMenu>(*w, "help")->menuAction()->isVisible());
        // Removed so that the next row finds no folder where the settings file belongs.
        if (how == QLatin1String("unreadable"))
            QVERIFY(QDir(iniPath()).removeRecursively());
    }

    // ---------------------------------------------------------------- layout

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("geometry"); // pixels: twips / 15
        QTest::newRow("CancelSearchButton") << "CancelSearchButton"
                                            << "QPushButton"
                                            << "Cancel Search" << QRect(176, 376, 97, 25);
        QTest::newRow("Output2") << "Output2"
                                 << "QPlainTextEdit"
                                 << "no search performed" << QRect(8, 56, 465, 305);
        QTest::newRow("SearchButton") << "SearchButton"
                                      << "QPushButton"
                                      << "Search!" << QRect(408, 16, 57, 25);
        QTest::newRow("SearchStringEdit") << "SearchStringEdit"
                                          << "QLineEdit"
                                          << "Intel" << QRect(256, 24, 137, 19);
        QTest::newRow("ToMonthEdit") << "ToMonthEdit"
                                     << "QLineEdit"
                                     << "12" << QRect(216, 24, 25, 19);
        QTest::newRow("FromMonthEdit") << "FromMonthEdit"
                                       << "QLineEdit"
                                       << "01" << QRect(168, 24, 25, 19);
        QTest::newRow("EditYear") << "EditYear"
                                  << "QLineEdit"
                                  << "2005" << QRect(88, 24, 73, 19);
        QTest::newRow("EditNick") << "EditNick"
                                  << "QLineEdit"
                                  << "vantor_quill" << QRect(8, 24, 73, 19);
        QTest::newRow("SearchStringLabel") << "SearchStringLabel"
                                           << "QLabel"
                                           << "Search string:" << QRect(256, 8, 137, 17);
        QTest::newRow("MonthsLabel") << "MonthsLabel"
                                     << "QLabel"
                                     << "Months:" << QRect(168, 8, 73, 17);
        // A line eight pixels long from (200, 32); a line is one pixel thick.
        QTest::newRow("Line2") << "Line2"
                               << "QWidget"
                               << "" << QRect(200, 32, 8, 1);
        QTest::newRow("YearLabel") << "YearLabel"
                                   << "QLabel"
                                   << "Year:" << QRect(88, 8, 41, 17);
        QTest::newRow("NickLabel") << "NickLabel"
                                   << "QLabel"
                                   << "Username:" << QRect(8, 8, 73, 17);
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QRect, geometry);
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QWidget *c = w->centralWidget()->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
        QVERIFY2(c, qPrintable(name));
        QVERIFY2(c->inherits(kind.toLatin1()), c->metaObject()->className());
        QCOMPARE(c->geometry(), geometry);
        QVERIFY(c->isVisible());
        QString shown;
        if (auto *b = qobject_cast<QPushButton *>(c))
            shown = b->text();
        else if (auto *e = qobject_cast<QLineEdit *>(c))
            shown = e->text();
        else if (auto *l = qobject_cast<QLabel *>(c))
            shown = l->text();
        else if (auto *t = qobject_cast<QPlainTextEdit *>(c))
            shown = t->toPlainText();
        QCOMPARE(shown, text);
        QVERIFY2(!shown.contains(QLatin1Char('&')), "no caption carries an access key");
    }

    // children() lists the widgets in the order they were added to their parent. The order
    // expected here is not the one the Tab key follows in tabOrder(). Qt would take the Tab order
    // from creation, so the window has to set it explicitly, and a control moved in one list need
    // not move in the other.
    void creationOrder()
    {
        auto w = makeWindow();
        QStringList names;
        for (QObject *o : w->centralWidget()->children())
            if (o->isWidgetType())
                names.append(o->objectName());
        QCOMPARE(
            names,
            QStringList({"CancelSearchButton", "Output2", "SearchButton", "SearchStringEdit",
                         "ToMonthEdit", "FromMonthEdit", "EditYear", "EditNick",
                         "SearchStringLabel", "MonthsLabel", "Line2", "YearLabel", "NickLabel"}));
    }

    void clientAreaAndResizing()
    {
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->centralWidget()->size(), QSize(Form1::kClientWidth, Form1::kClientHeight));
        // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the first row
        // below the menu bar: no gap and no overlap.
        QCOMPARE(w->centralWidget()->y(), w->menuBar()->geometry().bottom() + 1);

        QHash<QString, QRect> before;
        const QList<QWidget *> kids
            = w->centralWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(kids.size(), 13);
        for (QWidget *k : kids)
            before.insert(k->objectName(), k->geometry());
        // One size larger and one smaller than the window's own. The controls must neither move
        // nor stretch, even where the small window cuts them off.
        for (const QSize size : {QSize(900, 700), QSize(300, 200)}) {
            w->resize(size);
            // The window system may apply a new size only after a while, so the size is waited for
            // before the controls are compared.
            QTRY_COMPARE(w->size(), size);
            for (QWidget *k : kids)
                QCOMPARE(k->geometry(), before.value(k->objectName()));
        }
        w->showMaximized();
        // A fixed wait, because the maximised size depends on the screen and there is no value to
        // wait for.
        QTest::qWait(50);
        for (QWidget *k : kids)
            QCOMPARE(k->geometry(), before.value(k->objectName()));
    }

    void dashIsDrawn()
    {
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QImage shot = w->centralWidget()->grab().toImage();
        const QColor background = shot.pixelColor(204, 36);
        for (int x = 200; x < 208; ++x)
            QVERIFY2(shot.pixelColor(x, 32) != background, qPrintable(QString::number(x)));
        QCOMPARE(shot.pixelColor(198, 32), background);
        QCOMPARE(shot.pixelColor(209, 32), background);
    }

    void yearBoxShowsARange()
    {
        // "2004-2005" whole, not scrolled to "-2005": the text, the box's
        // frame and the line edit's own margins (2 pixels a side) fit.
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto *year = child<QLineEdit>(*w, "EditYear");
        year->setText(QStringLiteral("2004-2005"));
        const int frame = year->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, year);
        const QMargins margins = year->textMargins();
        const int needed = year->fontMetrics().horizontalAdvance(year->text()) + 2 * frame + 4
            + margins.left() + margins.right() + 1;
        QVERIFY2(needed <= year->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(needed).arg(year->width())));
    }

    // Boxes no journal can have: one message naming the box, before any
    // request, and the window as it was.
    void boxesRefusedBeforeAnyLoad_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("fromMonth");
        QTest::addColumn<QString>("toMonth");
        QTest::addColumn<QString>("message");
        const QString thisYear = QString::number(QDate::currentDate().year());
        const QString nextYear = QString::number(QDate::currentDate().year() + 1);
        const QString nick = "must be a user name: 1 to 30 letters, digits, \"_\" or \"-\".";
        const QString year = "must be four digits, a year from 1999 to " + thisYear
            + ", a range FIRST-LAST of two such years, or all.";
        const QString month = "must be a month number, 1 to 12.";
        const auto row = [](const char *name, const QString &n, const QString &y, const QString &f,
                            const QString &t,
                            const QString &m) { QTest::newRow(name) << n << y << f << t << m; };
        row("empty user name", "", "2005", "1", "4", "Username: \"\" " + nick);
        row("user name with a slash", "a/b", "2005", "1", "4", "Username: \"a/b\" " + nick);
        row("user name of 31", QString(31, 'a'), "2005", "1", "4",
            "Username: \"" + QString(31, 'a') + "\" " + nick);
        row("year 3000", QLatin1String(kNick), "3000", "1", "4", "Year: \"3000\" " + year);
        row("next year", QLatin1String(kNick), nextYear, "1", "4",
            "Year: \"" + nextYear + "\" " + year);
        row("year 1998", QLatin1String(kNick), "1998", "1", "4", "Year: \"1998\" " + year);
        row("empty year", QLatin1String(kNick), "", "1", "4", "Year: \"\" " + year);
        row("year of two digits", QLatin1String(kNick), "05", "1", "4", "Year: \"05\" " + year);
        row("range to 3000", QLatin1String(kNick), "2004-3000", "1", "4",
            "Year: \"2004-3000\" " + year);
        row("ALL", QLatin1String(kNick), "ALL", "1", "4", "Year: \"ALL\" " + year);
        row("first month 13", QLatin1String(kNick), "2005", "13", "13",
            "Months (first): \"13\" " + month);
        row("last month 0", QLatin1String(kNick), "2005", "1", "0",
            "Months (last): \"0\" " + month);
        row("last month rounded to 13", QLatin1String(kNick), "2005", "1", "12.6",
            "Months (last): \"12.6\" " + month);
    }

    void boxesRefusedBeforeAnyLoad()
    {
        QFETCH(QString, nick);
        QFETCH(QString, year);
        QFETCH(QString, fromMonth);
        QFETCH(QString, toMonth);
        QFETCH(QString, message);
        auto w = makeWindow();
        child<QLineEdit>(*w, "EditNick")->setText(nick);
        child<QLineEdit>(*w, "EditYear")->setText(year);
        child<QLineEdit>(*w, "FromMonthEdit")->setText(fromMonth);
        child<QLineEdit>(*w, "ToMonthEdit")->setText(toMonth);
        const QString logBefore = w->progressLog().text();
        clickSearch(*w);
        QCOMPARE(m_messages, QStringList{message});
        QCOMPARE(m_server.requestLog(), QStringList());
        QCOMPARE(w->progressLog().text(), logBefore);
        QVERIFY(QDir(m_workDir).entryList(QDir::Files).isEmpty());
        QVERIFY(child<QPushButton>(*w, "SearchButton")->isEnabled());
        QVERIFY(!child<QPushButton>(*w, "CancelSearchButton")->isEnabled());
    }

    void tabOrder()
    {
        auto w = makeWindow();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // Gives one name more than there are steps, as the starting widget counts too. Seven steps
        // through seven reachable controls end where they began, which is why the second walk can
        // start from EditNick without setting the focus.
        const auto walk = [&](int steps) {
            QStringList seen{QApplication::focusWidget()->objectName()};
            for (int i = 0; i < steps; ++i) {
                // The key goes to whichever widget has the focus now. Output2 can be edited, and a
                // plain text box would by default take Tab as text; the expected order needs it to
                // pass the focus on.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                seen.append(QApplication::focusWidget()->objectName());
            }
            return seen;
        };
        // Cancel Search is skipped while disabled.
        QCOMPARE(walk(7),
                 QStringList({"EditNick", "EditYear", "FromMonthEdit", "ToMonthEdit",
                              "SearchStringEdit", "SearchButton", "Output2", "EditNick"}));
        child<QPushButton>(*w, "CancelSearchButton")->setEnabled(true);
        QCOMPARE(
            walk(8),
            QStringList({"EditNick", "EditYear", "FromMonthEdit", "ToMonthEdit", "SearchStringEdit",
                         "SearchButton", "Output2", "CancelSearchButton", "EditNick"}));
    }

    void logBox()
    {
        auto w = makeWindow();
        auto *box = child<QPlainTextEdit>(*w, "Output2");
        QCOMPARE(box->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The user can type into the box, so its content is no dependable record of a run. The
        // tests take progressLog() as the record and compare the box with it.
        QVERIFY(!box->isReadOnly());
        // A CRLF pair becomes one line break. In the next check the lone CR inside the quotes
        // comes out as \x0d, but the CR at the very end vanishes, because its LF may still come
        // with the next piece.
        QCOMPARE(LogBox::forDisplay(QStringLiteral("a\r\nb\r\n")), QStringLiteral("a\nb\n"));
        // A server's control characters show escaped, as on a terminal; a
        // piece may end between CR and LF.
        QCOMPARE(LogBox::forDisplay(QStringLiteral("'\u001b]0;t\u0007\r' \u009b\tx\r\n\r")),
                 QStringLiteral("'\\x1b]0;t\\x07\\x0d' \\x9b\tx\n"));
    }

    void menus()
    {
        auto w = makeWindow();
        QStringList titles;
        for (QAction *a : w->menuBar()->actions())
            titles.append(a->menu()->objectName() + QLatin1Char('=') + a->text());
        QCOMPARE(
            titles,
            QStringList({"ie5=Internet Explorer Settings", "other=Advanced/Other", "help=Help"}));
        const auto items = [&](const char *menu) {
            QStringList list;
            for (QAction *a : child<QMenu>(*w, menu)->actions()) {
                list.append(a->objectName() + QLatin1Char('=') + a->text());
                // A shortcut key makes the list come back empty, so the comparison that follows
                // fails and the warning says which item was the cause.
                if (!a->shortcut().isEmpty())
                    qWarning() << a->objectName() << "has a shortcut key";
                if (!a->shortcut().isEmpty())
                    return QStringList();
            }
            return list;
        };
        QCOMPARE(items("ie5"),
                 QStringList(
                     {"ie5TurnGraphicsOff=Turn Graphics Off", "ie5TurnGraphicsOn=Turn Graphics On",
                      "ie5SetOfflineMode=Set Offline Mode", "ie5SetOnlineMode=Set Online Mode"}));
        QCOMPARE(items("other"),
                 QStringList({"useRegExps=SearchString is a Regular Expression",
                              "searchPostPagesOnly=Search Post Pages Only",
                              "confirmAdultNotices=Confirm Adult Content Notices",
                              "reuseLoadedPosts=Reuse Loaded Posts", "signIn=Sign in..."}));
        QCOMPARE(items("help"),
                 QStringList({"gotoTheHelpPage=Help! (Online help page... in Russian :-))"}));

        for (const char *name :
             {"useRegExps", "searchPostPagesOnly", "confirmAdultNotices", "reuseLoadedPosts"}) {
            QAction *mode = item(*w, name);
            QVERIFY(mode->isCheckable());
            QVERIFY(!mode->isChecked()); // off in every new window
            // Triggered twice, so that each item is seen to go on and off again. None of them
            // keeps its mark from one window to the next, and the tests that need a mode set it in
            // their own window.
            mode->trigger();
            QVERIFY(mode->isChecked());
            mode->trigger();
            QVERIFY(!mode->isChecked());
        }
    }

    // The session item: the dialog's answers, the service's refusal in a
    // box, the item's and the status bar's texts, a friends-only post found
    // while the log stays as it always is, and the way out.
    void signInAndOut()
    {
        const QString user = QStringLiteral("friend_of_diary");
        // A server of its own, because this test needs accounts and a journal with a friends-only
        // post. Sign-in is enabled before the start, and the address setting is changed before the
        // window is made.
        fixture::JournalServer service;
        QString error;
        QVERIFY2(service.loadDirectory(fixture::fixtureDir() + QStringLiteral("/runs/locked_diary"),
                                       &error),
                 qPrintable(error));
        service.enableSignIn(user, "river-7");
        QVERIFY(service.start());
        writeSetting(QStringLiteral("tobrin/JournalServiceAddress"), service.baseUrl());

        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QAction *signIn = item(*w, "signIn");
        QCOMPARE(signIn->text(), QStringLiteral("Sign in..."));
        QVERIFY(w->statusBar()->isHidden()); // the outline as without sessions
        QTRY_COMPARE(w->centralWidget()->size(), QSize(Form1::kClientWidth, Form1::kClientHeight));

        QByteArray typed;
        bool answer = false;
        bool keep = false;
        QString askedHost;
        // Stands in for the dialog. It reads answer, typed and keep by reference, so each trigger
        // below can be given another reply just by changing those locals. It fills in a name even
        // when it returns false, so the check after Cancel shows that the return value decides.
        w->setSignInPrompt(
            [&](QWidget *, const QString &host, QString *u, QByteArray *p, bool *remember) {
                askedHost = host;
                *u = user;
                *p = typed;
                *remember = keep;
                return answer;
            });
        signIn->trigger(); // Cancel: nothing is sent
        // The host alone is shown to the user, without scheme or port.
        QCOMPARE(askedHost, QStringLiteral("127.0.0.1"));
        QCOMPARE(service.requestCount(QStringLiteral("/interface/flat")), 0);
        answer = true;
        typed = "wrong";
        signIn->trigger();
        QCOMPARE(m_messages,
                 QStringList{"the service refused to sign in friend_of_diary: Invalid password"});
        QCOMPARE(signIn->text(), QStringLiteral("Sign in..."));
        typed = "river-7";
        keep = true; // Keep me signed in: the service's long session, 60 days
        signIn->trigger();
        QCOMPARE(signIn->text(), QStringLiteral("Sign out friend_of_diary"));
        // Compared up to the day only, since the time of day that follows is not known to the
        // test. Without keep the session would be the short one and the date would not be 60 days
        // ahead.
        QVERIFY2(w->statusBar()->currentMessage().startsWith(
                     QStringLiteral("Signed in as friend_of_diary at 127.0.0.1 until ")
                     + QDateTime::currentDateTimeUtc().addDays(60).toString(
                         QStringLiteral("yyyy-MM-dd"))),
                 qPrintable(w->statusBar()->currentMessage()));
        QVERIFY(!w->statusBar()->isHidden());
        // The status bar takes room of its own: the window has to grow by its height, as the
        // search area keeps its size. The reverse is checked after signing out, when the bar is
        // hidden again.
        QTRY_COMPARE(w->centralWidget()->size(), QSize(Form1::kClientWidth, Form1::kClientHeight));

        setTexts(*w, QStringLiteral("locked_diary"), QStringLiteral("03"), QStringLiteral("03"),
                 QStringLiteral("kingfisher"));
        clickSearch(*w);
        const QString log = w->progressLog().text();
        // The post is for friends only, so finding the string in it shows that the run carried the
        // session. After the sign-out at the end the same search must not name this post at all.
        QVERIFY2(log.contains(QStringLiteral("~locked_diary/302.html':\r\n    found string")),
                 qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("signed in"), Qt::CaseInsensitive));

        signIn->trigger();
        QCOMPARE(signIn->text(), QStringLiteral("Sign in..."));
        // Signing out has to end the session at the service too, not just forget the cookies on
        // this side.
        QCOMPARE(service.liveSessions(), 0);
        QVERIFY(!service.sawPassword());
        // Still only the refusal of the wrong password: neither signing in nor signing out says
        // anything in a box.
        QCOMPARE(m_messages.size(), 1);

        // Signed out by the terminal tool meanwhile (its own jar on the same
        // file): the next run's start says so, and so does the item.
        signIn->trigger();
        QCOMPARE(signIn->text(), QStringLiteral("Sign out friend_of_diary"));
        CookieJar elsewhere;
        // The count above zero proves that the second jar read the stored session; otherwise the
        // checks below would pass or fail for another reason. The window's own jar is not touched
        // here and has to notice the change by itself.
        QVERIFY(elsewhere.removeIf([](const QNetworkCookie &) { return true; }) > 0);
        clickSearch(*w);
        QVERIFY(w->statusBar()->isHidden()); // the outline as without sessions
        QTRY_COMPARE(w->centralWidget()->size(), QSize(Form1::kClientWidth, Form1::kClientHeight));
        QCOMPARE(signIn->text(), QStringLiteral("Sign in..."));
        QVERIFY(!w->progressLog().text().contains(QStringLiteral("302.html")));

        // The dialog itself: the password never shown, Sign in only with
        // both boxes filled.
        SignInDialog dialog(QStringLiteral("example.com"));
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("signInUser"));
        auto *password = dialog.findChild<QLineEdit *>(QStringLiteral("signInPassword"));
        auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("signInButton"));
        QVERIFY(name && password && ok && dialog.findChild<QPushButton *>("signInCancel"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // Checked after each box in turn: with nothing filled and with the name alone the button
        // stays disabled, and the password then enables it.
        QVERIFY(!ok->isEnabled());
        name->setText(QStringLiteral("someone"));
        QVERIFY(!ok->isEnabled());
        password->setText(QStringLiteral("secret"));
        QVERIFY(ok->isEnabled());
        // Taking the password also empties the box, so it can be taken once and does not linger in
        // the dialog.
        QCOMPARE(dialog.takePassword(), QByteArray("secret"));
        QVERIFY(password->text().isEmpty());
        // The short session unless the user asks for the long one, and the
        // help says what Dreamwidth takes in place of the password.
        QVERIFY(!dialog.remember());
        dialog.findChild<QCheckBox *>(QStringLiteral("signInRemember"))->setChecked(true);
        QVERIFY(dialog.remember());
        const auto *help = dialog.findChild<QLabel *>(QStringLiteral("signInHelp"));
        QVERIFY(help && help->text().contains(QStringLiteral("API key"))
                && help->text().contains(QStringLiteral("\"Manage / Email Post\"")));
    }

    // The service ends the session during a run (it clears the session's
    // cookies on the way back from its per-journal step), or its step comes
    // back without the journal's cookie: the status bar says so once, the
    // jar lets the session go, and the run goes on.
    void sessionEndedDuringRun_data()
    {
        QTest::addColumn<bool>("ended"); // else the journal's cookie is withheld
        QTest::newRow("session ended at the service") << true;
        QTest::newRow("step without the journal's cookie") << false;
    }
    void sessionEndedDuringRun()
    {
        QFETCH(bool, ended);
        const QString user = QStringLiteral("friend_of_diary");
        fixture::JournalServer service;
        QString error;
        QVERIFY2(service.loadDirectory(fixture::fixtureDir() + QStringLiteral("/runs/faded_diary"),
                                       &error),
                 qPrintable(error));
        service.enableSignIn(user, "river-7");
        QVERIFY(service.start());
        writeSetting(QStringLiteral("tobrin/JournalServiceAddress"), service.baseUrl());
        // Signs in first and ends the session afterwards. The jar then holds a session that looks
        // valid when the window opens and proves useless during the run, which is the case meant
        // here.
        QVERIFY(tobrin::signIn(QUrl(service.baseUrl()), user, "river-7", CookieJar::shared(), "t",
                               &error));
        if (ended)
            service.expireSessions();
        else
            service.withholdDomainSessions();

        auto w = makeWindow();
        setTexts(*w, QStringLiteral("faded_diary"), QStringLiteral("03"), QStringLiteral("03"),
                 QStringLiteral("kingfisher"));
        clickSearch(*w);
        QCOMPARE(w->statusBar()->currentMessage(),
                 QStringLiteral("Session of friend_of_diary ended"));
        QCOMPARE(item(*w, "signIn")->text(), QStringLiteral("Sign in..."));
        // Asked for once although the run loads several pages: after the failed step the run must
        // not try again for each page.
        QCOMPARE(service.requestCount(QStringLiteral("/misc/get_domain_session.bml")), 1);
        QVERIFY(!signedInSession(CookieJar::shared(), QUrl(service.baseUrl())));
        // The post is found without a session, so the string in the log shows that the run went on
        // to its posts after the session was lost.
        const QString log = w->progressLog().text();
        QVERIFY2(log.contains(QStringLiteral("~faded_diary/311.html':\r\n    found string")),
                 qPrintable(log));
        QVERIFY(m_messages.isEmpty());
        // The next run starts signed out, and says nothing more of it.
        clickSearch(*w);
        QVERIFY(w->statusBar()->isHidden());
    }

    // ---------------------------------------------------------------- runs

    void fullSearch()
    {
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        setTexts(*w, QLatin1String(kNick), QStringLiteral("01"), QStringLiteral("02"),
                 QStringLiteral("intel"));
        auto *search = child<QPushButton>(*w, "SearchButton");
        auto *cancel = child<QPushButton>(*w, "CancelSearchButton");
        auto *box = child<QPlainTextEdit>(*w, "Output2");

        // The box follows the log while the run goes on, and the window
        // repaints inside the run's waits.
        int paintsDuringRun = 0;
        // Counts the paint events that arrive while a run is going on. It returns false, so each
        // event goes on to the box and the painting itself is not changed.
        struct PaintCounter : QObject {
            int *count;
            Form1 *w;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Paint && w->isRunning())
                    ++*count;
                return false;
            }
        } counter;
        counter.count = &paintsDuringRun;
        counter.w = w.get();
        // Set on the viewport, as that inner widget receives the paint events of a text box's
        // content, not the box itself.
        box->viewport()->installEventFilter(&counter);
        bool runningStates = false;
        QString boxMidRun, logMidRun;
        // 201.html is the post of the second month, so by then the log already holds a good part
        // of the run. Box and log are read in the same call, with no event between them, so they
        // must match exactly.
        whenLogContains(*w, QStringLiteral("201.html"), [&] {
            runningStates = !search->isEnabled() && cancel->isEnabled() && w->isRunning();
            boxMidRun = box->toPlainText();
            logMidRun = w->progressLog().text();
        });
        clickSearch(*w);

        // Also false if the needle never appeared, so this proves at the same time that the action
        // ran inside the run.
        QVERIFY2(runningStates, "Search disabled and Cancel Search enabled during the run");
        COMPARE_TEXT(boxMidRun, withoutCr(logMidRun), "box during the run");
        QVERIFY(paintsDuringRun > 0);
        QVERIFY(search->isEnabled());
        QVERIFY(!cancel->isEnabled());
        QVERIFY(!w->isRunning());

        const QString log = w->progressLog().text();
        QVERIFY2(log.startsWith(QStringLiteral("nick: \"wq_test\";\r\nyear: "
                                               "\"2005\";\r\nsearch-string: \"intel\";\r\nlink: \"")
                                + m_base + QStringLiteral("~wq_test/2005/\";\r\n")),
                 qPrintable(log));
        // The number counts hits over the whole run, not within a page: 101.html has the first and
        // 201.html the second. The posts say Intel and INTEL while the search text is intel, so
        // this also shows that a plain search ignores case.
        QVERIFY2(
            log.contains(QStringLiteral("--> link '") + m_base
                         + QStringLiteral(
                             "~wq_test/101.html':\r\n    found string 'intel' (occurrence 1)\r\n")),
            qPrintable(log));
        QVERIFY2(
            log.contains(QStringLiteral("--> link '") + m_base
                         + QStringLiteral(
                             "~wq_test/201.html':\r\n    found string 'intel' (occurrence 2)\r\n")),
            qPrintable(log));
        QVERIFY2(log.endsWith(QStringLiteral(
                     "results: 2 links found (see log above);\r\n3 links scanned;\r\n")),
                 qPrintable(log));
        COMPARE_TEXT(box->toPlainText(), withoutCr(log), "box after the run");
        // Each CRLF is one line break in the box.
        QCOMPARE(box->blockCount(), int(log.count(QStringLiteral("\r\n"))) + 1);

        QVERIFY(m_messages.isEmpty());
        const QString report = reportPath(QStringLiteral("01"), QStringLiteral("02"));
        QVERIFY(QFile::exists(report));
        QCOMPARE(m_opened, QList<QUrl>({QUrl::fromLocalFile(report)}));
    }

    // The end-to-end cases typed into the window: the same log (in the box
    // too), report and message as the run tests see, and the report opened
    // only when it is complete. A stopped case is the run tests' and the
    // terminal's (Cancel Search is tested above).
    void endToEndCase_data()
    {
        // The filter leaves out the stopped cases, since this test has no step that would stop a
        // run.
        fixture::addCaseRows([](const fixture::RunCase &c) { return !c.stopped(); });
    }

    void endToEndCase()
    {
        QFETCH(fixture::RunCase, runCase);
        QString error;
        const std::unique_ptr<fixture::JournalServer> server = fixture::serveCase(runCase, &error);
        QVERIFY2(server, qPrintable(error));
        QVERIFY2(fixture::startCaseSession(runCase, *server, &error), qPrintable(error));
        const QString base = server->baseUrl();
        writeSetting(QStringLiteral("tobrin/JournalServiceAddress"), base);
        auto w = makeWindow();
        typeCase(*w, runCase);
        if (item(*w, "useRegExps")->isChecked() != runCase.pattern)
            item(*w, "useRegExps")->trigger();
        QCOMPARE(item(*w, "useRegExps")->isChecked(), runCase.pattern);
        if (runCase.postsOnly)
            item(*w, "searchPostPagesOnly")->trigger();
        if (runCase.confirmAdult)
            item(*w, "confirmAdultNotices")->trigger();
        const QString logBefore = w->progressLog().text();
        clickSearch(*w);

        QCOMPARE(m_messages,
                 runCase.message.isEmpty() ? QStringList() : QStringList{runCase.message});
        const QString report = m_workDir
            + QStringLiteral("/results.tmp.%1.%2.%3-%4.htm")
                  .arg(runCase.nick, runCase.year, runCase.fromMonth, runCase.toMonth);
        const QString log = w->progressLog().text();
        COMPARE_TEXT(child<QPlainTextEdit>(*w, "Output2")->toPlainText(), withoutCr(log), "box");
        if (runCase.refused()) {
            QCOMPARE(log, logBefore);
            QVERIFY(!QFile::exists(report));
            QCOMPARE(server->requestLog(), QStringList());
        } else {
            const fixture::Placeholders values{
                base, m_workDir, report::signatureBlock(m_base + QStringLiteral("help/ru"), base)};
            COMPARE_TEXT(fixture::dotsToPlaceholder(log),
                         fixture::expectedText(runCase.logFile, values), "log");
            COMPARE_TEXT(fixture::readReport(report),
                         fixture::expectedText(runCase.reportFile, values), "report");
        }
        QCOMPARE(m_opened,
                 runCase.end == QLatin1String("completed")
                     ? QList<QUrl>({QUrl::fromLocalFile(report)})
                     : QList<QUrl>());
        const QString unmet = fixture::unmetRequests(runCase, *server);
        QVERIFY2(unmet.isEmpty(), qPrintable(unmet));
        QFile::remove(report);
    }

    void reuseLoadedPostsAsksForMonthPagesOnly()
    {
        // A search, then the same search with Reuse Loaded Posts checked:
        // the same log and report, and only the month pages asked for.
        QString error;
        const fixture::RunCase runCase = fixture::runCase(QStringLiteral("pattern-01-02"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const std::unique_ptr<fixture::JournalServer> server = fixture::serveCase(runCase, &error);
        QVERIFY2(server, qPrintable(error));
        writeSetting(QStringLiteral("tobrin/JournalServiceAddress"), server->baseUrl());
        auto w = makeWindow();
        typeCase(*w, runCase);
        item(*w, "useRegExps")->trigger();
        const QString report = m_workDir
            + QStringLiteral("/results.tmp.%1.%2.%3-%4.htm")
                  .arg(runCase.nick, runCase.year, runCase.fromMonth, runCase.toMonth);

        clickSearch(*w);
        // Log and report are read before the second run, as that run replaces the log and writes
        // to the same report path.
        const QString loadingLog = fixture::dotsToPlaceholder(w->progressLog().text());
        const QString loadingReport = fixture::readReport(report);
        // Makes sure that the first run really loaded posts. Without any, the second run would ask
        // for month pages only, whatever the switch does.
        QVERIFY2(loadingLog.contains(QStringLiteral("6 links scanned;")), qPrintable(loadingLog));

        // From here on the request log belongs to the second run alone. The comparison below is
        // exact, so a single post among the requests, or a month asked for twice, fails it.
        server->clearRequestLog();
        item(*w, "reuseLoadedPosts")->trigger();
        clickSearch(*w);
        COMPARE_TEXT(fixture::dotsToPlaceholder(w->progressLog().text()), loadingLog, "log");
        COMPARE_TEXT(fixture::readReport(report), loadingReport, "report");
        QCOMPARE(server->requestLog(),
                 QStringList({QStringLiteral("/~ink_reader/2005/01/"),
                              QStringLiteral("/~ink_reader/2005/02/")}));
        QVERIFY(m_messages.isEmpty());
        QFile::remove(report);
    }

    void yearRangeBackwardsWalksNoMonth()
    {
        // A range whose first year comes after its last: the window searches
        // no month, as with a first month after the last, and says so in a
        // complete log and report; the echo keeps the year as typed.
        auto w = makeWindow();
        // The boxes are filled one by one because setTexts() always types 2005. The search string
        // keeps the window's default text.
        child<QLineEdit>(*w, "EditNick")->setText(QLatin1String(kNick));
        child<QLineEdit>(*w, "EditYear")->setText(QStringLiteral("2005-2004"));
        child<QLineEdit>(*w, "FromMonthEdit")->setText(QStringLiteral("1"));
        child<QLineEdit>(*w, "ToMonthEdit")->setText(QStringLiteral("12"));
        m_server.clearRequestLog();
        clickSearch(*w);
        const QString log = w->progressLog().text();
        QVERIFY2(log.contains(QStringLiteral("year: \"2005-2004\";\r\nsearch-string: ")),
                 qPrintable(log));
        // The link line takes the first year of the range as typed, 2005, although no month of it
        // is walked.
        QVERIFY2(log.contains(QStringLiteral("link: \"") + m_base + QLatin1Char('~')
                              + QLatin1String(kNick) + QStringLiteral("/2005/\";")),
                 qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("Loading page")), qPrintable(log));
        QVERIFY2(log.endsWith(QStringLiteral("results: 0 links found (see log above);\r\n0 "
                                             "links scanned;\r\n")),
                 qPrintable(log));
        QCOMPARE(m_server.requestLog(), QStringList());
        QVERIFY(m_messages.isEmpty());
        // The file name carries the range and the months as they were typed: 2005-2004 and 1-12,
        // without a leading zero.
        const QString report = m_workDir
            + QStringLiteral("/results.tmp.%1.2005-2004.1-12.htm").arg(QLatin1String(kNick));
        QVERIFY(fixture::readReport(report).contains(QStringLiteral("summary: 0 links found")));
        QFile::remove(report);
    }

    void searchWithTheDefaultTexts()
    {
        // The texts the window starts with, against the fixture journal.
        auto w = makeWindow();
        clickSearch(*w);
        const QString log = w->progressLog().text();
        QVERIFY2(
            log.startsWith(
                QStringLiteral("nick: \"vantor_quill\";\r\nyear: \"2005\";\r\n"
                               "search-string: \"Intel\";\r\nlink: \"")
                + m_base
                + QStringLiteral("~vantor_quill/2005/\";\r\nfrom month: 01;\r\nto month: 12;\r\n")),
            qPrintable(log));
        // Four of the six posts that the summary counts. The checks ask for the post's address
        // directly followed by the hit, so a post that was merely loaded does not pass.
        for (const char *post : {"1021.html", "1377.html", "1544.html", "2411.html"})
            QVERIFY2(log.contains(QStringLiteral("--> link '") + m_base
                                  + QStringLiteral("~vantor_quill/") + QLatin1String(post)
                                  + QStringLiteral("':\r\n    found string 'Intel'")),
                     post);
        QVERIFY2(!log.contains(QStringLiteral("2190.html':\r\n    found")), qPrintable(log));
        // The last month's page is loaded too, so the walk really covers 01 to 12 and does not end
        // at the last post found.
        QVERIFY2(log.contains(QStringLiteral("Loading page ... \"") + m_base
                              + QStringLiteral("~vantor_quill/2005/12/\";\r\n")),
                 qPrintable(log));
        QVERIFY2(log.endsWith(QStringLiteral(
                     "\r\n--------------------\r\n"
                     "results: 6 links found (see log above);\r\n11 links scanned;\r\n")),
                 qPrintable(log));
        COMPARE_TEXT(child<QPlainTextEdit>(*w, "Output2")->toPlainText(), withoutCr(log), "box");
        QCOMPARE(m_opened,
                 QList<QUrl>({QUrl::fromLocalFile(
                     m_workDir + QStringLiteral("/results.tmp.vantor_quill.2005.01-12.htm"))}));
    }

    void cancelDuringLoad()
    {
        auto w = makeWindow();
        setTexts(*w, QLatin1String(kNick), QStringLiteral("03"), QStringLiteral("03"),
                 QStringLiteral("intel"));
        auto *cancel = child<QPushButton>(*w, "CancelSearchButton");
        bool loading = false;
        // The needle is the post's line together with the first progress dot, so the click comes
        // while the answer is still awaited and not before the request.
        whenLogContains(*w, QStringLiteral("slow.html'\r\n."), [&] {
            loading = w->isRunning();
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        clickSearch(*w);
        QVERIFY(loading);
        const QString log = w->progressLog().text();
        QVERIFY2(log.endsWith(QStringLiteral("\r\n --- stopped by user --- \r\n")),
                 qPrintable(log));
        // 302.html follows slow.html on the month page, so its name in the log would mean that the
        // run went on after the stop.
        QVERIFY2(!log.contains(QStringLiteral("302.html")), qPrintable(log));
        QVERIFY(m_opened.isEmpty());
        QVERIFY(child<QPushButton>(*w, "SearchButton")->isEnabled());
        QVERIFY(!cancel->isEnabled());
        // The flag stays set until the next Search click clears it.
        QVERIFY(w->cancelSearchFlag());
        // Set from inside the second run. Looking after the run would not show whether the flag
        // was cleared at the start or only at the end.
        bool clearedAtStart = false;
        setTexts(*w, QLatin1String(kNick), QStringLiteral("02"), QStringLiteral("02"),
                 QStringLiteral("intel"));
        whenLogContains(*w, QStringLiteral("Loading page"),
                        [&] { clearedAtStart = !w->cancelSearchFlag(); });
        clickSearch(*w);
        QVERIFY(clearedAtStart);
        QVERIFY(w->progressLog().text().endsWith(QStringLiteral("1 links scanned;\r\n")));
    }

    void escapeCancelsASearch()
    {
        // Esc while a search runs is Cancel Search; before one it does
        // nothing.
        auto w = makeWindow();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!w->cancelSearchFlag());
        setTexts(*w, QLatin1String(kNick), QStringLiteral("03"), QStringLiteral("03"),
                 QStringLiteral("intel"));
        bool loading = false;
        whenLogContains(*w, QStringLiteral("slow.html'\r\n."), [&] {
            loading = w->isRunning();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        clickSearch(*w);
        QVERIFY(loading);
        const QString log = w->progressLog().text();
        QVERIFY2(log.endsWith(QStringLiteral("\r\n --- stopped by user --- \r\n")),
                 qPrintable(log));
        QVERIFY(w->cancelSearchFlag());
        QVERIFY(m_opened.isEmpty());
    }

    void secondSearchClickIgnored()
    {
        auto w = makeWindow();
        setTexts(*w, QLatin1String(kNick), QStringLiteral("01"), QStringLiteral("02"),
                 QStringLiteral("intel"));
        auto *search = child<QPushButton>(*w, "SearchButton");
        bool disabled = false;
        whenLogContains(*w, QStringLiteral("Loading page"), [&] {
            disabled = !search->isEnabled();
            // Two ways to press the button, a mouse event and a direct call. Both have to be
            // without effect while it is disabled, or a second run would start inside the first.
            QTest::mouseClick(search, Qt::LeftButton);
            search->click();
        });
        clickSearch(*w);
        QVERIFY(disabled);
        const QString log = w->progressLog().text();
        // Counted in the log and at the server: the heading appears once and each month page was
        // requested once, so the extra clicks were neither carried out nor queued for later.
        QCOMPARE(log.count(QStringLiteral("nick: ")), 1);
        QCOMPARE(m_server.requestCount(QStringLiteral("/~wq_test/2005/01/")), 1);
        QCOMPARE(m_server.requestCount(QStringLiteral("/~wq_test/2005/02/")), 1);
        QCOMPARE(m_opened.size(), 1);
    }

    void editsAndModeDuringRunCountForNextRun()
    {
        auto w = makeWindow();
        setTexts(*w, QLatin1String(kNick), QStringLiteral("01"), QStringLiteral("02"),
                 QStringLiteral("intel"));
        whenLogContains(*w, QStringLiteral("Loading page"), [&] {
            // The boxes and the mode item stay usable during a run. The run has taken its texts
            // and its mode at the start, so the first log must still show the old values
            // throughout.
            setTexts(*w, QLatin1String(kNick), QStringLiteral("02"), QStringLiteral("02"),
                     QStringLiteral("AM[D]"));
            item(*w, "useRegExps")->trigger();
        });
        clickSearch(*w);
        const QString first = w->progressLog().text();
        QVERIFY2(first.contains(QStringLiteral("search-string: \"intel\";\r\n")),
                 qPrintable(first));
        QVERIFY2(first.contains(QStringLiteral("from month: 01;\r\n")), qPrintable(first));
        QVERIFY2(first.contains(QStringLiteral("    found string 'intel' (occurrence 2)")),
                 qPrintable(first));
        QVERIFY(item(*w, "useRegExps")->isChecked());

        // Now the changed texts count. AM[D] finds AMD in 201.html as a pattern; as plain text it
        // would find nothing, so the hit also proves the mode. The wording differs as well: "found
        // match" for patterns, "found string" for plain text.
        clickSearch(*w);
        const QString second = w->progressLog().text();
        QVERIFY2(second.startsWith(QStringLiteral(
                     "nick: \"wq_test\";\r\nyear: \"2005\";\r\nsearch-string: \"AM[D]\";\r\n")),
                 qPrintable(second));
        QVERIFY2(second.contains(QStringLiteral("from month: 02;\r\nto month: 02;\r\n")),
                 qPrintable(second));
        QVERIFY2(!second.contains(QStringLiteral("2005/01/")), qPrintable(second));
        QVERIFY2(second.contains(QStringLiteral("    found match 'AM[D]' (occurrence 1)")),
                 qPrintable(second));
    }

    void closeDuringRun_data()
    {
        QTest::addColumn<bool>("pattern");
        QTest::newRow("plain text") << false;
        QTest::newRow("pattern") << true;
    }
    void closeDuringRun()
    {
        QFETCH(bool, pattern);
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        setTexts(*w, QLatin1String(kNick), QStringLiteral("03"), QStringLiteral("03"),
                 QStringLiteral("intel"));
        if (pattern)
            item(*w, "useRegExps")->trigger();
        bool heldOpen = false;
        // The close request arrives inside the run, whose code still uses the window. It therefore
        // has to act as a stop: the window is still visible right after close() and goes away by
        // itself once the run has returned.
        whenLogContains(*w, QStringLiteral("slow.html'\r\n."), [&] {
            w->close();
            heldOpen = w->isVisible();
        });
        clickSearch(*w);
        QVERIFY2(heldOpen, "the window stays until the run has stopped");
        const QString log = w->progressLog().text();
        QVERIFY2(log.endsWith(QStringLiteral("\r\n --- stopped by user --- \r\n")),
                 qPrintable(log));
        QVERIFY(m_opened.isEmpty());
        QVERIFY(!w->isRunning());
        QVERIFY2(!w->isVisible(), "the window closes once the run has returned");
        // The report is left as written so far: no summary in it.
        QFile report(reportPath(QStringLiteral("03"), QStringLiteral("03")));
        QVERIFY(report.open(QIODevice::ReadOnly));
        // The line with the number of links scanned belongs to the summary, so its absence marks
        // the report as unfinished.
        QVERIFY(!report.readAll().contains("links scanned"));
    }

    void stopDuringRefusalWait_data()
    {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("Cancel Search") << false;
        QTest::newRow("window closed") << true;
    }
    void stopDuringRefusalWait()
    {
        // The service asks for 100 s; the stop is taken at the next poll, the
        // page is never asked for again.
        QFETCH(bool, closeWindow);
        addRefusedOncePost(m_server);
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        setTexts(*w, QLatin1String(kNick), QStringLiteral("04"), QStringLiteral("04"),
                 QStringLiteral("intel"));
        // The bar as when someone is signed in: the wait is said on it.
        whenLogContains(*w, QStringLiteral("Loading page"), [&] { w->statusBar()->show(); });
        bool waiting = false;
        QString barDuringWait;
        // The first dot shows that the request is under way. The timer then leaves another second
        // for the refusal to arrive and the long wait to begin.
        whenLogContains(*w, QStringLiteral("wait.html'\r\n."), [&] {
            // Once the refusal has come, with the browser still busy.
            QTimer::singleShot(1000, w.get(), [&] {
                // Still running with a single request: the run is inside the wait that the service
                // asked for, and has neither given up nor tried again.
                waiting = w->isRunning()
                    && m_server.requestCount(QStringLiteral("/~wq_test/wait.html")) == 1;
                barDuringWait = w->statusBar()->currentMessage();
                if (closeWindow)
                    w->close();
                else
                    QTest::mouseClick(child<QPushButton>(*w, "CancelSearchButton"), Qt::LeftButton);
            });
        });
        QElapsedTimer clock;
        clock.start();
        clickSearch(*w);
        QVERIFY(waiting);
        QCOMPARE(barDuringWait,
                 "The service asks to wait 100 s before " + m_base + "~wq_test/wait.html");
        // 60 s lies well below the 100 s asked for and well above the second or so before the
        // stop, so a slow machine passes and a wait served in full does not.
        QVERIFY2(clock.elapsed() < 60000, "the run did not wait for the service");
        const QString log = w->progressLog().text();
        // Dots while the service's wait ran, then the stop.
        static const QRegularExpression stoppedInWait(
            QStringLiteral("wait\\.html'\r\n\\.+\r\n --- stopped by user --- \r\n$"));
        QVERIFY2(stoppedInWait.match(log).hasMatch(), qPrintable(log));
        // Still one request after the end, so the stop did not lead to a last attempt.
        QCOMPARE(m_server.requestCount(QStringLiteral("/~wq_test/wait.html")), 1);
        QVERIFY2(!log.contains(QStringLiteral("302.html")), qPrintable(log));
        QVERIFY(m_opened.isEmpty());
        QVERIFY(m_messages.isEmpty());
        // Cancel Search leaves the window open; closing it during the wait both stops the run and
        // closes it afterwards.
        QCOMPARE(w->isVisible(), !closeWindow);
        QFile report(reportPath(QStringLiteral("04"), QStringLiteral("04")));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QByteArray written = report.readAll();
        // 401.html comes before the refused post on the month page, so its hit was written before
        // the stop and must be kept.
        QVERIFY(written.contains("401.html"));
        QVERIFY(!written.contains("links scanned"));
    }

    void serviceRefusalStopsRun()
    {
        auto w = makeWindow();
        setTexts(*w, QLatin1String(kNick), QStringLiteral("06"), QStringLiteral("06"),
                 QStringLiteral("intel"));
        clickSearch(*w);
        // A refusal that ends the run is said in exactly one box. stopDuringRefusalWait() is the
        // counterpart, where a refusal with a waiting time brings none.
        QCOMPARE(m_messages,
                 QStringList{QStringLiteral("The journal service is refusing requests (HTTP 412 "
                                            "Precondition Failed). Nothing more was loaded; try "
                                            "again later.")});
        const QString log = w->progressLog().text();
        QVERIFY2(log.endsWith(
                     QStringLiteral("Ok \r\n    page not loaded: the server answered 412 "
                                    "Precondition Failed (wq_test)\r\n\r\nThe journal service is "
                                    "refusing requests; search stopped.\r\n")),
                 qPrintable(log));
        // 302.html stands after the blocked post, so a count of zero shows that nothing more was
        // asked of a service that refuses.
        QCOMPARE(m_server.requestCount(QStringLiteral("/~wq_test/302.html")), 0);
        QVERIFY(m_opened.isEmpty());
        QVERIFY(!w->isRunning());
        QVERIFY(child<QPushButton>(*w, "SearchButton")->isEnabled());
        // The report keeps the hit before the refusal and is not finished.
        QFile report(reportPath(QStringLiteral("06"), QStringLiteral("06")));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QByteArray written = report.readAll();
        QVERIFY(written.contains("401.html"));
        QVERIFY(!written.contains("links scanned"));
    }

    void closeWhileIdle()
    {
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // With no run going on, the close is accepted at once, unlike in closeDuringRun().
        QVERIFY(w->close());
        QVERIFY(!w->isVisible());
    }

    // ---------------------------------------------------------------- switches

    void switches_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QString>("message");
        // One graphics switch writes all three values, so the test must check each of them. The
        // offline switches write a single one.
        const QStringList graphics{SettingsStore::kInlineVideosValue,
                                   SettingsStore::kInlineImagesValue,
                                   SettingsStore::kBackgroundSoundsValue};
        QTest::newRow("graphics off")
            << "ie5TurnGraphicsOff"
            << "ie5TurnGraphicsOn" << graphics << QVariant(QStringLiteral("no"))
            << "Have set IE 5.0 registry keys to turn off graphics.";
        QTest::newRow("graphics on")
            << "ie5TurnGraphicsOn"
            << "ie5TurnGraphicsOff" << graphics << QVariant(QStringLiteral("yes"))
            << "Have set IE 5.0 registry keys to turn on graphics, video and sounds.";
        // The message has a CRLF in it, as handed to the presenter. In the real box the same text
        // appears with a plain line feed; see realMessageBox().
        QTest::newRow("offline") << "ie5SetOfflineMode"
                                 << "ie5SetOnlineMode" << QStringList{SettingsStore::kOfflineValue}
                                 << QVariant(1)
                                 << "Have set registry keys to force Offline Mode.\r\n(Search "
                                    "locally cached Internet pages.)";
        QTest::newRow("online") << "ie5SetOnlineMode"
                                << "ie5SetOfflineMode" << QStringList{SettingsStore::kOfflineValue}
                                << QVariant(0)
                                << "Have set registry keys to force Online Mode.\r\n( Search the "
                                   "online Internet pages :-) )";
    }
    void switches()
    {
        QFETCH(QString, name);
        QFETCH(QString, partner);
        QFETCH(QStringList, values);
        QFETCH(QVariant, data);
        QFETCH(QString, message);
        auto w = makeWindow();
        QAction *clicked = item(*w, name.toLatin1());
        QAction *other = item(*w, partner.toLatin1());
        // The opposite data is there before, so the switch must overwrite it.
        const QVariant opposite = data.typeId() == QMetaType::QString
            ? QVariant(data.toString() == QLatin1String("no") ? "yes" : "no")
            : QVariant(1 - data.toInt());
        // The type of the data picks the type of the stored value: text goes in as REG_SZ, a
        // number as REG_DWORD. The opposite of "no" is "yes", and that of 1 is 1 - 1 = 0.
        for (const QString &v : values)
            QVERIFY(SettingsStore().RegWrite(v, opposite,
                                             data.typeId() == QMetaType::QString
                                                 ? QStringLiteral("REG_SZ")
                                                 : QStringLiteral("REG_DWORD")));
        // Puts the pair in the state where the partner was the last one used. Otherwise both items
        // would be enabled, and the check that nothing changes before the box is answered would
        // say less.
        other->setEnabled(false);

        // When the box shows, every value is written and no state has changed.
        bool writtenFirst = false;
        bool statesHeld = false;
        m_onMessage = [&](const QString &) {
            writtenFirst = true;
            for (const QString &v : values) {
                const QVariant got = SettingsStore().RegRead(v);
                // The type is compared along with the value, so that a 1 stored as text is not
                // accepted for the number 1.
                if (got != data || got.typeId() != data.typeId())
                    writtenFirst = false;
            }
            statesHeld = clicked->isEnabled() && !other->isEnabled();
        };
        // Returns after the box has been answered, so the states checked below are those after the
        // message, while writtenFirst and statesHeld hold what was seen during it.
        clicked->trigger();
        QCOMPARE(m_messages.size(), 1);
        COMPARE_TEXT(m_messages.first(), message, "message");
        QVERIFY(writtenFirst);
        QVERIFY(statesHeld);
        QVERIFY(!clicked->isEnabled());
        QVERIFY(other->isEnabled());
    }

    void pairsIndependent()
    {
        auto w = makeWindow();
        QAction *off = item(*w, "ie5TurnGraphicsOff"), *on = item(*w, "ie5TurnGraphicsOn");
        QAction *offline = item(*w, "ie5SetOfflineMode"), *online = item(*w, "ie5SetOnlineMode");
        // Each of the four steps checks both pairs, so a switch that also changed the items of the
        // other pair would be noticed at once.
        off->trigger();
        QVERIFY(!off->isEnabled() && on->isEnabled());
        QVERIFY(offline->isEnabled() && online->isEnabled());
        offline->trigger();
        QVERIFY(!off->isEnabled() && on->isEnabled());
        QVERIFY(!offline->isEnabled() && online->isEnabled());
        on->trigger();
        QVERIFY(off->isEnabled() && !on->isEnabled());
        QVERIFY(!offline->isEnabled() && online->isEnabled());
        online->trigger();
        QVERIFY(off->isEnabled() && !on->isEnabled());
        QVERIFY(offline->isEnabled() && !online->isEnabled());
        QCOMPARE(m_messages.size(), 4);
        // The values come from the last click of each pair: "yes" after graphics on, 0 after
        // online.
        QCOMPARE(SettingsStore().RegRead(SettingsStore::kInlineImagesValue),
                 QVariant(QStringLiteral("yes")));
        QCOMPARE(SettingsStore().RegRead(SettingsStore::kOfflineValue), QVariant(0));
    }

    void realMessageBox()
    {
        // The box as the program shows it: modal, titled with the program's
        // name, OK only, no icon, the two lines as two lines.
        auto w = std::make_unique<Form1>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QString title, text;
        bool okOnly = false, noIcon = false, modal = false;
        // Set up before the trigger, as the box blocks until it is answered. The timer fires in
        // the box's own event loop, reads what it needs and clicks OK so that the trigger can
        // return.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            text = box->text();
            okOnly = box->buttons().size() == 1 && box->button(QMessageBox::Ok);
            noIcon = box->icon() == QMessageBox::NoIcon;
            modal = box->isModal();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        item(*w, "ie5SetOfflineMode")->trigger();
        QCOMPARE(title, QStringLiteral("tobrin"));
        COMPARE_TEXT(text,
                     QStringLiteral("Have set registry keys to force Offline Mode.\n(Search "
                                    "locally cached Internet pages.)"),
                     "box text");
        QVERIFY(okOnly);
        QVERIFY(noIcon);
        QVERIFY(modal);
        QVERIFY(!item(*w, "ie5SetOfflineMode")->isEnabled());
    }

    void switchWriteFailureReported()
    {
        auto w = makeWindow();
        // A folder in place of the file: no value can be written.
        QVERIFY(QFile::remove(iniPath()));
        // The window already exists at this point, so only the write meets the folder, not the
        // window's start.
        QVERIFY(QDir().mkpath(iniPath()));
        QAction *off = item(*w, "ie5TurnGraphicsOff"), *on = item(*w, "ie5TurnGraphicsOn");
        off->trigger();
        // Removed before the checks, so that a failing one does not leave the folder behind.
        QVERIFY(QDir(iniPath()).removeRecursively());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(
            m_messages.first().contains(QStringLiteral("\"Turn Graphics Off\" could not be saved")),
            qPrintable(m_messages.first()));
        // The message names the file, so the user can see where the write went wrong.
        QVERIFY2(m_messages.first().contains(iniPath()), qPrintable(m_messages.first()));
        QVERIFY2(off->isEnabled() && on->isEnabled(),
                 "a switch that did not take changes no state");
    }

    void offlineRefusesPlainSearchAndPatternSearchUsesCache()
    {
        auto w = makeWindow();
        setTexts(*w, QLatin1String(kNick), QStringLiteral("01"), QStringLiteral("02"),
                 QStringLiteral("in[t]el"));
        // The first of three runs in pattern mode; the text in[t]el matches intel only as a
        // pattern. The later triggers of the same item switch back to plain text and then to
        // pattern again.
        item(*w, "useRegExps")->trigger();
        clickSearch(*w); // online: fills the cache
        const QString online = w->progressLog().text();
        QVERIFY2(online.endsWith(QStringLiteral(
                     "results: 2 links found (see log above);\r\n3 links scanned;\r\n")),
                 qPrintable(online));

        item(*w, "ie5SetOfflineMode")->trigger();
        // The switch has just said its message, and the online run has opened its report. Both are
        // cleared so that the checks below see the offline runs alone.
        m_messages.clear();
        m_opened.clear();
        m_server.clearRequestLog();

        item(*w, "useRegExps")->trigger(); // plain text
        clickSearch(*w);
        // A plain search is refused while offline even though the same pages are in the cache;
        // pattern mode alone may go on and use them.
        QCOMPARE(m_messages, QStringList({SearchRun::offlineMessage()}));
        QVERIFY2(w->progressLog().text().endsWith(
                     QStringLiteral("\r\nDetected IE is offline; search stopped.\r\n")),
                 qPrintable(w->progressLog().text()));
        QVERIFY(m_opened.isEmpty());
        QVERIFY(child<QPushButton>(*w, "SearchButton")->isEnabled());
        QVERIFY(!child<QPushButton>(*w, "CancelSearchButton")->isEnabled());

        item(*w, "useRegExps")->trigger(); // pattern again
        m_messages.clear();
        clickSearch(*w);
        const QString offline = w->progressLog().text();
        QVERIFY2(offline.contains(QStringLiteral("    found match 'in[t]el' (occurrence 2)")),
                 qPrintable(offline));
        // The same totals as in the online run, 2 found and 3 scanned, while the empty request log
        // below shows that every page came from the cache.
        QVERIFY2(offline.endsWith(QStringLiteral(
                     "results: 2 links found (see log above);\r\n3 links scanned;\r\n")),
                 qPrintable(offline));
        QVERIFY2(m_server.requestLog().isEmpty(), qPrintable(m_server.requestLog().join(u' ')));
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(m_opened.size(), 1);
    }

    // ---------------------------------------------------------------- Enter

    void enterStartsASearch_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<int>("key");
        // Each of the five text boxes gets a row with Return. The keypad key has a code of its own
        // and is tried in one box and on the button.
        for (const char *box :
             {"EditNick", "EditYear", "FromMonthEdit", "ToMonthEdit", "SearchStringEdit"})
            QTest::addRow("Return in %s", box) << box << int(Qt::Key_Return);
        QTest::newRow("keypad Enter in SearchStringEdit")
            << "SearchStringEdit" << int(Qt::Key_Enter);
        QTest::newRow("Return on the focused Search! button")
            << "SearchButton" << int(Qt::Key_Return);
        QTest::newRow("keypad Enter on the focused Search! button")
            << "SearchButton" << int(Qt::Key_Enter);
    }

    void enterStartsASearch()
    {
        QFETCH(QString, widget);
        QFETCH(int, key);
        auto w = makeWindow();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        setTexts(*w, QLatin1String(kNick), QStringLiteral("02"), QStringLiteral("02"),
                 QStringLiteral("intel"));
        auto *target = w->findChild<QWidget *>(widget);
        QVERIFY(target);
        // The key is sent to this widget directly, but the focus is set as well so that the window
        // is in the state a user would have.
        target->setFocus();
        // Enter again while the search runs starts nothing: no second run,
        // no second request for the month.
        bool pressedDuringRun = false;
        whenLogContains(*w, QStringLiteral("Loading page"), [&] {
            pressedDuringRun = w->isRunning();
            // Pressed on the same widget from inside the run. For the button rows this meets a
            // disabled button, for the text boxes one that still takes keys, so the window itself
            // must refuse the second start there.
            QTest::keyClick(target, Qt::Key(key));
        });
        // Like a click on Search!, this key press returns only after the run has ended.
        QTest::keyClick(target, Qt::Key(key));
        QVERIFY(pressedDuringRun);
        const QString log = w->progressLog().text();
        QCOMPARE(log.count(QStringLiteral("nick: ")), 1);
        QVERIFY2(log.endsWith(QStringLiteral(
                     "results: 1 links found (see log above);\r\n1 links scanned;\r\n")),
                 qPrintable(log));
        QCOMPARE(m_server.requestCount(QStringLiteral("/~wq_test/2005/02/")), 1);
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(!w->isRunning());
    }

    // ------------------------------------------------ the desktop's opener

    void openerFailureIsSaid_data()
    {
        QTest::addColumn<QString>("opens"); // "report" or "help"
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("message"); // @FILE@: what was opened; empty: none
        // The two failing exit codes lead to different texts: 3 means no program was found, 4 that
        // the chosen one failed. Status 0 brings no message.
        QTest::newRow("report, no program for it")
            << "report" << QByteArray("exit 3")
            << "The report \"@FILE@\" could not be opened: "
               "xdg-open found no program to open it (status 3)";
        QTest::newRow("help page, no program for it")
            << "help" << QByteArray("exit 3")
            << "The help page could not be opened: could not open @FILE@: xdg-open found no "
               "program to open it (status 3)";
        QTest::newRow("report, its program failed")
            << "report" << QByteArray("exit 4")
            << "The report \"@FILE@\" could not be opened: the program xdg-open chose for it "
               "failed (status 4)";
        QTest::newRow("help page, opened") << "help" << QByteArray("exit 0") << QString();
        // Still running after its first moment: it has handed the file on.
        QTest::newRow("report, opener still at work")
            << "report" << QByteArray("sleep 3; exit 3") << QString();
    }

    void openerFailureIsSaid()
    {
        QFETCH(QString, opens);
        QFETCH(QByteArray, script);
        QFETCH(QString, message);
        // The real opener, started as the desktop's, found first on PATH.
        const QString bin = m_home.path() + QStringLiteral("/opener-bin");
        QVERIFY(QDir().mkpath(bin));
        QFile opener(bin + QStringLiteral("/xdg-open"));
        // Each row writes its own script over that of the row before.
        QVERIFY(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
        opener.write("#!/bin/sh\n" + script + "\n");
        // Closed before it is used: this flushes the script, and Linux refuses to run a file that
        // is still open for writing.
        opener.close();
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        // Put in front of the old value and not in place of it, so that the script still finds
        // sleep and this xdg-open is met before an installed one.
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);
        // Without a hook the addresses go to the real opening code, which is the part under test
        // here.
        setDesktopOpenHook({});
        // A failing check leaves the function early, so the guard puts back PATH and the recording
        // hook on every way out. Otherwise later tests would start this script.
        const auto restore = qScopeGuard([this, path] {
            qputenv("PATH", path);
            installOpenHook();
        });

        auto w = makeWindow();
        QString file;
        if (opens == u"report") {
            setTexts(*w, QLatin1String(kNick), QStringLiteral("02"), QStringLiteral("02"),
                     QStringLiteral("intel"));
            clickSearch(*w);
            file = reportPath(QStringLiteral("02"), QStringLiteral("02"));
            // The report is complete on disk whether or not it could be opened, so a failure of
            // the opener costs the user nothing but the display.
            QVERIFY(fixture::readReport(file).endsWith(QStringLiteral("</html>\r\n")));
        } else {
            item(*w, "gotoTheHelpPage")->trigger();
            file = m_base + QStringLiteral("help/ru");
        }
        // The placeholder stands for the report's path in one case and for the help address in the
        // other, neither of which is known when the rows are built.
        QCOMPARE(m_messages,
                 message.isEmpty() ? QStringList()
                                   : QStringList{QString(message).replace("@FILE@", file)});
    }

    // ---------------------------------------------------------------- help

    void helpPageOpensOneMoreEachClick()
    {
        auto w = makeWindow();
        const QUrl help(m_base + QStringLiteral("help/ru"));
        item(*w, "gotoTheHelpPage")->trigger();
        QTRY_COMPARE(m_opened, QList<QUrl>({help}));
        // A second click has to hand the address on again: the list grows to two entries, so the
        // address is not held back as already open.
        item(*w, "gotoTheHelpPage")->trigger();
        QTRY_COMPARE(m_opened, QList<QUrl>({help, help}));
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
        // The page goes to the desktop's browser; the embedded one fetches nothing.
        QCOMPARE(m_server.requestCount(QStringLiteral("/help/ru")), 0);
    }

    void helpPageOnlyOnTheWeb()
    {
        // A help address that is not a web address is never handed on.
        writeSetting(QStringLiteral("tobrin/HelpPageAddress"),
                     QStringLiteral("file:///etc/passwd"));
        auto w = makeWindow();
        item(*w, "gotoTheHelpPage")->trigger();
        QVERIFY(m_opened.isEmpty());
        // Refused with a message and not silently, and the hook's empty list shows that the
        // address never got as far as the desktop.
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(
            m_messages.first().startsWith(QStringLiteral("The help page could not be opened: ")),
            qPrintable(m_messages.first()));
    }
};

// Creates the application object and runs the test class. The include after it brings in the
// generated code for Q_OBJECT, needed here because the class is declared in this source file and
// not in a header.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
