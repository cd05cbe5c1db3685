// ErrorBoxes: message boxes that leave the window usable, each on a thread of its own.
#pragma once

#include "window/win32/windows_api.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A box on the window's own thread would either disable the window (owned) or be run by its
// modal loop; on a thread of its own, with no owner, it holds nobody.
class ErrorBoxes {
public:
    ErrorBoxes();
    ~ErrorBoxes();
    ErrorBoxes(const ErrorBoxes&) = delete;
    ErrorBoxes& operator=(const ErrorBoxes&) = delete;

    // Shows text under caption with an OK button; closed runs on the box's thread once the
    // box is gone, however it went.
    void show(const std::wstring& text, const std::wstring& caption, std::function<void()> closed);
    // Closes every box still open and waits for their threads.
    void closeAll();

private:
    struct Box;
    static unsigned __stdcall boxMain(void* box);
    void reapEnded();

    std::mutex m_mutex;
    std::vector<std::unique_ptr<Box>> m_boxes;
};
