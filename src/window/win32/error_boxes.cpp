// ErrorBoxes: MessageBoxW on small threads, and closing them when the window goes.
#include "window/win32/error_boxes.h"

#include <process.h>

#include <atomic>
#include <utility>

struct ErrorBoxes::Box {
    std::wstring text;
    std::wstring caption;
    std::function<void()> closed;
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    std::atomic<bool> ended{false};
};

namespace {

constexpr DWORD kCloseRetryMs = 10;  // a box may not stand yet when it is asked to close

BOOL CALLBACK pressOk(HWND box, LPARAM) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
}

}  // namespace

ErrorBoxes::ErrorBoxes() = default;

ErrorBoxes::~ErrorBoxes() {
    closeAll();
}

void ErrorBoxes::show(const std::wstring& text, const std::wstring& caption,
                      std::function<void()> closed) {
    reapEnded();
    auto box = std::make_unique<Box>();
    box->text = text;
    box->caption = caption;
    box->closed = std::move(closed);
    unsigned threadId = 0;
    const std::uintptr_t handle =
        _beginthreadex(nullptr, 0, &ErrorBoxes::boxMain, box.get(), CREATE_SUSPENDED, &threadId);
    if (handle == 0) {
        // Nobody could press OK: let the waiting side go on as if it had been.
        if (box->closed) {
            box->closed();
        }
        return;
    }
    box->thread = reinterpret_cast<HANDLE>(handle);
    box->threadId = threadId;
    Box* started = box.get();
    {
        std::lock_guard lock(m_mutex);
        m_boxes.push_back(std::move(box));
    }
    ResumeThread(started->thread);
}

unsigned __stdcall ErrorBoxes::boxMain(void* raw) {
    auto* box = static_cast<Box*>(raw);
    MessageBoxW(nullptr, box->text.c_str(), box->caption.c_str(),
                MB_OK | MB_SETFOREGROUND | MB_TOPMOST);
    if (box->closed) {
        box->closed();
    }
    box->ended.store(true);
    return 0;
}

void ErrorBoxes::closeAll() {
    std::vector<std::unique_ptr<Box>> boxes;
    {
        std::lock_guard lock(m_mutex);
        boxes.swap(m_boxes);
    }
    // A box that is being made may send to this thread's windows (activation): those messages
    // are answered while waiting, or neither side would go on.
    for (const auto& box : boxes) {
        while (WaitForSingleObject(box->thread, 0) == WAIT_TIMEOUT) {
            EnumThreadWindows(box->threadId, &pressOk, 0);
            MsgWaitForMultipleObjects(1, &box->thread, FALSE, kCloseRetryMs, QS_SENDMESSAGE);
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        CloseHandle(box->thread);
    }
}

// Frees the threads of boxes already closed.
void ErrorBoxes::reapEnded() {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_boxes, [](const std::unique_ptr<Box>& box) {
        if (!box->ended.load() || WaitForSingleObject(box->thread, INFINITE) != WAIT_OBJECT_0) {
            return false;
        }
        CloseHandle(box->thread);
        return true;
    });
}
