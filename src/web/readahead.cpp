/*
 * Keeps a queue of addresses, with jobs started for the first few, and one claimed job apart from
 * it. setAddresses fills the queue, claim takes an address out and drops those ahead of it, and
 * takeClaimed hands over the page once claimedReady is true. setAddresses and a successful claim
 * end in topUp, which refills the window.
 */
#include "web/readahead.h"

#include <algorithm>

namespace tobrin {

ReadAhead::ReadAhead(std::function<void()> ready, int window)
    : m_ready(std::move(ready)), m_window(std::max(window, 1))
{
}

void ReadAhead::setAddresses(const QStringList &addresses, Read read)
{
    // A claimed read stays: a load may be waiting for it.
    m_entries.clear();
    m_read = std::make_shared<const Read>(std::move(read));
    for (const QString &address : addresses)
        m_entries.push_back({address, {}});
    topUp();
}

void ReadAhead::clear()
{
    m_entries.clear();
    m_claimed.abandon();
}

bool ReadAhead::claim(const QString &address)
{
    m_claimed.abandon();
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const Entry &e) { return e.address == address; });
    if (found == m_entries.end())
        return false;
    // The caller goes through its addresses in order: those before this one
    // are behind it now, and their reads are wanted no more.
    m_entries.erase(m_entries.begin(), found);
    m_claimed = std::move(m_entries.front().job);
    m_entries.pop_front();
    // An address past the window has no job yet: with window 2, claiming the fourth address starts
    // its read here.
    if (!m_claimed.pending())
        m_claimed = startRead(address);
    topUp();
    return true;
}

bool ReadAhead::claimedReady() const
{
    return m_claimed.finished();
}

std::optional<ReadAhead::Page> ReadAhead::takeClaimed()
{
    // Nothing is also what a read without a page gives, so claimedReady has to tell the two apart.
    if (!m_claimed.finished())
        return std::nullopt;
    return m_claimed.take();
}

void ReadAhead::dropClaimed()
{
    m_claimed.abandon();
}

void ReadAhead::topUp()
{
    const std::size_t ahead = std::min<std::size_t>(m_entries.size(), std::size_t(m_window));
    for (std::size_t i = 0; i < ahead; ++i) {
        Entry &e = m_entries[i];
        if (!e.job.pending())
            e.job = startRead(e.address);
    }
}

ReadAhead::Job ReadAhead::startRead(const QString &address)
{
    // Each job holds its own share of the read, so setAddresses can replace m_read while older
    // jobs still run.
    return Job([read = m_read, address](
                   const std::atomic<bool> &abandoned) { return (*read)(address, abandoned); },
               &m_readEnd, m_ready);
}

} // namespace tobrin
