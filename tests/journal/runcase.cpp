#include "journal/runcase.h"

#include "journal/journalserver.h"
#include "journal/textcompare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <map>

namespace tobrin::fixture {

namespace {

QString casesDir()
{
    return fixtureDir() + QStringLiteral("/cases");
}

bool fail(QString *error, const QString &path, int line, const QString &why)
{
    if (error)
        *error = line > 0 ? QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(why)
                          : QStringLiteral("%1: %2").arg(path, why);
    return false;
}

} // namespace

bool loadRunCase(const QString &path, RunCase *out, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, path, 0, file.errorString());
    RunCase c;
    c.name = QFileInfo(path).completeBaseName();

    // Each key once but those that add a line; what a value means is checked
    // where it is read.
    const QStringList repeatable{QStringLiteral("stderr"), QStringLiteral("requests"),
                                 QStringLiteral("requests-at-most")};
    std::map<QString, std::function<bool(const QString &)>> keys;
    const auto text = [](QString &field) {
        return [&field](const QString &value) {
            field = value;
            return true;
        };
    };
    keys["title"] = text(c.title);
    keys["journal"] = text(c.journal);
    keys["nick"] = text(c.nick);
    keys["year"] = text(c.year);
    keys["from-month"] = text(c.fromMonth);
    keys["to-month"] = text(c.toMonth);
    keys["search"] = text(c.search);
    keys["stop-while-loading"] = text(c.stopWhileLoading);
    keys["log"] = text(c.logFile);
    keys["report"] = text(c.reportFile);
    keys["message"] = text(c.message);
    keys["stderr"] = [&c](const QString &value) {
        c.standardError += value + QLatin1Char('\n');
        return !value.isEmpty();
    };
    keys["requests"] = [&c](const QString &value) {
        const qsizetype space = value.lastIndexOf(QLatin1Char(' '));
        bool ok = false;
        const int count = value.mid(space + 1).toInt(&ok);
        c.requests.append({value.left(space), count});
        return space > 0 && value.startsWith(QLatin1Char('/')) && ok && count >= 0;
    };
    keys["requests-at-most"] = [&c](const QString &value) {
        const qsizetype space = value.lastIndexOf(QLatin1Char(' '));
        bool ok = false;
        const int count = value.mid(space + 1).toInt(&ok);
        c.requestsAtMost.append({value.left(space), count});
        return space > 0 && QRegularExpression(value.left(space)).isValid() && ok && count >= 0;
    };
    keys["signed-in"] = text(c.signedIn);
    keys["mode"] = [&c](const QString &value) {
        c.pattern = value == QLatin1String("pattern");
        return c.pattern || value == QLatin1String("plain");
    };
    keys["posts-only"] = [&c](const QString &value) {
        c.postsOnly = value == QLatin1String("yes");
        return c.postsOnly || value == QLatin1String("no");
    };
    keys["confirm-adult"] = [&c](const QString &value) {
        c.confirmAdult = value == QLatin1String("yes");
        return c.confirmAdult || value == QLatin1String("no");
    };
    keys["end"] = [&c](const QString &value) {
        c.end = value;
        return value == QLatin1String("completed") || value == QLatin1String("stopped")
            || value == QLatin1String("service-refused") || value == QLatin1String("refused")
            || value == QLatin1String("journal-gone");
    };
    keys["terminal"] = [&c](const QString &value) {
        c.terminalRefuses = value == QLatin1String("refused");
        return c.terminalRefuses;
    };
    keys["exit"] = [&c](const QString &value) {
        bool ok = false;
        c.exitStatus = value.toInt(&ok);
        return ok && c.exitStatus >= 0 && c.exitStatus <= 255;
    };

    QList<QString> seen;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString line = QString::fromUtf8(lines[i]);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return fail(error, path, i + 1, QStringLiteral("not a \"key: value\" line"));
        const QString key = line.left(colon);
        // The value is the rest of the line after ": ", as it stands: a
        // search string may end in a space.
        QString value = line.mid(colon + 1);
        if (value.startsWith(QLatin1Char(' ')))
            value.remove(0, 1);
        const auto known = keys.find(key);
        if (known == keys.end())
            return fail(error, path, i + 1, QStringLiteral("unknown key \"%1\"").arg(key));
        if (seen.contains(key) && !repeatable.contains(key))
            return fail(error, path, i + 1, QStringLiteral("\"%1\" given twice").arg(key));
        seen.append(key);
        if (!known->second(value))
            return fail(error, path, i + 1,
                        QStringLiteral("\"%1\" is no value for \"%2\"").arg(value, key));
    }
    for (const char *required : {"title", "journal", "mode", "nick", "year", "from-month",
                                 "to-month", "search", "end", "exit"}) {
        if (!seen.contains(QLatin1String(required)))
            return fail(error, path, 0, QStringLiteral("no \"%1\"").arg(QLatin1String(required)));
    }
    // A refused run writes neither; every other run writes both.
    for (const char *written : {"log", "report"}) {
        if (seen.contains(QLatin1String(written)) == c.refused())
            return fail(
                error, path, 0,
                QString::fromLatin1(c.refused() ? "a refused run has no \"%1\"" : "no \"%1\"")
                    .arg(QLatin1String(written)));
    }
    // A run that completes may end with a message too (a calendar without
    // years); the others that are not stopped always do.
    const bool messaged = c.end == QLatin1String("service-refused")
        || c.end == QLatin1String("journal-gone") || c.refused();
    if ((messaged && c.message.isEmpty())
        || (!messaged && !c.message.isEmpty() && c.end != QLatin1String("completed")))
        return fail(error, path, 0,
                    QStringLiteral("\"message\" goes with \"end: service-refused\", "
                                   "\"end: journal-gone\" or \"end: refused\", may go with "
                                   "\"end: completed\", and with nothing else"));
    if (c.stopped() != !c.stopWhileLoading.isEmpty())
        return fail(error, path, 0,
                    QStringLiteral("\"stop-while-loading\" goes with \"end: stopped\", and only "
                                   "with it"));
    for (const QString &name : {c.journal, c.logFile, c.reportFile}) {
        if (!name.isEmpty() && !QFileInfo::exists(fixtureDir() + QLatin1Char('/') + name))
            return fail(error, path, 0, QStringLiteral("\"%1\" does not exist").arg(name));
    }
    *out = c;
    return true;
}

QList<RunCase> runCases(QString *error)
{
    QList<RunCase> cases;
    // Sorted by name, so the order does not depend on the file system.
    const QStringList names
        = QDir(casesDir()).entryList({QStringLiteral("*.case")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        RunCase c;
        if (!loadRunCase(casesDir() + QLatin1Char('/') + name, &c, error))
            return {};
        cases.append(c);
    }
    // An empty folder is reported too, or a test could pass without running a case.
    if (cases.isEmpty() && error)
        *error = QStringLiteral("no cases in ") + casesDir();
    return cases;
}

RunCase runCase(const QString &name, QString *error)
{
    RunCase c;
    if (!loadRunCase(casesDir() + QLatin1Char('/') + name + QStringLiteral(".case"), &c, error))
        return {};
    return c;
}

std::unique_ptr<JournalServer> serveCase(const RunCase &c, QString *error)
{
    auto server = std::make_unique<JournalServer>();
    if (!server->loadDirectory(fixtureDir() + QLatin1Char('/') + c.journal, error))
        return nullptr;
    if (!c.signedIn.isEmpty())
        server->enableSignIn(c.signedIn, QByteArray(kCasePassword));
    if (!server->start()) {
        if (error)
            *error = QStringLiteral("the fixture server for %1 did not start").arg(c.name);
        return nullptr;
    }
    return server;
}

QString unmetRequests(const RunCase &c, const JournalServer &server)
{
    QString unmet;
    for (const auto &[path, count] : c.requests) {
        const int asked = server.requestCount(path);
        if (asked != count)
            unmet += QStringLiteral("%1 asked for %2 times, not %3\n")
                         .arg(path)
                         .arg(asked)
                         .arg(count);
    }
    for (const auto &[pattern, most] : c.requestsAtMost) {
        const QRegularExpression paths(QRegularExpression::anchoredPattern(pattern));
        int asked = 0;
        for (const QString &target : server.requestLog())
            asked += paths.match(target.section(QLatin1Char('?'), 0, 0)).hasMatch() ? 1 : 0;
        if (asked > most)
            unmet += QStringLiteral("%1 asked for %2 times, more than %3\n")
                         .arg(pattern)
                         .arg(asked)
                         .arg(most);
    }
    return unmet;
}

QString expectedText(const QString &file, const Placeholders &values)
{
    QString text = readUtf8File(fixtureDir() + QLatin1Char('/') + file);
    // No token contains another ("@JBASE@" does not hold "@BASE@"), so each replacement leaves the
    // other tokens of the file alone.
    text.replace(QStringLiteral("@JBASE@"), journalBaseFor(values.base));
    text.replace(QStringLiteral("@OBASE@"), otherHostBaseFor(values.base));
    text.replace(QStringLiteral("@BASE@"), values.base);
    text.replace(QStringLiteral("@DIR@"), values.dir);
    text.replace(QStringLiteral("@SIGNATURE@"), values.signature);
    return text;
}

} // namespace tobrin::fixture
