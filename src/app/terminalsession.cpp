#include "terminalsession.h"

#include "web/cookieimport.h"
#include "web/cookiejar.h"
#include "web/servicesession.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace tobrin::terminal {

namespace {

// Counts bytes as read, not characters: 600 letters of two UTF-8 bytes each make 1200 and are
// refused.
constexpr qsizetype kMaxPasswordBytes = 1024;

// The terminal's settings while echo is off, and the signal that came at the
// prompt: the read gives up, the terminal is put back, and only then does
// the signal take its course.
volatile sig_atomic_t g_signal = 0;

// Does nothing but store the number, since little else is allowed in a signal handler. When two
// signals come, the later one overwrites the earlier.
void noteSignal(int signo)
{
    g_signal = signo;
}

// Every signal whose default ends or stops the program while it waits at
// the prompt; a stop goes back to the prompt when the program is continued.
constexpr int kPromptSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};

// Decides what readPassword does after passing a signal on: for these it prompts again, for the
// others it gives up.
bool isStopSignal(int signo)
{
    return signo == SIGTSTP || signo == SIGTTIN || signo == SIGTTOU;
}

// End means that not one byte came; a bare newline is a Line with empty text.
enum class LineRead { Line, End, TooLong, Interrupted };

// One line from fd, without its line end, read in blocks (what follows the
// line is not needed by anyone). A line longer than kMaxPasswordBytes is
// refused as soon as it is seen to be, never read to its end.
LineRead readLine(int fd, QByteArray *line)
{
    line->clear();
    char block[4096];
    while (true) {
        // Checked before every read, so a signal noted while the prompt was being set up also ends
        // the wait.
        if (g_signal != 0)
            return LineRead::Interrupted;
        const ssize_t n = ::read(fd, block, sizeof block);
        // Goes back to the check above, which tells a noted signal from an interruption that only
        // needs the read repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // End of input and a read error are treated alike: bytes already gathered count as a line,
        // so "secret" without a newline is accepted.
        if (n <= 0) {
            if (line->isEmpty())
                return LineRead::End;
            break;
        }
        const char *end = static_cast<const char *>(std::memchr(block, '\n', size_t(n)));
        line->append(block, end ? end - block : n);
        // 1025 bytes pass here because the last may be a CR: with one, 1024 remain and the line is
        // taken; without one, the check at the end refuses it.
        if (line->size() > kMaxPasswordBytes + 1) // + 1: room for a CR
            return LineRead::TooLong;
        if (end)
            break;
    }
    if (line->endsWith('\r'))
        line->chop(1);
    return line->size() > kMaxPasswordBytes ? LineRead::TooLong : LineRead::Line;
}

// "Nothing was sent" holds because an error from readPassword makes runSessionRequest return
// before it calls signIn.
QString tooLong()
{
    return QStringLiteral("the password is longer than %1 bytes; nothing was sent")
        .arg(kMaxPasswordBytes);
}

// The password from the terminal with echo off, or from standard input.
// Empty with the reason in *error when none could be read.
QByteArray readPassword(bool fromStdin, const QString &prompt, QString *error)
{
    QByteArray password;
    if (fromStdin) {
        const LineRead got = readLine(STDIN_FILENO, &password);
        if (got == LineRead::End)
            *error = QStringLiteral("--password-stdin: no password on standard input");
        else if (got == LineRead::TooLong)
            *error = QStringLiteral("--password-stdin: ") + tooLong();
        if (got != LineRead::Line)
            password.fill('\0');
        return got == LineRead::Line ? password : QByteArray();
    }
    // /dev/tty reaches the controlling terminal even when standard input and output are
    // redirected.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("no terminal to ask for the password; give it on standard input "
                                "with --password-stdin");
        return {};
    }
    // Read once, before echo is touched; every round derives its quiet settings from this copy and
    // puts it back afterwards.
    struct termios saved { };
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        *error = QStringLiteral("cannot turn the terminal's echo off; give the password on "
                                "standard input with --password-stdin");
        return {};
    }
    LineRead got = LineRead::End;
    while (true) {
        // Cleared for each round, or the stop signal of the previous one would end the new read at
        // once.
        g_signal = 0;
        // No SA_RESTART: a signal ends the wait in read().
        struct sigaction onSignal { };
        onSignal.sa_handler = noteSignal;
        ::sigemptyset(&onSignal.sa_mask);
        // Keeps the earlier handling of each signal, ignored ones included, to be put back after
        // the read.
        struct sigaction old[std::size(kPromptSignals)] = {};
        for (size_t i = 0; i < std::size(kPromptSignals); ++i)
            ::sigaction(kPromptSignals[i], &onSignal, &old[i]);
        struct termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // Still shows the newline of the Enter key, so the next output starts on a line of its
        // own.
        quiet.c_lflag |= ECHONL;
        const QByteArray p = prompt.toUtf8();
        [[maybe_unused]] const ssize_t w = ::write(fd, p.constData(), size_t(p.size()));
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
        got = readLine(fd, &password);
        ::tcsetattr(fd, TCSAFLUSH, &saved);
        // Must follow the restoring of echo, as a signal may end the program from here on, and
        // must precede kill() below, which would otherwise only reach noteSignal again.
        for (size_t i = 0; i < std::size(kPromptSignals); ++i)
            ::sigaction(kPromptSignals[i], &old[i], nullptr);
        const int signo = g_signal;
        if (got != LineRead::Interrupted || signo == 0)
            break;
        if (!isStopSignal(signo)) {
            // Echo is back on; now the signal ends the program as it would
            // have.
            password.fill('\0');
            [[maybe_unused]] const ssize_t nl = ::write(fd, "\n", 1);
            ::close(fd);
            ::kill(::getpid(), signo);
            *error = QStringLiteral("no password given");
            // Reached when the signal did not end the program, for example because it was being
            // ignored.
            return {};
        }
        // Stopped with echo on; asked again once continued.
        ::kill(::getpid(), signo);
    }
    ::close(fd);
    if (got == LineRead::TooLong)
        *error = tooLong();
    else if (got != LineRead::Line)
        *error = QStringLiteral("no password given");
    if (got != LineRead::Line) {
        password.fill('\0');
        return {};
    }
    return password;
}

void tellWarnings(const QStringList &warnings, const std::function<void(const QString &)> &tell)
{
    for (const QString &w : warnings)
        tell(w);
}

// Returns true only if the cookies were read, merged and saved without a warning from the jar. The
// import is taken by value because keepServiceCookies works on it in place.
bool importInto(std::optional<CookieImport> import, const QString &error, const QString &from,
                const QUrl &service, const std::function<void(const QString &)> &tell)
{
    if (!import) {
        tell(QStringLiteral("cannot read cookies: %1").arg(error));
        return false;
    }
    tellWarnings(import->warnings, tell);
    // Has to come before the merge, so that the jar receives only what this call leaves in the
    // list.
    if (const int notTaken = keepServiceCookies(&*import, service))
        tell(describeKept(int(import->cookies.size()), notTaken, service));
    CookieJar &jar = CookieJar::shared();
    jar.merge(import->cookies);
    QString why;
    if (!jar.saved(&why)) {
        jar.takeWarnings(); // the line below says it
        tell(QStringLiteral("cannot keep the cookies from %1: %2").arg(from, why));
        return false;
    }
    tell(QStringLiteral("merged %1 from %2 into %3")
             .arg(describeImport(import->cookies), from, jar.filePath()));
    // A save that reports success can still leave warnings; they are told and make the import
    // count as failed.
    const QStringList writeProblems = jar.takeWarnings();
    tellWarnings(writeProblems, tell);
    return writeProblems.isEmpty();
}

} // namespace

// Only the first colon divides, and only the browser's name ignores case: "Firefox:Work:2" gives
// the profile "Work:2". "firefox:" means the same as "firefox". On failure the request is left
// unchanged.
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
    jar.setService(service);
    // Takes the warnings already waiting, so importInto does not count them against its own
    // import.
    tellWarnings(jar.takeWarnings(), tell);
    bool ok = true;
    QString error;
    if (!request.cookiesFile.isEmpty()) {
        const auto import = importCookiesTxt(request.cookiesFile, &error);
        // The call stands to the left of && so that it runs whatever ok holds; the other way
        // round, an earlier failure would skip the Firefox import below.
        ok = importInto(import, error, request.cookiesFile, service, tell) && ok;
    }
    if (request.fromFirefox) {
        const QString from = request.firefoxProfile.isEmpty()
            ? QStringLiteral("the default Firefox profile")
            : QStringLiteral("the Firefox profile %1").arg(request.firefoxProfile);
        const auto import = importFirefoxCookies(request.firefoxProfile, &error);
        ok = importInto(import, error, from, service, tell) && ok;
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
        // Checked before the prompt, so nobody types a password for a name that cannot be used.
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
        const std::optional<SessionInfo> session = signIn(
            service, request.signInUser, password, jar, userAgent, &error, kSessionTimeoutMs,
            request.remember ? SessionLength::Long : SessionLength::Short);
        // Overwritten as soon as signIn returns, before anything is told or saved.
        password.fill('\0');
        tell(session ? describeSession(*session) : error);
        ok = session && ok;
        // A sign-in that worked but cannot be saved still makes the request fail, since the
        // session would not outlast this run.
        if (QString why; session && !jar.saved(&why)) {
            jar.takeWarnings(); // the line below says it
            tell(QStringLiteral("the session cannot be kept: %1").arg(why));
            ok = false;
        }
    }
    tellWarnings(jar.takeWarnings(), tell);
    return ok;
}

void tellSessionAtStart(const QUrl &service, const std::function<void(const QString &)> &tell)
{
    CookieJar &jar = CookieJar::shared();
    // Set before signedInSession looks in the jar, as runSessionRequest does before its own steps.
    jar.setService(service);
    tellWarnings(jar.takeWarnings(), tell);
    if (const auto session = signedInSession(jar, service))
        tell(describeSession(*session));
}

void tellSessionAtEnd(const std::function<void(const QString &)> &tell)
{
    tellWarnings(CookieJar::shared().takeWarnings(), tell);
}

} // namespace tobrin::terminal
