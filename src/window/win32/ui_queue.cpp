// UiQueue: a locked queue drained on the window's private message.
#include "window/win32/ui_queue.h"

#include <utility>

void UiQueue::open(HWND target) {
    std::lock_guard lock(m_mutex);
    m_target = target;
}

void UiQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_target = nullptr;
        dropped.swap(m_pending);
    }
    // Freed outside the lock: a captured object's destructor may post again.
}

void UiQueue::post(std::function<void()> change) {
    std::lock_guard lock(m_mutex);
    if (!m_target) {
        return;
    }
    m_pending.push_back(std::move(change));
    if (!m_woken && PostMessageW(m_target, m_message, 0, 0)) {
        m_woken = true;
    }
}

// One at a time and outside the lock: a change may open a modal box, whose message loop
// runs this again, or may post more.
void UiQueue::runPending() {
    for (;;) {
        std::function<void()> change;
        {
            std::lock_guard lock(m_mutex);
            m_woken = false;
            if (m_pending.empty()) {
                return;
            }
            change = std::move(m_pending.front());
            m_pending.pop_front();
        }
        change();
    }
}
