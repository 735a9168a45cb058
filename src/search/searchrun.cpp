#include "search/searchrun.h"

#include "platform/patternmatcher.h"
#include "report/reportblocks.h"
#include "report/reportfile.h"
#include "search/linkrules.h"
#include "search/matchcontext.h"
#include "search/monthnumber.h"
#include "search/progresslog.h"
#include "search/runhost.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace tobrin {

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QString Q = QStringLiteral("\"");

// Where the plain-text run and the pattern run differ in their steps. The
// rest of the differences are the test of a page and the form of the two hit
// blocks (see Walk::isHit and Walk::writeHit); everything else they share.
struct ModeRules {
    bool readsOffline;       // P3: only the plain-text run refuses an offline browser
    bool pausesAfterLink;    // P6: only the plain-text run waits after every link
    const char *foundPrefix; // second line of a hit in the log
};
constexpr ModeRules kPlainRules{true, true, "    found string '"};
constexpr ModeRules kPatternRules{false, false, "    found match '"};

QString orUnknown(const QString &reason)
{
    return reason.isEmpty() ? QStringLiteral("no reason given") : reason;
}

// One run from its settings echo to its end. Holds the run's state; nothing
// of it outlives the run but the log and the report file.
class Walk {
public:
    enum class Step { Next, Stop, Fail };

    Walk(RunHost &host, ProgressLog &log, const RunSettings &settings, bool pattern,
         PatternMatcher *matcher, QString nick, QString year, QString fromText, QString toText,
         QString search)
        : m_host(host), m_log(log), m_settings(settings), m_pattern(pattern),
          m_rules(pattern ? kPatternRules : kPlainRules), m_matcher(matcher),
          m_nick(std::move(nick)), m_year(std::move(year)), m_fromText(std::move(fromText)),
          m_toText(std::move(toText)), m_search(std::move(search))
    {
    }

    RunEnd run(int fromMonth, int toMonth);
    QString error() const { return m_error; }

private:
    void echo(const QString &s, bool bClear = false) { m_log.Echo(s, bClear); }
    void echo2(const QString &s) { m_log.Echo2(s); }

    bool busyWait();
    Step linkStep(const QString &href);
    bool isHit(const QString &pageText);
    bool writeHit(const QString &href, const QString &pageText);
    bool write(const QString &block, int bRewrite);

    RunEnd stopByUser();
    RunEnd reportFailed();

    RunHost &m_host;
    ProgressLog &m_log;
    const RunSettings &m_settings;
    const bool m_pattern;
    const ModeRules m_rules;
    PatternMatcher *m_matcher;
    const QString m_nick, m_year, m_fromText, m_toText, m_search;

    std::unique_ptr<Browser> m_browser;
    QString m_yearAddress;
    QString m_fileName;
    qint64 m_linkNumber = 0;
    qint64 m_hitCount = 0;
    qint64 m_scannedCount = 0;
    QString m_writeFailure; // why the last report write failed
    QString m_error;
};

RunEnd Walk::run(int fromMonth, int toMonth)
{
    // P1 settings echo
    echo(QStringLiteral("nick: ") + Q + m_nick + Q + QStringLiteral(";") + CRLF, true);
    echo(QStringLiteral("year: ") + Q + m_year + Q + QStringLiteral(";") + CRLF);
    echo(QStringLiteral("search-string: ") + Q + m_search + Q + QStringLiteral(";") + CRLF);
    m_yearAddress = m_settings.journalServiceAddress + QStringLiteral("~") + m_nick
        + QStringLiteral("/") + m_year + QStringLiteral("/");
    echo(QStringLiteral("link: ") + Q + m_yearAddress + Q + QStringLiteral(";") + CRLF);
    echo(QStringLiteral("from month: ") + m_fromText + QStringLiteral(";") + CRLF);
    echo(QStringLiteral("to month: ") + m_toText + QStringLiteral(";") + CRLF);

    // P2 browser start
    QString why;
    m_browser = m_host.createBrowser(&why);
    if (!m_browser) {
        why = orUnknown(why);
        echo2(CRLF + QStringLiteral("browser not started: ") + why + CRLF);
        m_error = QStringLiteral("The browser could not be started: ") + why;
        m_host.showMessage(m_error);
        return RunEnd::Failed;
    }
    m_browser->setVisible(false);
    m_browser->setSilent(true);

    // P3 offline check: the browser is left open and shown, not quit.
    if (m_rules.readsOffline && m_browser->Offline()) {
        m_host.showMessage(SearchRun::offlineMessage());
        echo2(CRLF + QStringLiteral("Detected IE is offline; search stopped.") + CRLF);
        m_browser->setSilent(false);
        m_browser->setVisible(true);
        m_browser.reset();
        return RunEnd::Offline;
    }

    // P4 report opening
    m_fileName = report::reportFileName(m_nick, m_year, m_fromText, m_toText);
    if (!write(report::headBlock(), 1) || !write(report::metaBlock(), 0)
        || !write(report::bodyOpenBlock(), 0)
        || !write(
            report::settingsBlock(m_nick, m_year, m_search, m_yearAddress, m_fromText, m_toText),
            0))
        return reportFailed();

    // P5 month loop (the months were converted before the run began)
    m_linkNumber = m_hitCount = m_scannedCount = 0;
    for (int month = fromMonth; month <= toMonth; ++month) {
        const QString pageAddress = m_yearAddress + links::monthText(month) + QStringLiteral("/");
        echo2(QStringLiteral("Loading page ... ") + Q + pageAddress + Q + QStringLiteral(";")
              + CRLF);
        m_browser->Navigate(pageAddress);
        if (!busyWait())
            return stopByUser();
        echo2(QStringLiteral("Page loaded, parsing...") + CRLF);
        const PageDocument &page = m_browser->Document();
        if (!page.loaded())
            echo2(QStringLiteral("    page not loaded: ") + orUnknown(page.failure) + CRLF);
        // The document changes with the first link visited, so the addresses
        // are taken first.
        QStringList hrefs;
        hrefs.reserve(page.links.size());
        for (const PageLink &link : page.links)
            hrefs.append(link.href);
        for (const QString &href : std::as_const(hrefs)) {
            switch (linkStep(href)) {
            case Step::Next:
                break;
            case Step::Stop:
                return stopByUser();
            case Step::Fail:
                return reportFailed();
            }
        }
    }

    // P7 summary
    echo2(CRLF + QStringLiteral("--------------------") + CRLF);
    echo2(QStringLiteral("results: ") + QString::number(m_hitCount)
          + QStringLiteral(" links found (see log above);") + CRLF);
    echo2(QString::number(m_scannedCount) + QStringLiteral(" links scanned;") + CRLF);
    if (!write(report::summaryBlock(m_hitCount, m_scannedCount), 0))
        return reportFailed();

    // P8 report closing
    const report::ReportLocation where = report::locateReport(m_fileName);
    if (!write(report::locationNoticeEnglish(where.absolutePath, where.folderAddress), 0)
        || !write(report::locationNoticeRussian(where.absolutePath), 0)
        || !write(
            report::signatureBlock(m_settings.helpPageAddress, m_settings.journalServiceAddress), 0)
        || !write(report::closingBlock(), 0))
        return reportFailed();
    m_browser->Quit();
    m_browser.reset();
    const QString notOpened = m_host.openReport(where.absolutePath);
    if (!notOpened.isEmpty()) {
        // The report is complete; only showing it failed, so the run still
        // counts as completed.
        m_host.showMessage(QStringLiteral("The report ") + Q + where.absolutePath + Q
                           + QStringLiteral(" could not be opened: ") + notOpened);
    }
    return RunEnd::Completed;
}

bool Walk::busyWait()
{
    // The flag is read only after a poll that found the browser busy, the
    // only moment the Cancel Search button was ever honoured.
    while (m_browser->Busy()) {
        echo2(QStringLiteral("."));
        m_host.wait(SearchRun::kPollPause);
        if (m_host.cancelRequested() || m_host.stopDemanded())
            return false;
    }
    return true;
}

Walk::Step Walk::linkStep(const QString &href)
{
    ++m_linkNumber;
    const QString number = QString::number(m_linkNumber);
    if (links::IsCalendarLink(href, m_year) | links::SkipLink(href)) {
        echo2(QStringLiteral("link(") + number + QStringLiteral("): '") + href
              + QStringLiteral("' -- skipped") + CRLF);
    } else {
        ++m_scannedCount;
        echo2(QStringLiteral("link(") + number + QStringLiteral("): '") + href + QStringLiteral("'")
              + CRLF);
        m_browser->Navigate(href);
        if (!busyWait())
            return Step::Stop;
        echo2(QStringLiteral("Ok ") + CRLF);
        const PageDocument &page = m_browser->Document();
        if (!page.loaded())
            echo2(QStringLiteral("    page not loaded: ") + orUnknown(page.failure) + CRLF);
        const QString &pageText = page.body.innerText;
        const bool hit = isHit(pageText);
        echo2(QStringLiteral("... scanned;") + CRLF);
        if (hit) {
            ++m_hitCount;
            echo2(QStringLiteral("--> link '") + href + QStringLiteral("':") + CRLF
                  + QLatin1String(m_rules.foundPrefix) + m_search + QStringLiteral("' (occurrence ")
                  + QString::number(m_hitCount) + QStringLiteral(")") + CRLF);
            if (!writeHit(href, pageText))
                return Step::Fail;
        }
    }
    if (m_rules.pausesAfterLink) {
        m_host.wait(SearchRun::kLinkPause);
        if (m_host.stopDemanded())
            return Step::Stop;
    }
    return Step::Next;
}

bool Walk::isHit(const QString &pageText)
{
    if (!m_pattern) {
        // As a search from the first character: nothing is found in an empty
        // text, and an empty search string is found in every other text.
        return !pageText.isEmpty() && pageText.contains(m_search, Qt::CaseInsensitive);
    }
    const bool matched = m_matcher->Test(pageText);
    const QString gaveUp = m_matcher->errorString();
    if (!gaveUp.isEmpty()) {
        // One page the matcher cannot finish (too much backtracking, say)
        // counts as a miss; the run goes on with the next. The matcher's
        // reason reads as a whole sentence ("the pattern gave up on this
        // page: ...").
        echo2(QStringLiteral("    ") + gaveUp + CRLF);
        return false;
    }
    return matched;
}

bool Walk::writeHit(const QString &href, const QString &pageText)
{
    if (!m_pattern) {
        if (!write(report::hitLinkBlockPlain(href, m_search, m_hitCount), 0))
            return false;
        QString snippet = context::getNeighborhood(pageText, m_search);
        context::htmlSafeDecore(snippet);
        context::htmlMarkText(snippet, m_search);
        return write(report::hitContextBlockPlain(snippet), 0);
    }
    if (!write(report::hitLinkBlockPattern(href, m_search, m_hitCount), 0))
        return false;
    return write(report::hitContextBlockPattern(context::getHtmlNghbrhdRgxSel(pageText, m_search)),
                 0);
}

bool Walk::write(const QString &block, int bRewrite)
{
    m_writeFailure = report::WriteString(m_fileName, block, bRewrite);
    return m_writeFailure.isEmpty();
}

RunEnd Walk::stopByUser()
{
    m_browser->setVisible(true);
    m_browser->Quit();
    m_browser.reset();
    echo2(CRLF + QStringLiteral(" --- stopped by user --- ") + CRLF);
    return RunEnd::Stopped;
}

RunEnd Walk::reportFailed()
{
    const QString why = orUnknown(m_writeFailure);
    echo2(CRLF + QStringLiteral("report not written: ") + why + CRLF);
    m_error = QStringLiteral("The report ") + Q + m_fileName + Q
        + QStringLiteral(" could not be written: ") + why;
    m_host.showMessage(m_error);
    m_browser->Quit();
    m_browser.reset();
    return RunEnd::Failed;
}

QString notAMonth(const char *box, const QString &text)
{
    return QLatin1String(box) + QStringLiteral(": ") + Q + text + Q
        + QStringLiteral(" is not a whole number from -32768 to 32767.");
}

} // namespace

SearchRun::SearchRun(RunHost &host, ProgressLog &log, RunSettings settings)
    : m_host(host), m_log(log), m_settings(std::move(settings))
{
}

RunEnd SearchRun::Scan(const QString &n, const QString &y, const QString &f, const QString &t,
                       const QString &s)
{
    return run(Mode::Plain, n, y, f, t, s);
}

RunEnd SearchRun::RegScan(const QString &n, const QString &y, const QString &f, const QString &t,
                          const QString &s)
{
    return run(Mode::Pattern, n, y, f, t, s);
}

QString SearchRun::offlineMessage()
{
    const char *const lines[] = {
        "Internet Explorer thinks it's offline.",
        "Please try to turn it online, and then try again.",
        "---------------------",
        "Интернет Эксплорер находится в 'оффлайн-режиме'.",
        "Пожалуйста, попробуйте перевести его в 'онлайн-режим',",
        "затем попытайтесь снова",
        "( Файл -> Работать автономно -> убрать там галочку)",
    };
    QString text;
    for (const char *line : lines)
        text += QString::fromUtf8(line) + CRLF;
    return text;
}

RunEnd SearchRun::run(Mode mode, const QString &strNick, const QString &strYear,
                      const QString &strFromMonth, const QString &strToMonth,
                      const QString &strSearchTo)
{
    m_lastError.clear();
    const auto refuse = [this](const QString &why) {
        m_lastError = why;
        m_host.showMessage(why);
        return RunEnd::Refused;
    };

    // Bad input is refused before anything starts: no log cleared, no browser
    // started, no report written.
    const std::optional<int> fromMonth = monthNumber(strFromMonth);
    if (!fromMonth)
        return refuse(notAMonth("from-month", strFromMonth));
    const std::optional<int> toMonth = monthNumber(strToMonth);
    if (!toMonth)
        return refuse(notAMonth("to-month", strToMonth));

    // The pattern run's one matcher, set once for every page of the run.
    std::unique_ptr<PatternMatcher> matcher;
    if (mode == Mode::Pattern) {
        matcher = std::make_unique<PatternMatcher>();
        matcher->setPattern(strSearchTo);
        matcher->setIgnoreCase(true);
        matcher->setGlobal(false);
        if (!matcher->isValid())
            return refuse(QStringLiteral("search-string: ") + Q + strSearchTo + Q
                          + QStringLiteral(": ") + orUnknown(matcher->errorString()));
    }

    Walk walk(m_host, m_log, m_settings, mode == Mode::Pattern, matcher.get(), strNick, strYear,
              strFromMonth, strToMonth, strSearchTo);
    const RunEnd end = walk.run(*fromMonth, *toMonth);
    m_lastError = walk.error();
    return end;
}

} // namespace tobrin
