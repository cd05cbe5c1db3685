// talpir-window-probe: reads the operator window of another process for the Wine window tests,
// and times its start.
//
//   wait-window MS                  the window is shown
//   layout                          every control: id left top width height enabled text
//   control ID                      one control: enabled text
//   wait-control ID TEXT STATE MS   until it reads TEXT and is STATE (enabled, disabled, any)
//   window                          the window itself: enabled or disabled
//   ports                           opens the port list as the operator would, prints it,
//                                   closes it
//   wait-focus ID MS                until the keyboard focus is in the control ID
//   status                          the status line
//   wait-status TEXT MS             until the status line reads TEXT
//   wait-box CAPTION MS             a message box of the window: prints its text
//   box-button CAPTION ID           centre of a button of that box, in the box's client area
//   box-control CAPTION ID          the text of a control of that box
//   drop PATH                       drops the file PATH on the window
//   close MS                        asks the window to close and waits until it is gone
//                                   (0: does not wait)
//   startup EXE MS                  starts EXE, prints the ms until its window shows, closes it
//
// Texts are UTF-8. Exit status 0 when done, 1 when a wait ran out (what was seen is printed),
// 2 for a bad command line.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/wide_text.h"
#include "window/win32/control_ids.h"
#include "window/win32/windows_api.h"
#include "window/window_controller.h"

#include <commctrl.h>
#include <shlobj.h>

namespace {

using talpir::text::toWide;

constexpr DWORD kPollMs = 5;           // between two looks at the window
constexpr UINT kSendTimeoutMs = 2000;  // a window that does not answer in this time is hung
constexpr int kExitTimeout = 1;
constexpr int kExitUsage = 2;

void print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

HWND findWindow() {
    return FindWindowW(L"TfrUpdateOvr", toWide(talpir::window::texts::kCaption).c_str());
}

// Waits until check() holds or ms have passed; a look is cheap, so it polls.
template <typename Check>
bool waitFor(DWORD ms, Check check) {
    const ULONGLONG deadline = GetTickCount64() + ms;
    for (;;) {
        if (check()) {
            return true;
        }
        if (GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(kPollMs);
    }
}

// WM_GETTEXT is carried between processes by the system.
std::string textOf(HWND control) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                             &length)) {
        return "<no answer>";
    }
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied);
    text.resize(copied);
    return talpir::text::fromWide(text);
}

// SB_GETTEXTW is not carried between processes: the text is fetched through a buffer made in
// the window's own process.
std::string statusText(HWND window) {
    HWND bar = GetDlgItem(window, kIdStatusBar1);
    DWORD processId = 0;
    GetWindowThreadProcessId(bar, &processId);
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (!bar || !process) {
        return "<no status bar>";
    }
    std::string result = "<no answer>";
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(bar, SB_GETTEXTLENGTHW, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                            &answer)) {
        const std::size_t chars = LOWORD(answer) + 1;
        void* remote = VirtualAllocEx(process, nullptr, chars * sizeof(wchar_t),
                                      MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        std::wstring text(chars, L'\0');
        SIZE_T read = 0;
        if (remote &&
            SendMessageTimeoutW(bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(remote),
                                SMTO_ABORTIFHUNG, kSendTimeoutMs, &answer) &&
            ReadProcessMemory(process, remote, text.data(), chars * sizeof(wchar_t), &read)) {
            text.resize(LOWORD(answer));
            result = talpir::text::fromWide(text);
        }
        if (remote) {
            VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        }
    }
    CloseHandle(process);
    return result;
}

std::string controlLine(HWND control) {
    return std::string(IsWindowEnabled(control) ? "enabled " : "disabled ") + textOf(control);
}

// A dialog of the window's process: its own boxes, owned or not.
struct BoxSearch {
    DWORD processId;
    std::wstring caption;
    HWND found = nullptr;
};

BOOL CALLBACK matchBox(HWND candidate, LPARAM data) {
    auto* search = reinterpret_cast<BoxSearch*>(data);
    wchar_t className[16] = {};
    GetClassNameW(candidate, className, 16);
    DWORD processId = 0;
    GetWindowThreadProcessId(candidate, &processId);
    if (processId == search->processId && IsWindowVisible(candidate) &&
        std::wstring(className) == L"#32770" && toWide(textOf(candidate)) == search->caption) {
        search->found = candidate;
        return FALSE;
    }
    return TRUE;
}

// The text of a message box: its static control that is not an icon.
std::string boxText(HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[16] = {};
        GetClassNameW(child, className, 16);
        if (std::wstring(className) == L"Static" || std::wstring(className) == L"STATIC") {
            const std::string text = textOf(child);
            if (!text.empty()) {
                return text;
            }
        }
    }
    return {};
}

// A file dropped on the window as Explorer drops it: the DROPFILES block is made in the
// window's own process (a handle of this one means nothing there), then WM_DROPFILES posted.
int commandDrop(HWND window, const std::wstring& path) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
    if (!process) {
        print("cannot open the window's process");
        return kExitTimeout;
    }
    std::vector<char> block(sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t), 0);
    auto* header = reinterpret_cast<DROPFILES*>(block.data());
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::copy(path.begin(), path.end(),
              reinterpret_cast<wchar_t*>(block.data() + sizeof(DROPFILES)));
    void* remote =
        VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    const bool sent = remote &&
                      WriteProcessMemory(process, remote, block.data(), block.size(), nullptr) &&
                      PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0);
    CloseHandle(process);
    if (!sent) {
        print("cannot drop the file");
        return kExitTimeout;
    }
    return 0;
}

int commandLayout(HWND window) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r{};
        GetWindowRect(child, &r);  // a combo box's list is a window of its own
        MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&r), 2);
        print(std::to_string(GetDlgCtrlID(child)) + " " + std::to_string(r.left) + " " +
              std::to_string(r.top) + " " + std::to_string(r.right - r.left) + " " +
              std::to_string(r.bottom - r.top) + " " + controlLine(child));
    }
    RECT client{};
    GetClientRect(window, &client);
    print("client " + std::to_string(client.right) + " " + std::to_string(client.bottom));
    return 0;
}

// The control of the window that holds the keyboard focus (a combo box's edit counts as the
// combo box); 0 when none does.
int focusedControl(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) {
        return 0;
    }
    for (HWND at = info.hwndFocus; at; at = GetParent(at)) {
        if (GetParent(at) == window) {
            return GetDlgCtrlID(at);
        }
    }
    return 0;
}

// The drop-down is shown, so that the window refreshes the list first.
int commandPorts(HWND window) {
    HWND combo = GetDlgItem(window, kIdNameComPort);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(combo, CB_SHOWDROPDOWN, TRUE, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                        &ignored);
    DWORD_PTR count = 0;
    SendMessageTimeoutW(combo, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &count);
    for (DWORD_PTR i = 0; i < count; ++i) {
        DWORD_PTR length = 0;
        SendMessageTimeoutW(combo, CB_GETLBTEXTLEN, i, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                            &length);
        std::wstring item(length + 1, L'\0');
        DWORD_PTR copied = 0;
        SendMessageTimeoutW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()),
                            SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied);
        item.resize(copied);
        print(talpir::text::fromWide(item));
    }
    SendMessageTimeoutW(combo, CB_SHOWDROPDOWN, FALSE, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                        &ignored);
    return 0;
}

int commandWaitControl(HWND window, int id, const std::string& text, const std::string& state,
                       DWORD ms) {
    HWND control = GetDlgItem(window, id);
    const bool matched = control && waitFor(ms, [&] {
                             const bool enabled = IsWindowEnabled(control);
                             const bool stateOk = state == "any" || (state == "enabled") == enabled;
                             return stateOk && textOf(control) == text;
                         });
    if (!matched) {
        print("control " + std::to_string(id) +
              " reads: " + (control ? controlLine(control) : std::string("<missing>")));
        return kExitTimeout;
    }
    return 0;
}

int commandWaitStatus(HWND window, const std::string& text, DWORD ms) {
    if (!waitFor(ms, [&] { return statusText(window) == text; })) {
        print("status reads: " + statusText(window));
        return kExitTimeout;
    }
    return 0;
}

HWND findBox(HWND window, const std::string& caption) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    BoxSearch search{processId, toWide(caption)};
    EnumWindows(&matchBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

int commandBoxButton(HWND window, const std::string& caption, int id) {
    HWND box = findBox(window, caption);
    HWND button = box ? GetDlgItem(box, id) : nullptr;
    if (!button) {
        print("no button " + std::to_string(id) + " in a box captioned " + caption);
        return kExitTimeout;
    }
    RECT r{};
    GetWindowRect(button, &r);
    MapWindowPoints(HWND_DESKTOP, box, reinterpret_cast<POINT*>(&r), 2);
    print(std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2));
    return 0;
}

int commandBoxControl(HWND window, const std::string& caption, int id) {
    HWND box = findBox(window, caption);
    HWND control = box ? GetDlgItem(box, id) : nullptr;
    if (!control) {
        print("no control " + std::to_string(id) + " in a box captioned " + caption);
        return kExitTimeout;
    }
    print(textOf(control));
    return 0;
}

int commandWaitBox(HWND window, const std::string& caption, DWORD ms) {
    HWND box = nullptr;
    if (!waitFor(ms, [&] { return (box = findBox(window, caption)) != nullptr; })) {
        print("no box captioned " + caption);
        return kExitTimeout;
    }
    print(boxText(box));
    return 0;
}

int commandClose(HWND window, DWORD ms) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (ms > 0 && !waitFor(ms, [&] { return !IsWindow(window); })) {
        print("the window is still there");
        return kExitTimeout;
    }
    return 0;
}

// From the call that makes the process to its window being visible: what an operator waits.
int commandStartup(const std::wstring& exe, DWORD ms) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring commandLine = L"\"" + exe + L"\"";
    LARGE_INTEGER frequency, start, shown;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
        print("cannot start the program");
        return kExitUsage;
    }
    HWND window = nullptr;
    const bool visible = waitFor(ms, [&] {
        window = findWindow();
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        return window && owner == info.dwProcessId && IsWindowVisible(window);
    });
    QueryPerformanceCounter(&shown);
    int status = 0;
    if (visible) {
        print(std::to_string((shown.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart));
        status = commandClose(window, ms);
    } else {
        print("the window did not show");
        TerminateProcess(info.hProcess, 1);
        status = kExitTimeout;
    }
    if (WaitForSingleObject(info.hProcess, ms) != WAIT_OBJECT_0) {
        print("the program did not end");
        status = kExitTimeout;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return status;
}

DWORD milliseconds(const std::wstring& text) {
    return static_cast<DWORD>(std::wcstoul(text.c_str(), nullptr, 10));
}

int run(const std::vector<std::wstring>& args) {
    if (args.size() == 3 && args[0] == L"startup") {
        return commandStartup(args[1], milliseconds(args[2]));
    }
    if (args.size() == 2 && args[0] == L"wait-window") {
        HWND window = nullptr;
        if (!waitFor(milliseconds(args[1]), [&] {
                window = findWindow();
                return window && IsWindowVisible(window);
            })) {
            print("no window");
            return kExitTimeout;
        }
        return 0;
    }
    HWND window = findWindow();
    if (!window) {
        print("no window");
        return kExitTimeout;
    }
    const std::string arg1 = args.size() > 1 ? talpir::text::fromWide(args[1]) : std::string();
    if (args.size() == 1 && args[0] == L"layout") {
        return commandLayout(window);
    }
    if (args.size() == 1 && args[0] == L"window") {
        print(IsWindowEnabled(window) ? "enabled" : "disabled");
        return 0;
    }
    if (args.size() == 1 && args[0] == L"ports") {
        return commandPorts(window);
    }
    if (args.size() == 1 && args[0] == L"status") {
        print(statusText(window));
        return 0;
    }
    if (args.size() == 2 && args[0] == L"control") {
        HWND control = GetDlgItem(window, std::stoi(arg1));
        print(control ? controlLine(control) : "<missing>");
        return control ? 0 : kExitTimeout;
    }
    if (args.size() == 5 && args[0] == L"wait-control") {
        return commandWaitControl(window, std::stoi(arg1), talpir::text::fromWide(args[2]),
                                  talpir::text::fromWide(args[3]), milliseconds(args[4]));
    }
    if (args.size() == 3 && args[0] == L"wait-focus") {
        const int id = std::stoi(arg1);
        if (!waitFor(milliseconds(args[2]), [&] { return focusedControl(window) == id; })) {
            print("the focus is in control " + std::to_string(focusedControl(window)));
            return kExitTimeout;
        }
        return 0;
    }
    if (args.size() == 3 && args[0] == L"wait-status") {
        return commandWaitStatus(window, arg1, milliseconds(args[2]));
    }
    if (args.size() == 3 && args[0] == L"wait-box") {
        return commandWaitBox(window, arg1, milliseconds(args[2]));
    }
    if (args.size() == 3 && args[0] == L"box-button") {
        return commandBoxButton(window, arg1, std::stoi(talpir::text::fromWide(args[2])));
    }
    if (args.size() == 3 && args[0] == L"box-control") {
        return commandBoxControl(window, arg1, std::stoi(talpir::text::fromWide(args[2])));
    }
    if (args.size() == 2 && args[0] == L"drop") {
        return commandDrop(window, args[1]);
    }
    if (args.size() == 2 && args[0] == L"close") {
        return commandClose(window, milliseconds(args[1]));
    }
    print("usage: see the head of window_probe.cpp");
    return kExitUsage;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // UTF-8 bytes as they are, lines end in \n
    // Places in the window's own pixels, whatever the DPI: the probe is DPI aware as it is.
    using SetAwareFn = BOOL(WINAPI*)();
    if (const auto setAware = reinterpret_cast<SetAwareFn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDPIAware")))) {
        setAware();
    }
    return run(std::vector<std::wstring>(argv + 1, argv + argc));
}
