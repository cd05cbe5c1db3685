// PostQueue: changes from other threads, run in order on the UI thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace talpir::window {

// A locked queue and at most one wake-up on its way to the UI thread, which then runs what is
// queued. Nothing is left to the toolkit's queue: what is pending when the window goes is freed
// here, and nothing runs once the queue is closed.
class PostQueue {
public:
    // Asks the UI thread to call runPending() soon; false when the request could not be made.
    // Called from any thread, outside the queue's lock.
    using Wake = std::function<bool()>;

    explicit PostQueue(Wake wake) : m_wake(std::move(wake)) {}
    PostQueue(const PostQueue&) = delete;
    PostQueue& operator=(const PostQueue&) = delete;

    // Any thread. Dropped once the queue is closed.
    void post(std::function<void()> change);
    // The UI thread, when woken. Each change runs outside the lock, one at a time: a change
    // may open a modal box whose loop runs this again, or post more.
    void runPending();
    // The UI thread, between two of its messages and on a timer: runs what is pending, as
    // after a wake-up that could not be sent or that was lost on the way.
    void runStalled();
    // Drops what is pending and everything posted from now on; the UI thread.
    void close();

private:
    void wake();

    const Wake m_wake;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_pending;
    bool m_closed = false;
    bool m_woken = false;  // a wake-up is on its way: the drain it starts finds what is pending
};

}  // namespace talpir::window
