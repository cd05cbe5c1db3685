// TExchange: the worker thread that runs one transfer so that the window stays responsive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace talpir::window {

// The end of one worker, which outlives it: whoever must wait for the worker keeps this, and
// uses it from one thread.
class WorkerEnd {
public:
    WorkerEnd() = default;
    WorkerEnd(const WorkerEnd&) = delete;
    WorkerEnd& operator=(const WorkerEnd&) = delete;
    // Waits for the thread's last steps, should nobody have waited.
    ~WorkerEnd();

    // Returns once the worker's procedure is over, the worker freed and its thread gone; all
    // it did is then seen by the caller.
    void wait();
    // As wait(), for at most limit; false when the worker is still running then.
    bool waitFor(std::chrono::milliseconds limit);
    bool ended() const;

private:
    friend class TExchange;
    void mark();
    void join();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
    // Joined, never detached: the MinGW thread library reuses a detached thread's record while
    // that thread is still ending, and a thread started just then may never run.
    std::thread m_thread;
};

// Runs its procedure once on a thread of its own and then frees itself; it knows nothing of
// transfers. Nobody holds the object: the owner keeps only its end, to wait for.
class TExchange {
public:
    using ExchangeProc = std::function<bool()>;

    // Starts the thread at once; throws std::system_error when the system refuses it.
    static std::shared_ptr<WorkerEnd> start(ExchangeProc proc);

private:
    explicit TExchange(ExchangeProc proc);
    static void threadMain(TExchange* self, WorkerEnd* end);
    void Execute();

    ExchangeProc FExchangeProc;
};

}  // namespace talpir::window
