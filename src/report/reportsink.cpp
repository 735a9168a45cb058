#include "report/reportsink.h"

#include "report/reportblocks.h"
#include "report/reportfile.h"

#include "platform/controlescape.h"

namespace tobrin::report {

bool ReportSink::begin(const ReportSettings &settings, QString *error)
{
    m_settings = settings;
    m_fileName = reportPathFor(
        settings.outputPath,
        reportFileName(settings.nick, settings.year, settings.fromMonth, settings.toMonth));
    m_absolutePath.clear();
    m_failure.clear();
    // Must come before the first write: a Failed state left from an earlier run would refuse even
    // the Rewrite block.
    m_state = State::Idle;
    const bool written = write(headBlock(), BlockWrite::Rewrite, error)
        && write(metaBlock(), BlockWrite::Append, error)
        && write(bodyOpenBlock(), BlockWrite::Append, error)
        && write(settingsBlock(settings), BlockWrite::Append, error);
    if (written)
        m_state = State::Open;
    return written;
}

bool ReportSink::hit(const QString &linkAddress, qint64 hitNumber, const QString &snippet,
                     QString *error)
{
    // With search string cat and hit 3, the plain link reads cat(3) and the pattern link "cat"(3).
    if (m_settings.form == HitForm::Plain)
        return write(hitLinkBlockPlain(linkAddress, m_settings.searchString, hitNumber),
                     BlockWrite::Append, error)
            && write(hitContextBlockPlain(snippet), BlockWrite::Append, error);
    return write(hitLinkBlockPattern(linkAddress, m_settings.searchString, hitNumber),
                 BlockWrite::Append, error)
        && write(hitContextBlockPattern(snippet), BlockWrite::Append, error);
}

bool ReportSink::finish(const ReportCounts &counts, QString *error)
{
    if (!write(summaryBlock(counts.hits, counts.scanned), BlockWrite::Append, error))
        return false;
    const ReportLocation where = locateReport(m_fileName);
    const bool located = !m_settings.onStandardOutput;
    if ((located
         && (!write(locationNoticeEnglish(where.absolutePath, where.folderAddress),
                    BlockWrite::Append, error)
             || !write(locationNoticeRussian(where.absolutePath), BlockWrite::Append, error)))
        || !write(signatureBlock(m_settings.helpPageAddress, m_settings.journalServiceAddress),
                  BlockWrite::Append, error)
        || !write(closingBlock(), BlockWrite::Append, error))
        return false;
    m_file.close();
    m_state = State::Finished;
    m_absolutePath = where.absolutePath;
    return true;
}

void ReportSink::stop()
{
    // A Failed state stays, so later calls still get the original reason.
    if (m_state == State::Open)
        m_state = State::Stopped;
    m_file.close();
}

bool ReportSink::write(const QString &block, BlockWrite mode, QString *error)
{
    if (m_state == State::Failed) {
        if (error)
            *error = m_failure;
        return false;
    }
    const bool rewrite = mode == BlockWrite::Rewrite;
    // Idle passes because begin appends three of its blocks before the state becomes Open.
    if (!rewrite && m_state != State::Open && m_state != State::Idle) {
        // A finished or stopped report takes no more blocks.
        m_failure = QStringLiteral("the report is already closed");
        m_state = State::Failed;
        if (error)
            *error = m_failure;
        return false;
    }
    // A control character from a page or an address has no business in the
    // report's markup; shown escaped, it stays readable.
    if ((!rewrite || m_file.create(m_fileName, &m_failure))
        && m_file.write(escapeControls(block, LineEnds::CrLf), &m_failure))
        return true;
    m_file.close();
    m_state = State::Failed;
    if (error)
        *error = m_failure;
    return false;
}

} // namespace tobrin::report
