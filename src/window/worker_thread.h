// TExchange: the worker thread that runs one transfer so that the window stays responsive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace talpir::window {

// The end of one worker, which outlives it: whoever must wait for the worker keeps this.
class WorkerEnd {
public:
    // Returns once the worker's procedure is over and the worker freed; all it did is then
    // seen by the caller.
    void wait();
    // As wait(), for at most limit; false when the worker is still running then.
    bool waitFor(std::chrono::milliseconds limit);
    bool ended() const;

private:
    friend class TExchange;
    void mark();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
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
    static void threadMain(TExchange* self);
    void Execute();

    ExchangeProc FExchangeProc;
    const std::shared_ptr<WorkerEnd> m_end = std::make_shared<WorkerEnd>();
};

}  // namespace talpir::window
