#include "terminaloptions.h"

#include <QCommandLineParser>
#include <QUrl>

#include <map>

namespace tobrin {

namespace {

// Every option, once: the parser and --help are both made from this table,
// so the help can never leave one out. A new option is a new row here and a
// line in parseTerminalOptions.
struct OptionRow {
    const char *shortName; // "" when there is none
    const char *longName;
    const char *valueName; // nullptr for a switch
    const char *help;
};

const OptionRow kOptions[] = {
    {"", "regex", nullptr,
     "Take SEARCH as a regular-expression pattern (Perl style, letter case ignored)."},
    {"", "posts-only", nullptr,
     "Visit only the posts of the journal (NNNN.html), each once, as the window's Search Post "
     "Pages Only does; every other link of the month pages is skipped."},
    {"q", "quiet", nullptr,
     "Print only the address of each post with a hit, one a line, instead of the log."},
    {"o", "output", "PATH",
     "Write the report to PATH: a folder (the usual name inside it) or a file name."},
    {"", "no-report", nullptr, "Write no report; the log is all."},
    {"", "open", nullptr,
     "Open the finished report in the desktop's HTML viewer (only in a graphical session)."},
    {"", "service", "URL",
     "Journal service address (http or https) instead of the one in the settings."},
    {"", "online", nullptr,
     "Turn the stored offline switch off, as the window's Set Online Mode does, and exit."},
    {"", "offline", nullptr,
     "Turn it on, as Set Offline Mode does, and exit: later searches read pages from the cache "
     "only, and a plain-text search is refused."},
    {"", "cookies", "FILE",
     "Merge the cookies of FILE, a cookies.txt exported from a desktop browser, into the "
     "cookie jar both programs share, then search if a search is given."},
    {"", "cookies-from", "BROWSER",
     "The same from a browser's own store: firefox (the default profile) or firefox:PROFILE "
     "(a profile's name or folder)."},
    {"", "sign-in", "USER",
     "Sign in to the journal service as USER (the password is asked for on the terminal, with "
     "echo off) and keep the session in the cookie jar; then search if a search is given."},
    {"", "password-stdin", nullptr,
     "With --sign-in: read the password from the first line of standard input instead."},
    {"", "remember", nullptr,
     "With --sign-in: ask the service for its long session (60 days, renewed while it is "
     "used) instead of the short one (a day and a half)."},
    {"", "sign-out", nullptr,
     "End the session at the journal service and remove its cookies from the jar."},
    {"h", "help", nullptr, "Show this help and exit."},
    {"V", "version", nullptr, "Show the program's version and exit."},
};

const OptionRow *findOption(const QString &name)
{
    for (const OptionRow &row : kOptions)
        if (name == QLatin1String(row.longName)
            || (*row.shortName && name == QLatin1String(row.shortName)))
            return &row;
    return nullptr;
}

QCommandLineOption toQtOption(const OptionRow &row)
{
    QStringList names;
    if (*row.shortName)
        names << QLatin1String(row.shortName);
    names << QLatin1String(row.longName);
    return row.valueName
        ? QCommandLineOption(names, QLatin1String(row.help), QLatin1String(row.valueName))
        : QCommandLineOption(names, QLatin1String(row.help));
}

// QCommandLineParser names an unknown "-foo" by its letters ("f, o, o") or
// by its bare name; the user should see it whole, as typed.
QString unknownOption(const QStringList &arguments)
{
    bool valueNext = false;
    for (const QString &arg : arguments) {
        if (valueNext) {
            valueNext = false;
            continue;
        }
        if (arg == QLatin1String("--"))
            break;
        if (!arg.startsWith(QLatin1Char('-')) || arg.size() == 1)
            continue;
        const QString typed = arg.section(QLatin1Char('='), 0, 0);
        const QString name = typed.mid(typed.startsWith(QLatin1String("--")) ? 2 : 1);
        const OptionRow *row = findOption(name);
        if (!row)
            return typed;
        valueNext = row->valueName && !arg.contains(QLatin1Char('='));
    }
    return {};
}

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

// Words wrapped to width columns, every line after the first indented.
QString wrapped(const QString &text, int indent, int width)
{
    QString out, line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width) {
            out += line + QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return out + line;
}

const char kHelpHead[]
    = "Usage: tobrin-search [OPTIONS] NICK YEAR FROM_MONTH TO_MONTH SEARCH\n"
      "       tobrin-search --sign-in USER [--password-stdin] [--remember] | --sign-out\n"
      "       tobrin-search --cookies FILE | --cookies-from firefox[:PROFILE]\n"
      "       tobrin-search --online | --offline\n"
      "\n"
      "Searches the posts of journal NICK in the months FROM_MONTH to TO_MONTH of\n"
      "YEAR for SEARCH, letter case ignored, as the tobrin window's Search button\n"
      "does, and writes an HTML report with the context of every match into the\n"
      "current folder: results.tmp.NICK.YEAR.FROM_MONTH-TO_MONTH.htm.\n"
      "\n"
      "Arguments:\n"
      "  NICK        the journal's user name\n"
      "  YEAR        the year, as the journal's calendar writes it (2005)\n"
      "  FROM_MONTH  the first month: a whole number, spaces around it allowed, a\n"
      "              fraction rounded half to even (\"2.5\" is 2); -32768 to 32767\n"
      "              are taken, but only 1 to 12 are months of a journal's calendar\n"
      "              (any other loads a page the journal does not have)\n"
      "  TO_MONTH    the last month, likewise; a last month before the first\n"
      "              searches no month at all\n"
      "  SEARCH      the text to find, or with --regex the pattern\n"
      "Put -- before the arguments when one of them starts with \"-\" (a negative\n"
      "month, a search string such as -foo).\n"
      "\n"
      "Options:\n";

const char kHelpTail[]
    = "\n"
      "Standard output carries the progress log as it is written (UTF-8, LF line\n"
      "ends), or with -q the hit addresses. Standard error carries messages, each\n"
      "prefixed \"tobrin-search: \", a count of pages that could not be loaded, and,\n"
      "when it is a terminal and standard output is not, a progress line.\n"
      "Settings (the offline switch, the journal service address) come from the\n"
      "window's settings file, ~/.config/tobrin/tobrin.ini.\n"
      "\n"
      "Cookies persist between runs and are shared with the window, in\n"
      "~/.local/share/tobrin/cookies.txt (Netscape format, as curl and wget read\n"
      "it). Signed in (--sign-in, or cookies brought in with --cookies), a search\n"
      "sees what the user sees on the service, friends-only posts included; each\n"
      "run then says on standard error who is signed in. The password is never\n"
      "taken as an argument, sent, stored or logged: signing in uses the service's\n"
      "challenge-response client protocol.\n"
      "\n"
      "Interrupting (Ctrl+C, SIGINT or SIGTERM) is taken as a click on Cancel\n"
      "Search: the search stops at once if it is matching a page's text, else at\n"
      "its next wait for a loading page. A second interrupt stops it at its next\n"
      "pause whatever is loading; a third ends the program at once.\n"
      "\n"
      "Exit status:\n"
      "  0    at least one post matched\n"
      "  1    the search went through and no post matched\n"
      "  2    trouble: bad input, the search refused while offline, a month page\n"
      "       not loaded, the report or standard output not written, the service\n"
      "       refusing this program, signing in or out failed, cookies that could\n"
      "       not be read\n"
      "  130  stopped by SIGINT or SIGTERM\n"
      "A post page that could not be loaded is logged and counted on standard\n"
      "error, and leaves the status as it is.\n"
      "\n"
      "Example: the addresses of the posts of January to March 2005 that mention\n"
      "Intel, without a report:\n"
      "  tobrin-search -q --no-report vantor_quill 2005 1 3 Intel | sort\n"
      "\n"
      "See tobrin-search(1) for more.\n";

} // namespace

QString terminalHelpText()
{
    constexpr int kColumn = 22;
    constexpr int kWidth = 79;
    QString options;
    for (const OptionRow &row : kOptions) {
        QString names = QStringLiteral("  ");
        names += *row.shortName ? QStringLiteral("-%1, ").arg(QLatin1String(row.shortName))
                                : QStringLiteral("    ");
        names += QStringLiteral("--") + QLatin1String(row.longName);
        if (row.valueName)
            names += QLatin1Char(' ') + QLatin1String(row.valueName);
        names = names.size() + 2 <= kColumn ? names.leftJustified(kColumn)
                                            : names + QLatin1Char('\n') + QString(kColumn, ' ');
        options += names + wrapped(QLatin1String(row.help), kColumn, kWidth) + QLatin1Char('\n');
    }
    return QLatin1String(kHelpHead) + options + QLatin1String(kHelpTail);
}

std::optional<TerminalOptions> parseTerminalOptions(const QStringList &arguments, QString *error)
{
    if (const QString typed = unknownOption(arguments); !typed.isEmpty()) {
        *error = QStringLiteral("unknown option '%1'").arg(typed);
        return std::nullopt;
    }

    QCommandLineParser parser;
    // "-foo" is one option named foo, never the three letters f, o, o.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    std::map<QString, QCommandLineOption> byName;
    for (const OptionRow &row : kOptions) {
        byName.emplace(QLatin1String(row.longName), toQtOption(row));
        parser.addOption(byName.at(QLatin1String(row.longName)));
    }
    if (!parser.parse(QStringList{QStringLiteral("tobrin-search")} + arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    const auto isSet = [&](const char *name) { return parser.isSet(byName.at(name)); };

    TerminalOptions o;
    o.arguments = parser.positionalArguments();
    if (isSet("help")) {
        o.action = TerminalOptions::Action::Help;
        return o;
    }
    if (isSet("version")) {
        o.action = TerminalOptions::Action::Version;
        return o;
    }
    o.regex = isSet("regex");
    o.postsOnly = isSet("posts-only");
    o.quiet = isSet("quiet");
    o.open = isSet("open");
    o.noReport = isSet("no-report");
    if (isSet("output"))
        o.output = parser.value(byName.at("output"));
    if (isSet("service")) {
        o.service = serviceAddress(parser.value(byName.at("service")));
        if (o.service.isEmpty()) {
            *error = QStringLiteral("--service: \"%1\" is not an absolute http or https address.")
                         .arg(parser.value(byName.at("service")));
            return std::nullopt;
        }
    }

    if (isSet("online") || isSet("offline")) {
        const QString given
            = isSet("online") ? QStringLiteral("--online") : QStringLiteral("--offline");
        if (isSet("online") && isSet("offline")) {
            *error = QStringLiteral("--online and --offline cannot be given together.");
            return std::nullopt;
        }
        if (!o.arguments.isEmpty() || o.regex || o.postsOnly || o.quiet || o.open || o.noReport
            || isSet("output") || isSet("service")) {
            *error = given + QStringLiteral(" only sets the stored switch; it takes no search.");
            return std::nullopt;
        }
        o.action = isSet("online") ? TerminalOptions::Action::SetOnline
                                   : TerminalOptions::Action::SetOffline;
        return o;
    }

    if (isSet("cookies")) {
        o.cookiesFile = parser.value(byName.at("cookies"));
        if (o.cookiesFile.isEmpty()) {
            *error = QStringLiteral("--cookies: the file name is empty.");
            return std::nullopt;
        }
    }
    if (isSet("cookies-from"))
        o.cookiesFrom = parser.value(byName.at("cookies-from"));
    if (isSet("sign-in"))
        o.signInUser = parser.value(byName.at("sign-in"));
    o.signOut = isSet("sign-out");
    o.passwordStdin = isSet("password-stdin");
    o.remember = isSet("remember");
    if (isSet("sign-in") && o.signOut) {
        *error = QStringLiteral("--sign-in and --sign-out cannot be given together.");
        return std::nullopt;
    }
    if (isSet("sign-in") && o.signInUser.isEmpty()) {
        *error = QStringLiteral("--sign-in: the user name is empty.");
        return std::nullopt;
    }
    if (o.passwordStdin && !isSet("sign-in")) {
        *error = QStringLiteral("--password-stdin goes with --sign-in.");
        return std::nullopt;
    }
    if (o.remember && !isSet("sign-in")) {
        *error = QStringLiteral("--remember goes with --sign-in.");
        return std::nullopt;
    }
    // Only the session work, no search.
    if (o.session() && o.arguments.isEmpty())
        return o;

    if (o.noReport && (o.open || isSet("output"))) {
        *error = QStringLiteral("--no-report cannot be given with %1.")
                     .arg(o.open ? QStringLiteral("--open") : QStringLiteral("--output"));
        return std::nullopt;
    }
    if (isSet("output") && o.output.isEmpty()) {
        *error = QStringLiteral("--output: the path is empty.");
        return std::nullopt;
    }
    if (o.arguments.size() != 5) {
        *error
            = QStringLiteral("expected 5 arguments, NICK YEAR FROM_MONTH TO_MONTH SEARCH, got %1.")
                  .arg(o.arguments.size());
        return std::nullopt;
    }
    return o;
}

} // namespace tobrin
