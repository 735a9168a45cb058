// Serves a fixture journal folder on loopback until interrupted, so that the
// window and the terminal tool can be tried by hand against the same pages the
// tests use:
//
//   build/tests/journal-serve                # the committed journal
//   build/tests/journal-serve path/to/folder
//   build/tests/journal-serve runs/ink_reader    # a folder under tests/journal/
//
// It prints the service address on the first line of standard output, then
// waits for SIGINT or SIGTERM.

#include "journal/journalserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <pthread.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Asked for, the usage is the answer: standard output and status 0. A
    // command line it cannot take gets it on standard error with status 2.
    const bool asked = args.size() == 1
        && (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h"));
    if (asked || args.size() > 1
        || (!args.isEmpty() && args.first().startsWith(QLatin1Char('-')))) {
        std::fprintf(asked ? stdout : stderr,
                     "Usage: journal-serve [FOLDER]\n"
                     "Serves the *.route files under FOLDER (default: the committed\n"
                     "fixture journal) on 127.0.0.1 until interrupted. A relative FOLDER\n"
                     "that is not in the current folder is looked up under tests/journal/\n"
                     "(journal-serve runs/ink_reader).\n");
        return asked ? 0 : 2;
    }
    QString dir = args.isEmpty() ? tobrin::fixture::fixtureDir() + QStringLiteral("/vantor_quill")
                                 : QDir(args.first()).absolutePath();
    // The other fixture journals are named as the tests name them, from
    // tests/journal/, wherever the server is started from.
    if (!args.isEmpty() && QDir::isRelativePath(args.first()) && !QDir(dir).exists()) {
        const QString underFixtures
            = QDir(tobrin::fixture::fixtureDir()).absoluteFilePath(args.first());
        if (QDir(underFixtures).exists())
            dir = QDir::cleanPath(underFixtures);
    }

    // Blocked before the server's thread starts, so that thread inherits the
    // mask and the signals reach the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    tobrin::fixture::JournalServer server;
    QString error;
    if (!server.loadDirectory(dir, &error)) {
        std::fprintf(stderr, "journal-serve: %s\n", qPrintable(error));
        return 1;
    }
    if (!server.start()) {
        std::fprintf(stderr, "journal-serve: no port on 127.0.0.1 could be bound\n");
        return 1;
    }

    QTextStream out(stdout);
    out << server.baseUrl() << Qt::endl;
    out << "serving " << dir << "; Ctrl-C stops" << Qt::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
