#include "terminaloptions.h"

#include "platform/controlescape.h"
#include "platform/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <map>
#include <vector>

#include <getopt.h>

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
    // getopt_long takes an optional value only when it is joined on: in "--color always" the word
    // always becomes an ordinary argument.
    bool valueOptional = false; // --name or --name=VALUE, never --name VALUE
};

const OptionRow kOptions[] = {
    {"", "regex", nullptr,
     "Take SEARCH as a regular-expression pattern (Perl style, letter case ignored)."},
    {"", "posts-only", nullptr,
     "Visit only the posts of the journal (NNNN.html), each once, as the window's Search Post "
     "Pages Only does; every other link of the month pages is skipped."},
    {"", "confirm-adult", nullptr,
     "Confirm adult-content notices as a reader does (the notice's own form, sent once) and "
     "search the pages behind them; without it a notice is said in the log and not searched."},
    {"", "reuse", nullptr,
     "Read the posts the page cache keeps from it, with no request, as the window's Reuse "
     "Loaded Posts does; month pages are always loaded from the service."},
    {"", "cache-size", "MB",
     "Let the page cache grow to MB megabytes (1 to 1048576) instead of the CacheMegabytes "
     "setting (default 1024); the oldest pages go first, never those of this run."},
    {"q", "quiet", nullptr,
     "Print nothing, and stop at the first post with a hit (status 0); status 1 when the range "
     "holds none. No report unless -o is given."},
    {"l", "files-with-matches", nullptr,
     "Print only each address with a hit, once, one a line, as soon as it is found (with "
     "--posts-only every one is a post)."},
    {"c", "count", nullptr,
     "Print only the number of addresses with a hit (counted once each), at the end."},
    {"x", "excerpts", nullptr,
     "Print each address with a hit, then one line for each occurrence with the words around "
     "it, as the report quotes them; the match in colour as --color says."},
    {"m", "max-count", "NUM", "Stop after NUM posts with a hit, as if the range ended there."},
    {"", "json", nullptr,
     "Print the run as JSON Lines, one object per event: begin, page, match, end (see "
     "tobrin-search(1) for every field)."},
    {"", "color", "WHEN",
     "Mark hit lines in colour: auto (the default: only when standard output is a terminal and "
     "NO_COLOR is not set), always or never. GREP_COLORS' ms and fn set the colours.",
     true},
    {"", "colour", "WHEN", "The same as --color.", true},
    {"o", "output", "PATH",
     "Write the report to PATH: a folder (the usual name inside it), a file name, or - for "
     "standard output (then nothing else goes there). With -q, -l, -c, -x or --json a report "
     "is written only with -o."},
    {"", "no-report", nullptr, "Write no report; the log is all."},
    {"", "open", nullptr,
     "Open the finished report in the desktop's HTML viewer (only in a graphical session)."},
    {"", "service", "URL",
     "Journal service address (http or https) instead of the one in the settings."},
    {"", "timeout", "SECONDS",
     "Give up on a page when its answer sends nothing for SECONDS (1 to 3600; 60 unless "
     "given)."},
    {"", "user-agent", "TEXT",
     "Send TEXT as the User-Agent instead of the program's own name and version (or the "
     "settings' UserAgent); one line of printable text."},
    {"", "online", nullptr,
     "Turn the stored offline switch off and exit: later searches load pages from the journal "
     "service again (the window's Set Online Mode is the same switch)."},
    {"", "offline", nullptr,
     "Turn it on and exit: later searches read pages from the page cache only, and a plain-text "
     "search, which needs the network, is refused (a --regex search runs on the cached pages)."},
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
    {"", "no-config", nullptr,
     "Read no options from the defaults file (TOBRIN_SEARCH_CONFIG, or "
     "~/.config/tobrin/tobrin-search.conf)."},
    {"h", "help", nullptr, "Show a short help (-h) or this whole help (--help) and exit."},
    {"V", "version", nullptr, "Show the program's version and exit."},
};

// The value getopt_long hands back for a row: its letter, or for a row
// without one a number past every letter.
constexpr int kLongOnlyBase = 256;

// regex, the first row, gets 256 and posts-only 257, while quiet gets 'q'. index counts every row,
// those with a letter too, and rowOf must count in the same way or a code would lead to another
// option.
int codeOf(const OptionRow &row, int index)
{
    return *row.shortName ? row.shortName[0] : kLongOnlyBase + index;
}

// The way back from codeOf. Gives nullptr when no row has the code, which both uses in
// readCommandLine test for.
const OptionRow *rowOf(int code)
{
    int index = 0;
    for (const OptionRow &row : kOptions) {
        if (codeOf(row, index) == code)
            return &row;
        ++index;
    }
    return nullptr;
}

// What getopt_long refused in the word `typed` (one element of the command
// line), in words. shortCode: the letter it stopped at, 0 for a long option
// it did not take.
QString refusedOption(const QString &typed, int shortCode)
{
    // "--quiet=1" has a known name, so it was refused for its value; "--o" starts output, open,
    // online and offline, so all four are listed; a name that starts no row is unknown. What
    // follows "=" is cut off first, or no name would match.
    if (typed.startsWith(QLatin1String("--"))) {
        const QString name = typed.mid(2).section(QLatin1Char('='), 0, 0);
        QStringList candidates;
        for (const OptionRow &row : kOptions) {
            const QString longName = QLatin1String(row.longName);
            if (longName == name) {
                // Taken by name, so it was refused for its value.
                return QStringLiteral("option '--%1' takes no value").arg(name);
            }
            if (longName.startsWith(name))
                candidates << QStringLiteral("'--") + longName + QLatin1Char('\'');
        }
        if (candidates.size() > 1)
            return QStringLiteral("option '--%1' is ambiguous; it may be %2")
                .arg(name, candidates.join(QStringLiteral(", ")));
        return QStringLiteral("unknown option '--%1'").arg(name);
    }
    // In "-qx" getopt_long takes q and stops at x, so the letter comes from shortCode and not from
    // the word's start. For "-regex" the whole reads: unknown option '-r' in '-regex' (did you
    // mean '--regex'?).
    QString said = QStringLiteral("unknown option '-%1'").arg(QChar(shortCode));
    // "-regex" is the letters r, e, g, e, x; name the word the letter was in,
    // and the long option it may have been meant as.
    if (typed.size() > 2) {
        said += QStringLiteral(" in '%1'").arg(typed);
        const QString name = typed.mid(1).section(QLatin1Char('='), 0, 0);
        for (const OptionRow &row : kOptions)
            if (QLatin1String(row.longName) == name)
                said += QStringLiteral(" (did you mean '--%1'?)").arg(name);
    }
    return said;
}

// The command line as getopt_long reads it: which rows were given (the last
// value of each) and the arguments in their order.
struct ParsedLine {
    std::map<const OptionRow *, QString> given;
    QStringList arguments;
    bool longHelp = false; // help asked for as --help, not -h
};

// getopt_long itself, so that options read as in every GNU tool: bundled
// letters (-ql), a letter's value joined or apart (-oFILE, -o FILE),
// --name=value and --name value, unique prefixes of long names, "--" ending
// the options. Options may stand after the arguments too.
std::optional<ParsedLine> readCommandLine(const QStringList &arguments, QString *error)
{
    std::vector<QByteArray> words;
    words.reserve(size_t(arguments.size()) + 1);
    words.emplace_back("tobrin-search");
    for (const QString &arg : arguments)
        words.push_back(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = int(words.size());
    // An argument is given back as it came, not through the local encoding.
    const auto original = [&](const char *word) {
        for (int i = 1; i < argc; ++i)
            if (words[size_t(i)].constData() == word)
                return arguments[i - 1];
        return QString::fromLocal8Bit(word);
    };

    // "-": every argument is handed back in its place rather than moved to
    // the end; ":": a missing value is told apart from an unknown option.
    QByteArray letters = "-:";
    std::vector<option> longOptions;
    int index = 0;
    for (const OptionRow &row : kOptions) {
        const int hasArg = !row.valueName ? no_argument
            : row.valueOptional           ? optional_argument
                                          : required_argument;
        longOptions.push_back({row.longName, hasArg, nullptr, codeOf(row, index)});
        if (*row.shortName)
            letters += QByteArray(row.shortName) + (row.valueName ? ":" : "");
        ++index;
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    ParsedLine line;
    // Its own messages would be in another form and without our prefix.
    opterr = 0;
    // 0 makes glibc's getopt start afresh, whatever an earlier parse left.
    optind = 0;
    for (;;) {
        const int at = std::max(optind, 1);
        const int code
            = getopt_long(argc, argv.data(), letters.constData(), longOptions.data(), nullptr);
        if (code == -1)
            break;
        const QString typed = at < argc ? original(argv[size_t(at)]) : QString();
        if (code == 1) {
            line.arguments << original(optarg);
            continue;
        }
        if (code == '?') {
            *error = refusedOption(typed, optopt);
            return std::nullopt;
        }
        if (code == ':') {
            const OptionRow *row = rowOf(optopt);
            *error = QStringLiteral("Missing value after '%1'.")
                         .arg(typed.startsWith(QLatin1String("--")) || !row || !*row->shortName
                                  ? QStringLiteral("--") + QLatin1String(row ? row->longName : "")
                                  : QStringLiteral("-") + QLatin1String(row->shortName));
            return std::nullopt;
        }
        const OptionRow *row = rowOf(code);
        if (!row)
            continue;
        if (code == 'h')
            line.longHelp = line.longHelp || typed.startsWith(QLatin1String("--"));
        line.given[row] = optarg ? original(optarg) : QString();
    }
    for (int i = optind; i < argc; ++i)
        line.arguments << original(argv[size_t(i)]);
    return line;
}

QString shownValue(const QString &text);

const OptionRow *rowNamed(const char *name)
{
    for (const OptionRow &row : kOptions)
        if (qstrcmp(row.longName, name) == 0)
            return &row;
    return nullptr;
}

// Options that do something once rather than set how searches run: never
// taken from the defaults file.
bool onlyOnTheCommandLine(const OptionRow *row)
{
    for (const char *name : {"help", "version", "online", "offline", "cookies", "cookies-from",
                             "sign-in", "sign-out", "password-stdin", "remember", "no-config"})
        if (row == rowNamed(name))
            return true;
    return false;
}

// The defaults file's biggest size: a few options, never a file read by
// mistake.
constexpr qint64 kMaxDefaultsBytes = 64 * 1024;

// The options of the defaults file, as a command line would give them: one
// option a line, its value after "=" or after white space, "#" lines and
// empty lines skipped. Nothing, with the file and line named in *error, for a
// line that is no option or one a file may not set.
std::optional<ParsedLine> readDefaultsFile(const DefaultsFile &file, QString *error)
{
    ParsedLine none;
    QFile in(file.path);
    if (!in.exists() && !file.required)
        return none;
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the defaults file %1 could not be read: %2")
                     .arg(file.path, in.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = in.read(kMaxDefaultsBytes + 1);
    if (bytes.size() > kMaxDefaultsBytes) {
        *error = QStringLiteral("the defaults file %1 is larger than %2 KiB")
                     .arg(file.path)
                     .arg(kMaxDefaultsBytes / 1024);
        return std::nullopt;
    }
    ParsedLine defaults;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString text = lines[i].trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        const QString where = QStringLiteral("%1:%2: ").arg(file.path).arg(i + 1);
        // "--timeout 30" as "--timeout=30": the value after the first blank.
        QStringList words{text};
        const qsizetype blank = text.indexOf(QRegularExpression(QStringLiteral("\\s")));
        if (blank > 0)
            words = QStringList{text.left(blank), text.mid(blank).trimmed()};
        QString why;
        const std::optional<ParsedLine> one
            = text.startsWith(QLatin1Char('-')) ? readCommandLine(words, &why) : std::nullopt;
        if (!one) {
            *error = where
                + (why.isEmpty() ? QStringLiteral("%1 is not an option (one option a line)")
                                       .arg(shownValue(text))
                                 : why);
            return std::nullopt;
        }
        if (!one->arguments.isEmpty()) {
            *error = where
                + QStringLiteral("%1 is not one option (one option a line)").arg(shownValue(text));
            return std::nullopt;
        }
        for (const auto &[row, value] : one->given) {
            if (onlyOnTheCommandLine(row)) {
                *error = where
                    + QStringLiteral("--%1 is taken on the command line only")
                          .arg(QLatin1String(row->longName));
                return std::nullopt;
            }
            defaults.given[row] = value;
        }
    }
    return defaults;
}

// The defaults under the command line: what the command line gives wins,
// an output mode or a report choice of its own replaces the file's.
void putUnder(ParsedLine &line, const ParsedLine &defaults)
{
    const auto givenAny = [&line](std::initializer_list<const char *> names) {
        for (const char *name : names)
            if (line.given.count(rowNamed(name)))
                return true;
        return false;
    };
    const std::initializer_list<const char *> modes{"quiet", "files-with-matches", "count",
                                                    "excerpts", "json"};
    const std::initializer_list<const char *> colours{"color", "colour"};
    const std::initializer_list<const char *> reports{"output", "no-report", "open"};
    for (const auto &[row, value] : defaults.given) {
        if (line.given.count(row))
            continue;
        bool replaced = false;
        for (const auto &group : {modes, colours, reports})
            for (const char *name : group)
                if (row == rowNamed(name) && givenAny(group))
                    replaced = true;
        if (!replaced)
            line.given[row] = value;
    }
}

// The journal service address from --service: an absolute http or https
// address, given its trailing "/" when it lacks one. Empty when unusable.
QString serviceAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A query or fragment is refused too: the "/" added below would land inside it and not at the
    // end of the path.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    // An address ending in /blog comes back ending in /blog/; apart from that the text stays as
    // typed.
    return text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
}

// A value the user gave, as a refusal shows it: in quotes, with every
// control character written out, line ends and tabs too, so the one line of
// the refusal stays one line.
QString shownValue(const QString &text)
{
    QString out;
    // A line end becomes the four characters \x0a and a tab \x09, before escapeControls sees the
    // text.
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return QLatin1Char('"') + escapeControls(out) + QLatin1Char('"');
}

// Words wrapped to width columns, every line after the first indented.
QString wrapped(const QString &text, int indent, int width)
{
    // The first line is taken to start at column indent already, where the caller has put the
    // option's name.
    QString out, line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // At indent 22 and width 79 a line holds 57 characters: with 50 in it, a word of 6 still
        // fits (22 + 50 + 1 + 6 = 79), while one of 7 starts a new line. A word too long for any
        // line is not cut, and stands alone.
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
      "current folder: results.tmp.NICK.YEAR.FROM_MONTH-TO_MONTH.htm (only with\n"
      "the log: -q, -l, -c, -x and --json write one only with -o).\n"
      "\n"
      "Arguments:\n"
      "  NICK        the journal's user name: 1 to 30 letters, digits, \"_\" or \"-\"\n"
      "  YEAR        the year: four digits, from 1999 to this year; or a range\n"
      "              FIRST-LAST (2004-2007): FROM_MONTH of the first year to\n"
      "              TO_MONTH of the last, in one search and one report; or all:\n"
      "              every year the journal's calendar lists for the reader\n"
      "              (signed in: as the service shows it to them), FROM_MONTH of\n"
      "              the first to TO_MONTH of the last (results.tmp.NICK.all...)\n"
      "  FROM_MONTH  the first month, 1 to 12 (\"3\" or \"03\"; a fraction is rounded)\n"
      "  TO_MONTH    the last month, likewise, not before the first within one\n"
      "              year (2004-2005 11 2 runs November 2004 to February 2005)\n"
      "  SEARCH      the text to find, or with --regex the pattern\n"
      "The first four are checked before anything is loaded: one that no journal\n"
      "can have is refused with status 2.\n"
      "Options may stand before or after the arguments, short ones bundled (-qo\n"
      "FILE), long ones by any unique start (--out); put -- before the arguments\n"
      "when one of them starts with \"-\" (a search string such as -foo).\n"
      "\n"
      "Options:\n";

const char kHelpTail[]
    = "\n"
      "Standard output carries the progress log as it is written (UTF-8, LF line\n"
      "ends), or what -q, -l, -c, -x or --json ask for, or with -o - the report.\n"
      "Standard error carries messages, each prefixed \"tobrin-search: \", a wait\n"
      "the service asked for, each page that could not be loaded with its reason\n"
      "(the first ten, then a count), the finished report's path (with the log\n"
      "only), and, when it is a terminal and standard output is not, a progress\n"
      "line.\n"
      "Settings (the offline switch, the journal service address) come from the\n"
      "window's settings file, ~/.config/tobrin/tobrin.ini.\n"
      "Options the searches should always have (--posts-only, --color=always) can\n"
      "stand in ~/.config/tobrin/tobrin-search.conf ($XDG_CONFIG_HOME), or the file\n"
      "TOBRIN_SEARCH_CONFIG names: one option a line (--timeout 30 or\n"
      "--timeout=30), # starts a comment. They come before the command line's,\n"
      "which win; --no-config leaves the file unread.\n"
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
      "  0    at least one address matched\n"
      "  1    the search went through and no address matched\n"
      "  2    trouble: bad input, the search refused while offline, a month page\n"
      "       not loaded, the report or standard output not written, the service\n"
      "       refusing this program, signing in or out failed, cookies that could\n"
      "       not be read\n"
      "  130  stopped by SIGINT or SIGTERM\n"
      "A post page that could not be loaded is logged and counted on standard\n"
      "error, and leaves the status as it is.\n"
      "\n"
      "Example: the addresses of the posts of January to March 2005 that mention\n"
      "Intel (-l writes no report unless -o is given):\n"
      "  tobrin-search -l vantor_quill 2005 1 3 Intel | sort\n"
      "\n"
      "See tobrin-search(1) for more.\n";

} // namespace

QString terminalShortHelpText()
{
    return QStringLiteral(
        "Usage: tobrin-search [OPTIONS] NICK YEAR FROM_MONTH TO_MONTH SEARCH\n"
        "Searches journal NICK's posts of the months FROM_MONTH to TO_MONTH (1-12) of\n"
        "YEAR (1999 to this year, a range such as 2004-2007, or all) for SEARCH,\n"
        "letter case ignored, and writes an HTML report of every match.\n"
        "\n"
        "  --regex             SEARCH is a regular expression\n"
        "  --posts-only        visit only the journal's posts\n"
        "  -q, --quiet         print nothing; status 0 at the first hit\n"
        "  -l, --files-with-matches  print each address with a hit, once\n"
        "  -c, --count         print the number of addresses with a hit\n"
        "  -x, --excerpts      print the words around each occurrence\n"
        "  -m, --max-count NUM stop after NUM hits\n"
        "  --json              print the run as JSON Lines\n"
        "  -o, --output PATH   the report's folder or file (- for standard output)\n"
        "  --no-report         write no report\n"
        "  --service URL       the journal service's address\n"
        "  --sign-in USER      sign in first (the password is asked for)\n"
        "\n"
        "Exit status: 0 a hit, 1 none, 2 trouble, 130 stopped.\n"
        "Example: tobrin-search -l vantor_quill 2005 1 3 Intel\n"
        "'tobrin-search --help' lists every option; see also tobrin-search(1).\n");
}

QString terminalHelpText()
{
    constexpr int kColumn = 22;
    constexpr int kWidth = 79;
    QString options;
    for (const OptionRow &row : kOptions) {
        QString names = QStringLiteral("  ");
        // Rows without a letter get four blanks, the width of "-q, ", so that the long names line
        // up.
        names += *row.shortName ? QStringLiteral("-%1, ").arg(QLatin1String(row.shortName))
                                : QStringLiteral("    ");
        names += QStringLiteral("--") + QLatin1String(row.longName);
        if (row.valueName)
            names += (row.valueOptional ? QStringLiteral("[=%1]") : QStringLiteral(" %1"))
                         .arg(QLatin1String(row.valueName));
        // At least two blanks must remain between name and help. The quiet row's name is 13
        // characters with its indent, 15 with the two blanks, so it is padded to 22; that of
        // files-with-matches is 26, so its help starts on the next line, at the same column.
        names = names.size() + 2 <= kColumn ? names.leftJustified(kColumn)
                                            : names + QLatin1Char('\n') + QString(kColumn, ' ');
        options += names + wrapped(QLatin1String(row.help), kColumn, kWidth) + QLatin1Char('\n');
    }
    return QLatin1String(kHelpHead) + options + QLatin1String(kHelpTail);
}

DefaultsFile defaultsFile()
{
    if (const QString named = qEnvironmentVariable("TOBRIN_SEARCH_CONFIG"); !named.isEmpty())
        return {named, true};
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return {config + QStringLiteral("/tobrin/tobrin-search.conf"), false};
}

std::optional<TerminalOptions> parseTerminalOptions(const QStringList &arguments,
                                                    const DefaultsFile &defaults, QString *error)
{
    std::optional<ParsedLine> line = readCommandLine(arguments, error);
    if (!line)
        return std::nullopt;
    // Help, the version and the stored switch are answered whatever the
    // file holds: a bad line must not hide the help that would mend it.
    bool answersAlone = false;
    for (const char *name : {"help", "version", "online", "offline", "no-config"})
        answersAlone = answersAlone || line->given.count(rowNamed(name)) > 0;
    if (!defaults.path.isEmpty() && !answersAlone) {
        const std::optional<ParsedLine> fromFile = readDefaultsFile(defaults, error);
        if (!fromFile)
            return std::nullopt;
        putUnder(*line, *fromFile);
    }
    const auto isSet = [&](const char *name) { return line->given.count(rowNamed(name)) > 0; };
    const auto value = [&](const char *name) {
        const auto found = line->given.find(rowNamed(name));
        return found == line->given.end() ? QString() : found->second;
    };

    TerminalOptions o;
    o.arguments = line->arguments;
    if (isSet("help")) {
        o.action
            = line->longHelp ? TerminalOptions::Action::Help : TerminalOptions::Action::ShortHelp;
        return o;
    }
    if (isSet("version")) {
        o.action = TerminalOptions::Action::Version;
        return o;
    }
    o.regex = isSet("regex");
    o.postsOnly = isSet("posts-only");
    o.confirmAdult = isSet("confirm-adult");
    o.reuse = isSet("reuse");
    if (isSet("cache-size")) {
        const QString text = value("cache-size");
        const std::optional<int> megabytes = SettingsStore::parseCacheMegabytes(text);
        if (!megabytes) {
            *error = QStringLiteral("--cache-size: \"%1\" is not a whole number of megabytes "
                                    "from 1 to %2.")
                         .arg(text)
                         .arg(SettingsStore::kMaxCacheMegabytes);
            return std::nullopt;
        }
        o.cacheMegabytes = *megabytes;
    }
    // One output mode at a time: they say different things on one stream.
    QStringList modes;
    for (const auto &[name, mode] : {std::pair{"quiet", TerminalOptions::Output::Quiet},
                                     std::pair{"files-with-matches", TerminalOptions::Output::List},
                                     std::pair{"count", TerminalOptions::Output::Count},
                                     std::pair{"excerpts", TerminalOptions::Output::Excerpts},
                                     std::pair{"json", TerminalOptions::Output::Json}}) {
        if (isSet(name)) {
            modes << QStringLiteral("--") + QLatin1String(name);
            o.outputMode = mode;
        }
    }
    if (modes.size() > 1) {
        *error
            = QStringLiteral("%1 cannot be given together.").arg(modes.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    if (isSet("max-count")) {
        bool ok = false;
        const QString text = value("max-count");
        o.maxCount = text.toLongLong(&ok);
        if (!ok || !text.at(0).isDigit() || o.maxCount < 1) {
            *error = QStringLiteral("--max-count: %1 is not a whole number from 1 up.")
                         .arg(shownValue(text));
            return std::nullopt;
        }
    }
    for (const char *name : {"color", "colour"}) {
        if (!isSet(name))
            continue;
        const QString when = value(name);
        if (when.isEmpty() || when == QLatin1String("auto"))
            o.color = ColorChoice::Auto;
        else if (when == QLatin1String("always"))
            o.color = ColorChoice::Always;
        else if (when == QLatin1String("never"))
            o.color = ColorChoice::Never;
        else {
            *error = QStringLiteral("--%1: %2 is not auto, always or never.")
                         .arg(QLatin1String(name), shownValue(when));
            return std::nullopt;
        }
    }
    o.open = isSet("open");
    o.noReport = isSet("no-report");
    if (isSet("output"))
        o.output = value("output");
    if (isSet("service")) {
        o.service = serviceAddress(value("service"));
        if (o.service.isEmpty()) {
            *error = QStringLiteral("--service: \"%1\" is not an absolute http or https address.")
                         .arg(value("service"));
            return std::nullopt;
        }
    }

    if (isSet("timeout")) {
        bool ok = false;
        const QString text = value("timeout");
        const int seconds = text.toInt(&ok);
        // Digits only: "+5", " 5" and "5.0" are no plain count of seconds.
        if (!ok || !text.at(0).isDigit() || seconds < 1 || seconds > kMaxTimeoutSeconds) {
            *error = QStringLiteral("--timeout: \"%1\" is not a whole number of seconds from 1 "
                                    "to %2.")
                         .arg(text)
                         .arg(kMaxTimeoutSeconds);
            return std::nullopt;
        }
        o.timeoutSeconds = seconds;
    }
    if (isSet("user-agent")) {
        // The rules of the UserAgent setting: trimmed, and never a control
        // character, which would add lines to the request's headers.
        o.userAgent = value("user-agent").trimmed();
        if (o.userAgent.isEmpty() || SettingsStore::holdsControl(o.userAgent)) {
            *error = QStringLiteral("--user-agent: %1 is not one line of printable text.")
                         .arg(shownValue(value("user-agent")));
            return std::nullopt;
        }
        if (const QString tooLong = SettingsStore::userAgentTooLong(o.userAgent);
            !tooLong.isEmpty()) {
            *error = QStringLiteral("--user-agent: the text %1; nothing was sent.").arg(tooLong);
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
        if (!o.arguments.isEmpty() || o.regex || o.postsOnly || o.confirmAdult || o.reuse
            || o.cacheMegabytes > 0 || o.outputMode != TerminalOptions::Output::Log || o.open
            || o.noReport || isSet("output") || isSet("service") || isSet("timeout")
            || isSet("user-agent")) {
            *error = given + QStringLiteral(" only sets the stored switch; it takes no search.");
            return std::nullopt;
        }
        o.action = isSet("online") ? TerminalOptions::Action::SetOnline
                                   : TerminalOptions::Action::SetOffline;
        return o;
    }

    if (isSet("cookies")) {
        o.cookiesFile = value("cookies");
        if (o.cookiesFile.isEmpty()) {
            *error = QStringLiteral("--cookies: the file name is empty.");
            return std::nullopt;
        }
    }
    if (isSet("cookies-from"))
        o.cookiesFrom = value("cookies-from");
    if (isSet("sign-in"))
        o.signInUser = value("sign-in");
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
    if (o.outputMode != TerminalOptions::Output::Log && o.open && !isSet("output")) {
        *error = QStringLiteral("--%1 writes no report unless --output is given, so --open "
                                "has nothing to open.")
                     .arg(modes.first().mid(2));
        return std::nullopt;
    }
    if (o.reportToStandardOutput()) {
        // The report is the whole of standard output: nothing may share it.
        if (o.outputMode != TerminalOptions::Output::Log
            && o.outputMode != TerminalOptions::Output::Quiet) {
            *error = QStringLiteral("--output - puts the report on standard output, so %1 "
                                    "cannot print there too.")
                         .arg(modes.first());
            return std::nullopt;
        }
        if (o.open) {
            *error = QStringLiteral("--output - leaves no report file for --open to open.");
            return std::nullopt;
        }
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
