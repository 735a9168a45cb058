#include "report/reportsink.h"

#include "report/reportblocks.h"
#include "report/reportfile.h"

namespace tobrin::report {

bool ReportSink::begin(const ReportSettings &settings, QString *error)
{
    m_settings = settings;
    m_fileName = reportPathFor(
        settings.outputPath,
        reportFileName(settings.nick, settings.year, settings.fromMonth, settings.toMonth));
    m_absolutePath.clear();
    m_failure.clear();
    m_state = State::Idle;
    const bool written = write(headBlock(), true, error) && write(metaBlock(), false, error)
        && write(bodyOpenBlock(), false, error)
        && write(settingsBlock(settings.nick, settings.year, settings.searchString,
                               settings.yearAddress, settings.fromMonth, settings.toMonth),
                 false, error);
    if (written)
        m_state = State::Open;
    return written;
}

bool ReportSink::hit(const QString &linkAddress, qint64 hitNumber, const QString &snippet,
                     QString *error)
{
    if (m_settings.form == HitForm::Plain)
        return write(hitLinkBlockPlain(linkAddress, m_settings.searchString, hitNumber), false,
                     error)
            && write(hitContextBlockPlain(snippet), false, error);
    return write(hitLinkBlockPattern(linkAddress, m_settings.searchString, hitNumber), false, error)
        && write(hitContextBlockPattern(snippet), false, error);
}

bool ReportSink::finish(const ReportCounts &counts, QString *error)
{
    if (!write(summaryBlock(counts.hits, counts.scanned), false, error))
        return false;
    const ReportLocation where = locateReport(m_fileName);
    if (!write(locationNoticeEnglish(where.absolutePath, where.folderAddress), false, error)
        || !write(locationNoticeRussian(where.absolutePath), false, error)
        || !write(signatureBlock(m_settings.helpPageAddress, m_settings.journalServiceAddress),
                  false, error)
        || !write(closingBlock(), false, error))
        return false;
    m_file.close();
    m_state = State::Finished;
    m_absolutePath = where.absolutePath;
    return true;
}

void ReportSink::stop()
{
    if (m_state == State::Open)
        m_state = State::Stopped;
    m_file.close();
}

bool ReportSink::write(const QString &block, bool rewrite, QString *error)
{
    if (m_state == State::Failed) {
        if (error)
            *error = m_failure;
        return false;
    }
    if (!rewrite && m_state != State::Open && m_state != State::Idle) {
        // A finished or stopped report takes no more blocks.
        m_failure = QStringLiteral("the report is already closed");
        m_state = State::Failed;
        if (error)
            *error = m_failure;
        return false;
    }
    if ((!rewrite || m_file.create(m_fileName, &m_failure)) && m_file.write(block, &m_failure))
        return true;
    m_file.close();
    m_state = State::Failed;
    if (error)
        *error = m_failure;
    return false;
}

} // namespace tobrin::report
