#pragma once

#include "search/progresslog.h"
#include "search/runevents.h"
#include "search/systemrunhost.h"

#include <QByteArray>
#include <QMainWindow>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace tobrin {

class Browser;
class DashLine;
class LogBox;

// The main window: the five search settings, the Search and Cancel Search
// buttons, the progress log box, the browser settings menu, the mode switch
// and the help item. A search runs inside the Search click and returns only
// when it is over; during it the window takes its events inside the run's
// waits (this class is the run's host).
class Form1 : public QMainWindow, public SystemRunHost, public RunEvents {
    Q_OBJECT
public:
    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;

    // The client area below the menu bar, in pixels.
    static constexpr int kClientWidth = 482;
    static constexpr int kClientHeight = 408;

    // How a message box is shown. The default is a modal box with an OK
    // button only and the program's name as its title; tests put their own
    // in to answer the boxes.
    using MessagePresenter = std::function<void(QWidget *parent, const QString &text)>;
    void setMessagePresenter(MessagePresenter presenter);
    static void showModalMessage(QWidget *parent, const QString &text);
    // How the sign-in dialog is shown: true with the user name, the password
    // and whether to keep the service's long session when the user chose
    // Sign in. Tests put their own in, as for messages.
    using SignInPrompt = std::function<bool(QWidget *parent, const QString &host, QString *user,
                                            QByteArray *password, bool *remember)>;
    void setSignInPrompt(SignInPrompt prompt);
    static bool showSignInDialog(QWidget *parent, const QString &host, QString *user,
                                 QByteArray *password, bool *remember);

    // Whether the browser settings menu is shown for a version text; no text
    // (an unreadable value) hides it.
    static bool showsBrowserMenu(const std::optional<QString> &version);
    // The version value as the store holds it; none when it is not a text or
    // the store cannot be read. The store's default when it holds no value.
    static std::optional<QString> getIEVersion();

    bool cancelSearchFlag() const { return bCancelSearch; }
    bool isRunning() const { return m_running; }
    const ProgressLog &progressLog() const { return m_log; }

    // RunHost
    void logReplaced(const QString &wholeLog) override;
    void logAppended(const QString &piece) override;
    bool cancelRequested() const override { return bCancelSearch; }
    bool stopDemanded() const override { return m_closeDemanded; }
    void showMessage(const QString &text) override;

    // RunEvents: the session the service ended during a run, in the status
    // bar ("Session of USER ended") until the next run or sign-in.
    void sessionEnded(const SessionEnded &e) override;
    // RunEvents: a wait the service asked for, on the status bar while it
    // shows (the log has only its busy dots), until the wait or the run ends.
    void serviceAsksToWait(const ServiceAsksToWait &e) override;

protected:
    // A close during a run is held until the run has stopped at its next
    // wait; the window closes as soon as the run returns.
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    void SearchButton_Click();
    void CancelSearchButton_Click();
    void browserSwitch_Click(int index);
    void gotoTheHelpPage_Click();
    void signIn_Click();

private:
    void createControls();
    void createMenus();
    void Form_Load();
    // The sign-in item and the status bar say who is signed in at the
    // service now (the jar is shared with the terminal tool, so it may have
    // changed since).
    void showSession();
    // Puts back what the status bar said before a wait was shown on it.
    void endWaitOnStatusBar();

    // Set by the window's handlers and read by the run, both on the main
    // thread (a page's test on its worker has a stop flag of its own).
    std::atomic<bool> bCancelSearch = false;
    bool m_running = false;
    std::atomic<bool> m_closeDemanded = false;
    ProgressLog m_log;
    MessagePresenter m_presenter;
    SignInPrompt m_signInPrompt;
    QString m_waitMessage;   // the wait the status bar shows now; empty: none
    QString m_barBeforeWait; // what it said before
    QString m_signedInUser;  // who the sign-in item would sign out; empty: no one

    QPushButton *CancelSearchButton = nullptr;
    LogBox *Output2 = nullptr;
    QPushButton *SearchButton = nullptr;
    QLineEdit *SearchStringEdit = nullptr;
    QLineEdit *ToMonthEdit = nullptr;
    QLineEdit *FromMonthEdit = nullptr;
    QLineEdit *EditYear = nullptr;
    QLineEdit *EditNick = nullptr;
    QLabel *SearchStringLabel = nullptr;
    QLabel *MonthsLabel = nullptr;
    DashLine *Line2 = nullptr;
    QLabel *YearLabel = nullptr;
    QLabel *NickLabel = nullptr;

    QMenu *ie5 = nullptr;
    QMenu *other = nullptr;
    QMenu *help = nullptr;
    QAction *useRegExps = nullptr;
    QAction *searchPostPagesOnly = nullptr;
    QAction *confirmAdultNotices = nullptr;
    QAction *reuseLoadedPosts = nullptr;
    QAction *gotoTheHelpPage = nullptr;
    QAction *signIn = nullptr;
    QList<QAction *> m_switchItems; // in the order of browserSwitches()
};

} // namespace tobrin
