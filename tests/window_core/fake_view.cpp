// The recording window face.
#include "fake_view.h"

namespace talpir::test {

// Each change is logged before it is stored, so log keeps the order of changes across all
// controls.
void FakeView::setInputEnabled(window::Input input, bool e) {
    switch (input) {
        case window::Input::PortSelector:
            note(std::string("port ") + onOff(e));
            portEnabled = e;
            break;
        case window::Input::FileField:
            note(std::string("file ") + onOff(e));
            fileEnabled = e;
            break;
        case window::Input::BrowseButton:
            note(std::string("browse ") + onOff(e));
            browseEnabled = e;
            break;
    }
}

// The question is recorded before whileAsking runs, so the hook can act while the question is
// open; with no queued answer the reply is Yes.
bool FakeView::askYesNo(const std::string& text, const std::string& title) {
    questions.push_back(title + ": " + text);
    if (whileAsking) {
        whileAsking();
    }
    if (answers.empty()) {
        return true;
    }
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
}

// With no queued pick the dialog counts as cancelled; a queued nullopt also cancels.
std::optional<std::string> FakeView::pickFile(const window::FileDialogSetup& setup) {
    dialogs.push_back(setup);
    if (picks.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> pick = picks.front();
    picks.pop_front();
    return pick;
}

void FakeView::applyPlacement(const window::Placement& p) {
    note("place " + std::to_string(p.left) + "," + std::to_string(p.top) + " " +
         std::to_string(static_cast<int>(p.state)));
    place = p;
}

// The returned function may be called from the worker thread: it sets m_woken under the mutex,
// then wakes pumpUntil().
window::PostQueue::Wake FakeView::waker() {
    return [this] {
        {
            std::lock_guard lock(m_mutex);
            m_woken = true;
        }
        m_wakeUp.notify_all();
        return true;
    };
}

void FakeView::pump() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = false;  // before the run: a wake-up from now on is one more
    }
    if (runPosted) {
        runPosted();
    }
}

bool FakeView::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        pump();
        if (done()) {
            return true;
        }
        std::unique_lock lock(m_mutex);
        // A wake that comes between pump() and this wait leaves m_woken true, so it is not lost;
        // false comes only when the deadline passes with no wake.
        if (!m_wakeUp.wait_until(lock, until, [this] { return m_woken; })) {
            return false;
        }
    }
}

}  // namespace talpir::test
