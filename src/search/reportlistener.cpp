#include "search/reportlistener.h"

namespace tobrin {

void ReportListener::runStarted(const RunStarted &e)
{
    const SearchRequest &r = e.request;
    m_settings.nick = r.nick;
    m_settings.year = r.year;
    m_settings.fromMonth = r.fromMonth;
    m_settings.toMonth = r.toMonth;
    m_settings.searchString = r.searchString;
    m_settings.yearAddress = e.yearAddress;
    m_settings.helpPageAddress = e.settings.helpPageAddress;
    m_settings.journalServiceAddress = e.settings.journalServiceAddress;
    m_settings.form
        = r.mode == SearchMode::Pattern ? report::HitForm::Pattern : report::HitForm::Plain;
    m_settings.outputPath = m_outputPath;
    m_settings.onStandardOutput = m_onStandardOutput;
}

void ReportListener::walkStarted(const WalkStarted &)
{
    // A run that ends before its walk, offline say, never gets here and opens no report.
    written(m_sink.begin(m_settings, &m_failure));
}

void ReportListener::hit(const Hit &e)
{
    written(m_sink.hit(e.address, e.hitNumber, e.snippet, &m_failure));
}

void ReportListener::runFinished(const RunFinished &e)
{
    written(m_sink.finish({e.counts.hits, e.counts.scanned}, &m_failure));
}

void ReportListener::serviceRefused(const ServiceRefused &)
{
    m_sink.stop();
}

void ReportListener::runStopped(const RunStopped &)
{
    m_sink.stop();
}

void ReportListener::written(bool ok)
{
    // Never reset, so a later block that succeeds cannot hide an earlier failure.
    if (!ok)
        m_failed = true;
}

} // namespace tobrin
