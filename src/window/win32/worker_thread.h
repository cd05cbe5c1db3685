// TExchange: the worker thread that runs one transfer so that the window stays responsive.
#pragma once

#include "window/win32/windows_api.h"

#include <atomic>
#include <functional>

// Runs its procedure once on a thread of its own. When the procedure is over it calls ended
// (still on the worker), which tells the owner that it may free the object; the destructor
// waits for the thread's last step.
class TExchange final {
public:
    using ExchangeProc = std::function<bool()>;

    // Starts at once.
    TExchange(ExchangeProc proc, std::function<void()> ended);
    ~TExchange();
    TExchange(const TExchange&) = delete;
    TExchange& operator=(const TExchange&) = delete;

    // Waits for the thread to end; harmless when it never started.
    void wait();
    bool finished() const { return m_ended.load(); }

private:
    void start();
    static unsigned __stdcall threadMain(void* self);
    void run();

    ExchangeProc FExchangeProc;
    std::function<void()> m_endedNotice;
    HANDLE m_thread = nullptr;
    std::atomic<bool> m_ended{false};
};
