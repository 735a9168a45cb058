#include "ui/form1.h"

#include "platform/browserswitches.h"
#include "platform/settingsstore.h"
#include "search/searcharguments.h"
#include "search/searchrun.h"
#include "tobrin/version.h"
#include "ui/appicon.h"
#include "ui/dashline.h"
#include "ui/logbox.h"
#include "ui/signindialog.h"
#include "web/browser.h"
#include "web/cookiejar.h"
#include "web/embeddedbrowser.h"
#include "web/servicesession.h"

#include <QAction>
#include <QCloseEvent>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

namespace tobrin {

namespace {

// Places and sizes are kept in twips, as the window's layout was drawn;
// 15 twips are one pixel at 96 dots per inch.
constexpr int kTwipsPerPixel = 15;
// What the year box grew by, so that a range of years shows whole.
constexpr int kYearWider = 480;

void place(QWidget *w, int left, int top, int width, int height)
{
    w->setGeometry(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel,
                   height / kTwipsPerPixel);
}

template <typename W, typename... Args>
W *make(QWidget *parent, const char *name, Args &&...args)
{
    auto *w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

QLineEdit *makeBox(QWidget *parent, const char *name, const char *text)
{
    auto *box = make<QLineEdit>(parent, name, QLatin1String(text));
    // The caret starts at the beginning, as in a freshly created box.
    box->setCursorPosition(0);
    return box;
}

} // namespace

Form1::Form1(QWidget *parent)
    : QMainWindow(parent), m_presenter(&Form1::showModalMessage),
      m_signInPrompt(&Form1::showSignInDialog)
{
    setWindowTitle(QString::fromLatin1(kWindowCaption));
    setWindowIcon(appIcon());
    m_log.setHost(this);
    createControls();
    createMenus();
    Form_Load();

    // The client area is fixed in size at the start; the frame stays
    // resizable, and since the controls sit at fixed places nothing moves.
    const int menuHeight = menuBar()->hasHeightForWidth() ? menuBar()->heightForWidth(kClientWidth)
                                                          : menuBar()->sizeHint().height();
    // Who is signed in is told below the client area, never in the log; the
    // bar is there only while someone is signed in, so a user who never
    // signs in keeps the window's outline as it always was.
    statusBar()->setSizeGripEnabled(false);
    statusBar()->hide();
    resize(kClientWidth, kClientHeight + menuHeight);
    showSession();
}

Form1::~Form1() = default;

void Form1::createControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    // Created in this order, so that the stacking and the default focus chain
    // follow the window's own list; the tab order is set below.
    CancelSearchButton
        = make<QPushButton>(client, "CancelSearchButton", QStringLiteral("Cancel Search"));
    place(CancelSearchButton, 2640, 5640, 1455, 375);
    CancelSearchButton->setEnabled(false);
    CancelSearchButton->setAutoDefault(false);

    Output2 = make<LogBox>(client, "Output2");
    place(Output2, 120, 840, 6975, 4575);
    Output2->showWhole(m_log.text());
    // The log starts with its caret at the top, as a freshly created box.
    Output2->moveCursor(QTextCursor::Start);

    SearchButton = make<QPushButton>(client, "SearchButton", QStringLiteral("Search!"));
    place(SearchButton, 6120, 240, 855, 375);
    // The window's default button: Enter on it, or in any of the five boxes
    // (below), is a click.
    SearchButton->setAutoDefault(false);
    SearchButton->setDefault(true);

    // The year box is wide enough for a range ("2004-2005"): the boxes to
    // its right moved over by what it grew, and the search string's box
    // gave that up.
    SearchStringEdit = makeBox(client, "SearchStringEdit", "Intel");
    place(SearchStringEdit, 3360 + kYearWider, 360, 2535 - kYearWider, 285);
    ToMonthEdit = makeBox(client, "ToMonthEdit", "12");
    place(ToMonthEdit, 2760 + kYearWider, 360, 375, 285);
    FromMonthEdit = makeBox(client, "FromMonthEdit", "01");
    place(FromMonthEdit, 2040 + kYearWider, 360, 375, 285);
    EditYear = makeBox(client, "EditYear", "2005");
    place(EditYear, 1320, 360, 615 + kYearWider, 285);
    EditNick = makeBox(client, "EditNick", "vantor_quill");
    place(EditNick, 120, 360, 1095, 285);

    SearchStringLabel = make<QLabel>(client, "SearchStringLabel", QStringLiteral("Search string:"));
    place(SearchStringLabel, 3360 + kYearWider, 120, 2535 - kYearWider, 255);
    MonthsLabel = make<QLabel>(client, "MonthsLabel", QStringLiteral("Months:"));
    place(MonthsLabel, 2040 + kYearWider, 120, 1095, 255);

    // A line from (2520, 480) to (2640, 480): eight pixels long and, being a
    // line, one pixel thick.
    Line2 = make<DashLine>(client, "Line2");
    Line2->setGeometry((2520 + kYearWider) / kTwipsPerPixel, 480 / kTwipsPerPixel,
                       120 / kTwipsPerPixel, 1);

    YearLabel = make<QLabel>(client, "YearLabel", QStringLiteral("Year:"));
    place(YearLabel, 1320, 120, 615, 255);
    NickLabel = make<QLabel>(client, "NickLabel", QStringLiteral("Username:"));
    place(NickLabel, 120, 120, 1095, 255);

    for (QLabel *label : {SearchStringLabel, MonthsLabel, YearLabel, NickLabel}) {
        // No caption carries an access key, so no "&" may turn into one.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
    }

    // The labels take no focus; the tab order runs through the focusable
    // controls in the order of their tab indexes.
    const QList<QWidget *> tabOrder{EditNick,    EditYear,          FromMonthEdit,
                                    ToMonthEdit, SearchStringEdit,  SearchButton,
                                    Output2,     CancelSearchButton};
    for (qsizetype i = 0; i + 1 < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i], tabOrder[i + 1]);
    EditNick->setFocus();

    connect(SearchButton, &QPushButton::clicked, this, &Form1::SearchButton_Click);
    // A main window has no dialog to hand Enter to its default button; each
    // box does it. click() on the button disabled for a run does nothing.
    for (QLineEdit *box : {EditNick, EditYear, FromMonthEdit, ToMonthEdit, SearchStringEdit})
        connect(box, &QLineEdit::returnPressed, SearchButton, &QPushButton::click);
    connect(CancelSearchButton, &QPushButton::clicked, this, &Form1::CancelSearchButton_Click);
    // Esc while a search runs is Cancel Search; at any other time it does
    // nothing, as before.
    auto *cancelKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    cancelKey->setObjectName(QStringLiteral("cancelSearchKey"));
    connect(cancelKey, &QShortcut::activated, this, [this] {
        if (m_running)
            CancelSearchButton_Click();
    });
}

void Form1::createMenus()
{
    QMenuBar *bar = menuBar();

    ie5 = bar->addMenu(QStringLiteral("Internet Explorer Settings"));
    ie5->setObjectName(QStringLiteral("ie5"));
    const QList<BrowserSwitch> &switches = browserSwitches();
    for (int i = 0; i < switches.size(); ++i) {
        QAction *item = ie5->addAction(switches[i].caption);
        item->setObjectName(switches[i].item);
        connect(item, &QAction::triggered, this, [this, i] { browserSwitch_Click(i); });
        m_switchItems.append(item);
    }

    other = bar->addMenu(QStringLiteral("Advanced/Other"));
    other->setObjectName(QStringLiteral("other"));
    useRegExps = other->addAction(QStringLiteral("SearchString is a Regular Expression"));
    useRegExps->setObjectName(QStringLiteral("useRegExps"));
    // A click flips the check mark (the action's own toggling); the mark is
    // read at the next Search click and nowhere else.
    useRegExps->setCheckable(true);
    useRegExps->setChecked(false);
    // The same kind of switch, for this process only: a run visits the posts
    // of the searched journal and no other page (see links::PostLinks).
    searchPostPagesOnly = other->addAction(QStringLiteral("Search Post Pages Only"));
    searchPostPagesOnly->setObjectName(QStringLiteral("searchPostPagesOnly"));
    searchPostPagesOnly->setCheckable(true);
    searchPostPagesOnly->setChecked(false);
    // For this process too: a page behind an adult-content notice is
    // searched only when the user asks for the notices to be confirmed.
    confirmAdultNotices = other->addAction(QStringLiteral("Confirm Adult Content Notices"));
    confirmAdultNotices->setObjectName(QStringLiteral("confirmAdultNotices"));
    confirmAdultNotices->setCheckable(true);
    confirmAdultNotices->setChecked(false);
    // And one more: post pages the cache keeps are read from it, with no
    // request; month pages still come from the service.
    reuseLoadedPosts = other->addAction(QStringLiteral("Reuse Loaded Posts"));
    reuseLoadedPosts->setObjectName(QStringLiteral("reuseLoadedPosts"));
    reuseLoadedPosts->setCheckable(true);
    reuseLoadedPosts->setChecked(false);
    // Last in the menu: the user's session at the journal service.
    signIn = other->addAction(QStringLiteral("Sign in..."));
    signIn->setObjectName(QStringLiteral("signIn"));
    connect(signIn, &QAction::triggered, this, &Form1::signIn_Click);

    help = bar->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("help"));
    gotoTheHelpPage = help->addAction(QStringLiteral("Help! (Online help page... in Russian :-))"));
    gotoTheHelpPage->setObjectName(QStringLiteral("gotoTheHelpPage"));
    connect(gotoTheHelpPage, &QAction::triggered, this, &Form1::gotoTheHelpPage_Click);
}

void Form1::Form_Load()
{
    bCancelSearch = false;
    ie5->menuAction()->setVisible(showsBrowserMenu(getIEVersion()));
}

std::optional<QString> Form1::getIEVersion()
{
    const SettingsStore store;
    const QVariant v = store.RegRead(SettingsStore::kVersionValue);
    if (v.isValid()) {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        return v.toString();
    }
    // Nothing read: either the store holds no version, which reads as the
    // version the embedded browser stands in for, or it cannot be read.
    if (!store.readable())
        return std::nullopt;
    return store.browserVersion();
}

bool Form1::showsBrowserMenu(const std::optional<QString> &version)
{
    if (!version || version->size() < 2)
        return false;
    const QString major = version->left(2).toLower();
    return major == QLatin1String("5.") || major == QLatin1String("6.");
}

void Form1::setMessagePresenter(MessagePresenter presenter)
{
    m_presenter = presenter ? std::move(presenter) : MessagePresenter(&Form1::showModalMessage);
}

void Form1::showModalMessage(QWidget *parent, const QString &text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kAppName), shown, QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void Form1::SearchButton_Click()
{
    // The button is disabled for the whole run; a click that reaches here
    // anyway (queued before it was disabled) starts nothing.
    if (m_running)
        return;

    // The run works on copies: edits made while it runs count for the next.
    SearchRequest request;
    request.nick = EditNick->text();
    request.year = EditYear->text();
    request.fromMonth = FromMonthEdit->text();
    request.toMonth = ToMonthEdit->text();
    request.searchString = SearchStringEdit->text();
    request.mode = useRegExps->isChecked() ? SearchMode::Pattern : SearchMode::Plain;
    request.postsOnly = searchPostPagesOnly->isChecked();
    request.confirmAdult = confirmAdultNotices->isChecked();
    request.reuseLoaded = reuseLoadedPosts->isChecked();
    // A user name, year or month no journal can have is refused before
    // anything loads, naming the box.
    if (QString why; !checkWindowBoxes(request, QDate::currentDate().year(), &why)) {
        showMessage(why);
        return;
    }

    m_running = true;
    SearchButton->setEnabled(false);
    bCancelSearch = false;
    m_closeDemanded = false;
    CancelSearchButton->setEnabled(true);

    showSession();
    SearchRun run(*this, m_log, RunSettings::fromStore(SettingsStore()));
    run.addListener(this);
    run.search(request);
    endWaitOnStatusBar();

    CancelSearchButton->setEnabled(false);
    SearchButton->setEnabled(true);
    m_running = false;
    if (m_closeDemanded)
        close();
}

void Form1::CancelSearchButton_Click()
{
    bCancelSearch = true;
}

void Form1::browserSwitch_Click(int index)
{
    const BrowserSwitch &sw = browserSwitches().at(index);
    SettingsStore store;
    if (QString failed; !applyBrowserSwitch(store, sw, &failed)) {
        // The setting did not take, so the pair keeps its states.
        showMessage(QStringLiteral("The browser setting \"") + sw.caption
                    + QStringLiteral("\" could not be saved: ") + failed);
        return;
    }
    showMessage(sw.message);
    for (QAction *item : std::as_const(m_switchItems))
        if (item->objectName() == sw.partner)
            item->setEnabled(true);
    m_switchItems.at(index)->setEnabled(false);
}

void Form1::gotoTheHelpPage_Click()
{
    const SettingsStore store;
    std::unique_ptr<Browser> browser = createEmbeddedBrowser(store);
    browser->setSilent(false);
    browser->setVisible(true);
    browser->Navigate(store.helpPageAddress());
    // The page now belongs to the desktop's web browser; ours is done with it.
    if (!browser->Busy() && !browser->Document().loaded())
        showMessage(QStringLiteral("The help page could not be opened: ")
                    + browser->Document().failure);
}

void Form1::setSignInPrompt(SignInPrompt prompt)
{
    m_signInPrompt = prompt ? std::move(prompt) : SignInPrompt(&Form1::showSignInDialog);
}

bool Form1::showSignInDialog(QWidget *parent, const QString &host, QString *user,
                             QByteArray *password, bool *remember)
{
    SignInDialog dialog(host, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *user = dialog.user();
    *password = dialog.takePassword();
    *remember = dialog.remember();
    return true;
}

void Form1::showSession()
{
    const QUrl service(SettingsStore().journalServiceAddress());
    CookieJar &jar = CookieJar::shared();
    for (const QString &w : jar.takeWarnings())
        qWarning("tobrin: %s", qPrintable(w));
    const std::optional<SessionInfo> session = signedInSession(jar, service);
    m_signedInUser.clear();
    if (session)
        m_signedInUser = !session->user.isEmpty() ? session->user
            : !session->userId.isEmpty() ? QStringLiteral("user number %1").arg(session->userId)
                                         : QStringLiteral("(unnamed)");
    signIn->setText(session ? QStringLiteral("Sign out ") + m_signedInUser
                            : QStringLiteral("Sign in..."));
    if (session)
        statusBar()->showMessage(describeSession(*session).replace(0, 1, QLatin1Char('S')));
    else
        statusBar()->clearMessage();
    // The client area keeps its size: the frame grows or shrinks by the bar.
    if (statusBar()->isHidden() == session.has_value()) {
        const int bar = statusBar()->sizeHint().height();
        statusBar()->setVisible(session.has_value());
        resize(width(), height() + (session ? bar : -bar));
    }
}

void Form1::signIn_Click()
{
    if (m_running)
        return;
    const SettingsStore store;
    const QUrl service(store.journalServiceAddress());
    const QByteArray userAgent = store.userAgent().toUtf8();
    CookieJar &jar = CookieJar::shared();
    QString error;
    // The network calls below let events run; no search may start meanwhile.
    SearchButton->setEnabled(false);
    if (!m_signedInUser.isEmpty()) {
        std::optional<SessionInfo> ended;
        if (!signOut(service, jar, userAgent, &ended, &error))
            showMessage(error);
    } else {
        QString user;
        QByteArray password;
        bool remember = false;
        if (m_signInPrompt(this, service.host(), &user, &password, &remember)) {
            const bool made
                = tobrin::signIn(service, user, password, jar, userAgent, &error, kSessionTimeoutMs,
                                 remember ? SessionLength::Long : SessionLength::Short)
                      .has_value();
            password.fill('\0');
            if (!made)
                showMessage(error);
            else if (QString why; !jar.saved(&why))
                showMessage(QStringLiteral("The session cannot be kept: %1").arg(why));
        }
    }
    SearchButton->setEnabled(true);
    showSession();
}

void Form1::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        m_closeDemanded = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void Form1::logReplaced(const QString &wholeLog)
{
    Output2->showWhole(wholeLog);
}

void Form1::logAppended(const QString &piece)
{
    Output2->showAppended(piece);
}

void Form1::sessionEnded(const SessionEnded &e)
{
    m_signedInUser.clear();
    signIn->setText(QStringLiteral("Sign in..."));
    // The bar was shown for the session; it says the session's end now.
    statusBar()->showMessage(QStringLiteral("Session of %1 ended").arg(e.user));
}

void Form1::serviceAsksToWait(const ServiceAsksToWait &e)
{
    // Only on a bar that is showing: a hidden one would change the window's
    // outline.
    if (statusBar()->isHidden())
        return;
    if (m_waitMessage.isEmpty() || statusBar()->currentMessage() != m_waitMessage)
        m_barBeforeWait = statusBar()->currentMessage();
    m_waitMessage
        = QStringLiteral("The service asks to wait %1 s before %2").arg(e.seconds).arg(e.address);
    statusBar()->showMessage(m_waitMessage);
    QTimer::singleShot(int(qMin<qint64>(e.seconds, 3600) * 1000), this,
                       [this] { endWaitOnStatusBar(); });
}

void Form1::endWaitOnStatusBar()
{
    // What the bar said before, unless something else has been said since
    // (a session that ended).
    if (!m_waitMessage.isEmpty() && statusBar()->currentMessage() == m_waitMessage)
        statusBar()->showMessage(m_barBeforeWait);
    m_waitMessage.clear();
}

void Form1::showMessage(const QString &text)
{
    m_presenter(this, text);
}

} // namespace tobrin
