#include "terminalsession.h"

#include "web/cookieimport.h"
#include "web/cookiejar.h"
#include "web/servicesession.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace tobrin::terminal {

namespace {

constexpr qsizetype kMaxPasswordBytes = 1024;

// The terminal's settings while echo is off, for the signal handler that
// puts them back when the program is interrupted at the prompt.
int g_ttyFd = -1;
struct termios g_savedTty { };

void restoreTtyAndDie(int signo)
{
    if (g_ttyFd >= 0)
        ::tcsetattr(g_ttyFd, TCSAFLUSH, &g_savedTty);
    ::signal(signo, SIG_DFL);
    ::raise(signo);
}

// One line from fd, without its line end; at most kMaxPasswordBytes.
bool readLine(int fd, QByteArray *line)
{
    line->clear();
    char c = 0;
    while (true) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return !line->isEmpty();
        if (c == '\n')
            break;
        if (line->size() >= kMaxPasswordBytes)
            continue; // the rest of an overlong line is dropped
        line->append(c);
    }
    if (line->endsWith('\r'))
        line->chop(1);
    return true;
}

// The password from the terminal with echo off, or from standard input.
// Empty with the reason in *error when none could be read.
QByteArray readPassword(bool fromStdin, const QString &prompt, QString *error)
{
    QByteArray password;
    if (fromStdin) {
        if (!readLine(STDIN_FILENO, &password))
            *error = QStringLiteral("--password-stdin: no password on standard input");
        return password;
    }
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("no terminal to ask for the password; give it on standard input "
                                "with --password-stdin");
        return {};
    }
    struct termios quiet { };
    if (::tcgetattr(fd, &g_savedTty) != 0) {
        ::close(fd);
        *error = QStringLiteral("cannot turn the terminal's echo off; give the password on "
                                "standard input with --password-stdin");
        return {};
    }
    quiet = g_savedTty;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    g_ttyFd = fd;
    struct sigaction onSignal {
    }, oldInt{}, oldTerm{}, oldHup{};
    onSignal.sa_handler = restoreTtyAndDie;
    ::sigemptyset(&onSignal.sa_mask);
    ::sigaction(SIGINT, &onSignal, &oldInt);
    ::sigaction(SIGTERM, &onSignal, &oldTerm);
    ::sigaction(SIGHUP, &onSignal, &oldHup);
    const QByteArray p = prompt.toUtf8();
    [[maybe_unused]] const ssize_t w = ::write(fd, p.constData(), size_t(p.size()));
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    const bool got = readLine(fd, &password);
    ::tcsetattr(fd, TCSAFLUSH, &g_savedTty);
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    ::sigaction(SIGHUP, &oldHup, nullptr);
    g_ttyFd = -1;
    ::close(fd);
    if (!got)
        *error = QStringLiteral("no password given");
    return password;
}

void tellWarnings(const QStringList &warnings, const std::function<void(const QString &)> &tell)
{
    for (const QString &w : warnings)
        tell(w);
}

bool importInto(const std::optional<CookieImport> &import, const QString &error,
                const QString &from, const std::function<void(const QString &)> &tell)
{
    if (!import) {
        tell(QStringLiteral("cannot read cookies: %1").arg(error));
        return false;
    }
    tellWarnings(import->warnings, tell);
    CookieJar &jar = CookieJar::shared();
    jar.merge(import->cookies);
    tell(QStringLiteral("merged %1 from %2 into %3")
             .arg(describeImport(import->cookies), from, jar.filePath()));
    const QStringList writeProblems = jar.takeWarnings();
    tellWarnings(writeProblems, tell);
    return writeProblems.isEmpty();
}

} // namespace

bool parseCookiesFrom(const QString &value, SessionRequest *request, QString *error)
{
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    const QString browser = (colon < 0 ? value : value.left(colon)).toLower();
    if (browser != QLatin1String("firefox")) {
        *error = QStringLiteral("--cookies-from: \"%1\" is not a browser this program reads "
                                "(firefox or firefox:PROFILE); export a cookies.txt and give "
                                "it with --cookies")
                     .arg(value);
        return false;
    }
    request->fromFirefox = true;
    request->firefoxProfile = colon < 0 ? QString() : value.mid(colon + 1);
    return true;
}

bool runSessionRequest(const SessionRequest &request, const QUrl &service,
                       const QByteArray &userAgent,
                       const std::function<void(const QString &)> &tell)
{
    CookieJar &jar = CookieJar::shared();
    tellWarnings(jar.takeWarnings(), tell);
    bool ok = true;
    QString error;
    if (!request.cookiesFile.isEmpty()) {
        const auto import = importCookiesTxt(request.cookiesFile, &error);
        ok = importInto(import, error, request.cookiesFile, tell) && ok;
    }
    if (request.fromFirefox) {
        const QString from = request.firefoxProfile.isEmpty()
            ? QStringLiteral("the default Firefox profile")
            : QStringLiteral("the Firefox profile %1").arg(request.firefoxProfile);
        const auto import = importFirefoxCookies(request.firefoxProfile, &error);
        ok = importInto(import, error, from, tell) && ok;
    }
    if (request.signOut) {
        std::optional<SessionInfo> ended;
        if (signOut(service, jar, userAgent, &ended, &error)) {
            tell(describeSignOut(ended, service));
        } else {
            tell(error);
            ok = false;
        }
    }
    if (!request.signInUser.isEmpty()) {
        if (!isValidUserName(request.signInUser)) {
            tell(QStringLiteral("--sign-in: not a user name (letters, digits, _ and - only)"));
            return false;
        }
        QByteArray password = readPassword(
            request.passwordFromStdin,
            QStringLiteral("Password for %1 at %2: ").arg(request.signInUser, service.host()),
            &error);
        if (!error.isEmpty()) {
            tell(error);
            return false;
        }
        const std::optional<SessionInfo> session
            = signIn(service, request.signInUser, password, jar, userAgent, &error);
        password.fill('\0');
        tell(session ? describeSession(*session) : error);
        ok = session && ok;
    }
    tellWarnings(jar.takeWarnings(), tell);
    return ok;
}

void tellSessionAtStart(const QUrl &service, const std::function<void(const QString &)> &tell)
{
    CookieJar &jar = CookieJar::shared();
    tellWarnings(jar.takeWarnings(), tell);
    if (const auto session = signedInSession(jar, service))
        tell(describeSession(*session));
}

} // namespace tobrin::terminal
