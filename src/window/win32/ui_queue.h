// UiQueue: changes from other threads, run in order on the window's thread.
#pragma once

#include "window/win32/windows_api.h"

#include <deque>
#include <functional>
#include <mutex>

// A locked queue and one posted message that tells the window to run it, so that nothing is
// lost in the system's queue: what is left when the window goes is freed here.
class UiQueue {
public:
    // message: the window's private message that calls runPending().
    explicit UiQueue(UINT message) : m_message(message) {}

    // From here on post() wakes target.
    void open(HWND target);
    // Drops what is pending and everything posted from now on.
    void close();

    // Any thread.
    void post(std::function<void()> change);
    // The window's thread, on its private message.
    void runPending();

private:
    const UINT m_message;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_pending;
    HWND m_target = nullptr;  // null: closed
    bool m_woken = false;     // a wake-up message is on its way
};
