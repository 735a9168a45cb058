// tobrin-search: the search of the window's Search button, from a terminal or
// a script. Standard output carries the progress log as it is written;
// standard error carries what the window would show in a message box.

#include "platform/settingsstore.h"
#include "platform/stopsignals.h"
#include "search/progresslog.h"
#include "search/searchrun.h"
#include "search/systemrunhost.h"
#include "tobrin/version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitOffline = 2;
constexpr int kExitStopped = 130;

void writeOut(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void tellError(const QString &text)
{
    writeOut(stderr, QStringLiteral("tobrin-search: ") + text + QStringLiteral("\n"));
}

class TerminalHost : public tobrin::SystemRunHost {
public:
    explicit TerminalHost(bool openFinishedReport) : m_openFinishedReport(openFinishedReport) { }

    void logReplaced(const QString &wholeLog) override { writeOut(stdout, wholeLog); }
    void logAppended(const QString &piece) override { writeOut(stdout, piece); }
    bool cancelRequested() const override { return tobrin::StopSignals::count() >= 1; }
    bool stopDemanded() const override { return tobrin::StopSignals::count() >= 2; }
    void showMessage(const QString &text) override
    {
        writeOut(stderr, text.endsWith(QLatin1Char('\n')) ? text : text + QStringLiteral("\n"));
    }
    bool openReport(const QString &absolutePath, QString *error) override
    {
        return !m_openFinishedReport || SystemRunHost::openReport(absolutePath, error);
    }

private:
    bool m_openFinishedReport;
};

// The journal service address from --service: an absolute http or https
// address, given its trailing "/" when it lacks one. Empty when unusable.
QString serviceAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    return text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
}

const char kDescription[]
    = "Searches the posts of journal NICK for the months FROM_MONTH to TO_MONTH of\n"
      "YEAR, as the tobrin window's Search button does, and writes the report\n"
      "results.tmp.NICK.YEAR.FROM_MONTH-TO_MONTH.htm into the current directory.\n"
      "SEARCH is found without regard to letter case; with --regex it is a pattern.\n"
      "\n"
      "Standard output carries the progress log as it is written (UTF-8, CRLF line\n"
      "ends); standard error carries messages and errors. Settings (the offline\n"
      "switch, the journal service address) come from the same settings store as\n"
      "the window's. Put -- before the arguments when one of them starts with \"-\"\n"
      "(a negative month, a search string such as -foo).\n"
      "\n"
      "Interrupting (SIGINT, Ctrl-C, or SIGTERM) is taken as a click on Cancel\n"
      "Search: the run stops at its next wait for a loading page. A run in which no\n"
      "page was loading any more ends normally with a complete report and exit\n"
      "status 0. A second interrupt stops the run at its next pause whatever the\n"
      "browser is doing; a third ends the program at once.\n"
      "\n"
      "Exit status: 0 the run ended normally; 1 bad input or a failure; 2 refused\n"
      "because the browser is offline; 130 stopped by SIGINT or SIGTERM.";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tobrin-search"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tobrin::kVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption regexOption(
        QStringLiteral("regex"), QStringLiteral("Take SEARCH as a regular-expression pattern."));
    const QCommandLineOption serviceOption(
        QStringLiteral("service"),
        QStringLiteral(
            "Journal service address (http or https), instead of the one in the settings."),
        QStringLiteral("URL"));
    const QCommandLineOption openOption(QStringLiteral("open"),
                                        QStringLiteral("Open the finished report."));
    parser.addOption(regexOption);
    parser.addOption(serviceOption);
    parser.addOption(openOption);
    parser.addPositionalArgument(QStringLiteral("NICK"), QStringLiteral("Journal user name."));
    parser.addPositionalArgument(QStringLiteral("YEAR"),
                                 QStringLiteral("Year, as the journal writes it."));
    parser.addPositionalArgument(QStringLiteral("FROM_MONTH"),
                                 QStringLiteral("First month (1 to 12)."));
    parser.addPositionalArgument(QStringLiteral("TO_MONTH"), QStringLiteral("Last month."));
    parser.addPositionalArgument(QStringLiteral("SEARCH"),
                                 QStringLiteral("Search string or pattern."));

    const QString tryHelp = QStringLiteral("\nTry 'tobrin-search --help' for more information.");
    if (!parser.parse(QCoreApplication::arguments())) {
        tellError(parser.errorText() + tryHelp);
        return kExitFailure;
    }
    if (parser.isSet(helpOption))
        parser.showHelp(kExitOk);
    if (parser.isSet(versionOption))
        parser.showVersion();

    const QStringList args = parser.positionalArguments();
    if (args.size() != 5) {
        tellError(
            QStringLiteral("expected 5 arguments, NICK YEAR FROM_MONTH TO_MONTH SEARCH, got %1.")
                .arg(args.size())
            + tryHelp);
        return kExitFailure;
    }

    tobrin::RunSettings settings = tobrin::RunSettings::fromStore(tobrin::SettingsStore());
    if (parser.isSet(serviceOption)) {
        settings.journalServiceAddress = serviceAddress(parser.value(serviceOption));
        if (settings.journalServiceAddress.isEmpty()) {
            tellError(QStringLiteral("--service: \"%1\" is not an absolute http or https address.")
                          .arg(parser.value(serviceOption)));
            return kExitFailure;
        }
    }

    // The first interrupt is a click on Cancel Search (taken at the next poll
    // that finds the browser busy), the second stops the run at its next wait.
    tobrin::StopSignals stopSignals;
    if (const QString error = stopSignals.install(); !error.isEmpty()) {
        tellError(QStringLiteral("cannot catch interrupts: %1").arg(error));
        return kExitFailure;
    }
    QObject::connect(&stopSignals, &tobrin::StopSignals::received, [](int count) {
        if (count == 1)
            tellError(QStringLiteral("interrupted: the search stops at its next wait for a loading "
                                     "page (interrupt again to stop at once)."));
        else if (count == 2)
            tellError(QStringLiteral("interrupted again: the search stops now."));
    });

    TerminalHost host(parser.isSet(openOption));
    tobrin::ProgressLog log;
    log.setHost(&host);
    tobrin::SearchRun run(host, log, settings);
    const tobrin::RunEnd end = run.search(
        {args[0], args[1], args[2], args[3], args[4],
         parser.isSet(regexOption) ? tobrin::SearchMode::Pattern : tobrin::SearchMode::Plain});
    switch (end) {
    case tobrin::RunEnd::Completed:
        return kExitOk;
    case tobrin::RunEnd::Offline:
        return kExitOffline;
    case tobrin::RunEnd::Stopped:
        return kExitStopped;
    case tobrin::RunEnd::Refused:
    case tobrin::RunEnd::Failed:
        break;
    }
    return kExitFailure;
}
