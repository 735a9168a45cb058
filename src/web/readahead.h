#pragma once

#include "platform/workerjob.h"
#include "web/pagework.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tobrin {

// The pages a caller will visit next, read from the cache and built into
// their documents on the worker pool before they are asked for, a few at a
// time: no more than the window is read ahead of the caller, so a month of
// many posts holds only that many documents, and a stop wastes little work.
// Lives on the thread that drives the browser; its reads run on workers.
class ReadAhead {
public:
    // A page read: its document, and the verdict of the caller's check.
    using Page = PageOutcome;
    // What one read gives: the page, or nothing when the page is not one to
    // take from the cache.
    using Read = std::function<std::optional<Page>(const QString &address,
                                                   const std::atomic<bool> &abandoned)>;

    // ready is called on this thread whenever a read has ended.
    ReadAhead(std::function<void()> ready, int window);

    // The addresses the caller will visit, in order (an address may come
    // more than once), each to be read by read; replaces those given before
    // (but not a claimed read), and starts the first reads.
    void setAddresses(const QStringList &addresses, Read read);
    // Drops every address and read.
    void clear();

    // Makes address's read the claimed one: the first one given for address
    // from the front, once the addresses before it (visited, or not visited
    // after all) are dropped; more reads start behind it. False when address
    // was not given (nothing is claimed then).
    bool claim(const QString &address);
    // True when the claimed read has ended.
    bool claimedReady() const;
    // The claimed read's page (or nothing); no read is claimed after.
    std::optional<Page> takeClaimed();
    // Drops the claimed read.
    void dropClaimed();
    bool claimed() const { return m_claimed.pending(); }

private:
    using Job = WorkerJob<std::optional<Page>>;
    struct Entry {
        QString address;
        Job job; // not pending until started
    };
    void topUp();
    Job startRead(const QString &address);

    // One for every read started from it, shared rather than copied into
    // each job: a copy made on this thread for each read and freed on its
    // worker once cost an offline run of 400 posts 20 times the context
    // switches and twice its CPU, the workers queueing for glibc's arena
    // locks inside the parser, as soon as the read carried one more capture
    // (bench/bench_reuse.cpp; gone with glibc's per-thread cache turned off).
    std::shared_ptr<const Read> m_read;
    std::function<void()> m_ready;
    int m_window;
    // Where the reads' ends are handed to this thread; outlives the jobs,
    // which are declared after it.
    QObject m_readEnd;
    std::deque<Entry> m_entries;
    Job m_claimed;
};

} // namespace tobrin
