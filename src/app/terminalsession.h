#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace tobrin::terminal {

// What the terminal tool was asked to do with the user's session before any
// search: bring cookies in, sign in or out.
struct SessionRequest {
    QString cookiesFile;            // --cookies FILE
    bool fromFirefox = false;       // --cookies-from firefox[:PROFILE]
    QString firefoxProfile;         // empty: the default profile
    QString signInUser;             // --sign-in USER
    bool signOut = false;           // --sign-out
    bool passwordFromStdin = false; // --password-stdin
    bool remember = false;          // --remember: the service's long session

    bool any() const
    {
        return !cookiesFile.isEmpty() || fromFirefox || !signInUser.isEmpty() || signOut;
    }
};

// Parses the value of --cookies-from ("firefox" or "firefox:PROFILE"); false
// with the reason in *error when it names another browser.
bool parseCookiesFrom(const QString &value, SessionRequest *request, QString *error);

// Does what the request asks, telling the user each outcome through tell
// (one line, without the program's prefix). False when one of them failed:
// the caller exits with status 2.
bool runSessionRequest(const SessionRequest &request, const QUrl &service,
                       const QByteArray &userAgent,
                       const std::function<void(const QString &)> &tell);

// At the start of a run: who is signed in at the service, if anyone, and
// what was wrong with the cookie file. Nothing when no one is and nothing was.
void tellSessionAtStart(const QUrl &service, const std::function<void(const QString &)> &tell);
// Tells what the jar met during the run: a request's Cookie header cut
// short, a change that could not be written.
void tellSessionAtEnd(const std::function<void(const QString &)> &tell);

} // namespace tobrin::terminal
