// PostQueue: a locked queue drained on the UI thread when the face wakes it.
#include "window/post_queue.h"

#include <utility>

namespace talpir::window {

void PostQueue::post(std::function<void()> change) {
    bool mustWake = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return;  // the change is freed outside the lock: its captures may post again
        }
        m_pending.push_back(std::move(change));
        mustWake = !m_woken;
        m_woken = true;
    }
    if (mustWake) {
        wake();
    }
}

// A wake-up that could not be sent is none: the next post tries again, and runStalled() runs
// what is pending meanwhile.
void PostQueue::wake() {
    if (!m_wake || !m_wake()) {
        std::lock_guard lock(m_mutex);
        m_woken = false;
    }
}

// Entered once per wake-up, which is spent here: a change posted from now on wakes again, so a
// modal box opened by a change below still sees it run.
void PostQueue::runPending() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = false;
    }
    for (;;) {
        std::function<void()> change;
        {
            std::lock_guard lock(m_mutex);
            if (m_closed || m_pending.empty()) {
                return;
            }
            change = std::move(m_pending.front());
            m_pending.pop_front();
        }
        change();
    }
}

// Whether or not a wake-up is on its way: one that never arrives (a modal loop of the system
// may take a message and drop it) would otherwise hold every later change for good, as no
// post wakes again while one is counted as sent.
void PostQueue::runStalled() {
    {
        std::lock_guard lock(m_mutex);
        if (m_pending.empty()) {
            return;
        }
    }
    runPending();
}

void PostQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_pending);
    }
    // Freed outside the lock: a captured object's destructor may post again.
}

}  // namespace talpir::window
