// A window face made of records: what the controller drew, in order, and answers it is given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "window/post_queue.h"
#include "window/window_view.h"

namespace talpir::test {

class FakeView : public window::WindowView {
public:
    // Drawn state.
    std::string caption = "СТАРТ";
    bool runEnabled = true;
    bool portEnabled = true;
    bool fileEnabled = true;
    bool browseEnabled = true;
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    std::string status;
    std::string port = "COM1";
    std::string file;
    window::Placement place;
    std::vector<settings::Rect> screens = {{0, 0, 1024, 768}};

    // Every change of a control, in order ("caption Прервать", "browse off", ...).
    std::vector<std::string> log;
    std::vector<std::string> statusTexts;
    std::vector<std::string> questions;
    std::vector<std::string> errorBoxes;
    std::vector<std::string> fatalErrors;
    std::vector<window::FileDialogSetup> dialogs;

    // Answers, taken in order; a missing one is Yes / cancel.
    std::deque<bool> answers;
    std::deque<std::optional<std::string>> picks;
    // Runs while a question is open, before it is answered.
    std::function<void()> whileAsking;
    // The engine's open box is closed by calling this; empty when none is open.
    std::function<void()> closeErrorBox;
    // What the UI thread runs when woken: the controller's runPosted().
    std::function<void()> runPosted;

    void setRunCaption(const std::string& c) override { note("caption " + c), caption = c; }
    void setRunEnabled(bool e) override { note(std::string("run ") + onOff(e)), runEnabled = e; }
    void setInputEnabled(window::Input input, bool e) override;
    void setProgressRange(int min, int max) override { minimum = min, maximum = max; }
    void setProgressPosition(int p) override {
        note("position " + std::to_string(p)), position = p;
    }
    void setStatusText(const std::string& t) override { status = t, statusTexts.push_back(t); }
    std::string portText() override { return port; }
    void setPortText(const std::string& t) override { note("port " + t), port = t; }
    std::string fileText() override { return file; }
    void setFileText(const std::string& t) override { note("file " + t), file = t; }
    bool askYesNo(const std::string& text, const std::string& title) override;
    void showErrorBox(const std::string& text, std::function<void()> closed) override {
        errorBoxes.push_back(text);
        closeErrorBox = std::move(closed);
    }
    void showFatalError(const std::string& text) override { fatalErrors.push_back(text); }
    std::optional<std::string> pickFile(const window::FileDialogSetup& setup) override;
    window::Placement placement() override { return place; }
    void applyPlacement(const window::Placement& p) override;
    settings::Rect frame() override { return {place.left, place.top, 433, 172}; }
    std::vector<settings::Rect> screenAreas() override { return screens; }

    // The wake-up to give the controller: it lets pumpUntil() go on.
    window::PostQueue::Wake waker();
    // Runs what the worker posted until done() holds; false when the deadline passed first.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Runs what has been posted so far.
    void pump();

private:
    static const char* onOff(bool on) { return on ? "on" : "off"; }
    void note(std::string entry) { log.push_back(std::move(entry)); }

    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    bool m_woken = false;
};

}  // namespace talpir::test
