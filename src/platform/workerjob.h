#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tobrin {

// One piece of work run on a worker thread of the process's thread pool, so
// that the thread which started it (the window's) keeps answering meanwhile.
// The work owns copies of everything it reads: whoever started it may drop
// the job at any moment (a stopped run, a new page) and the work then ends on
// its own and its result is thrown away. The pool is waited for when the
// application object goes, so no work outlives the program's Qt state.
template <typename Result>
class WorkerJob {
public:
    // The work is handed a flag that turns true once nobody wants its result;
    // long work looks at it now and then and ends early.
    using Work = std::function<Result(const std::atomic<bool> &abandoned)>;

    WorkerJob() = default;
    explicit WorkerJob(Work work) : WorkerJob(std::move(work), nullptr, {}) { }
    // As above; besides, once the result can be taken, whenDone is called on
    // receiver's thread (from its event loop), unless the job was abandoned
    // first. The receiver must outlive the job's object, or the job be
    // abandoned before the receiver goes (dropping the job abandons it).
    WorkerJob(Work work, QObject *receiver, std::function<void()> whenDone)
        : m_state(std::make_shared<State>())
    {
        m_state->receiver = receiver;
        m_state->whenDone = std::move(whenDone);
        std::shared_ptr<State> state = m_state;
        QThreadPool::globalInstance()->start([state, work = std::move(work)] {
            Result result = work(state->abandoned);
            const std::lock_guard<std::mutex> lock(state->mutex);
            state->result = std::move(result);
            state->done.notify_all();
            // Posted under the lock that abandon takes, so the receiver is
            // still there; a call posted to it and not yet run goes with it.
            if (state->receiver && state->whenDone)
                QMetaObject::invokeMethod(state->receiver, state->whenDone, Qt::QueuedConnection);
        });
    }
    ~WorkerJob() { abandon(); }

    WorkerJob(WorkerJob &&other) noexcept = default;
    WorkerJob &operator=(WorkerJob &&other) noexcept
    {
        if (this != &other) {
            abandon();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    WorkerJob(const WorkerJob &) = delete;
    WorkerJob &operator=(const WorkerJob &) = delete;

    // True while a job was started and its result not yet taken.
    bool pending() const { return m_state != nullptr; }
    // True once the result can be taken.
    bool finished() const
    {
        if (!m_state)
            return false;
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->result.has_value();
    }
    // Blocks for at most msec milliseconds; true when the result is there.
    bool waitFor(int msec) const
    {
        if (!m_state)
            return false;
        std::unique_lock<std::mutex> lock(m_state->mutex);
        return m_state->done.wait_for(lock, std::chrono::milliseconds(msec),
                                      [this] { return m_state->result.has_value(); });
    }
    // The result, once finished(); the job is then no longer pending.
    Result take()
    {
        Result result;
        {
            const std::lock_guard<std::mutex> lock(m_state->mutex);
            result = std::move(*m_state->result);
        }
        m_state.reset();
        return result;
    }
    // Nobody wants the result any more; the work may end early.
    void abandon()
    {
        if (!m_state)
            return;
        {
            const std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->receiver = nullptr;
        }
        m_state->abandoned = true;
        m_state.reset();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
        std::atomic<bool> abandoned{false};
        QObject *receiver = nullptr; // guarded by mutex
        std::function<void()> whenDone;
    };
    std::shared_ptr<State> m_state;
};

} // namespace tobrin
