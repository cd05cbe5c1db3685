// talpir-programmer: start-up of the operator window on Win32.
#include "window/win32/windows_api.h"

#include <commctrl.h>

#include <exception>
#include <string>

#include "text/wide_text.h"
#include "window/win32/main_window.h"

namespace {

// The standard error box: the application's title as caption, a full stop after the text.
void showFatal(const std::string& message) {
    std::wstring text = talpir::text::toWide(message);
    // "Port busy" becomes "Port busy."; an empty message, as from the catch-all below, stays
    // empty.
    if (!text.empty() && text.back() != L'.') {
        text += L'.';
    }
    MessageBoxW(nullptr, text.c_str(), applicationTitle(executablePath()).c_str(),
                MB_OK | MB_ICONSTOP);
}

int runMessageLoop(TfrUpdateOvr& window) {
    MSG message;
    BOOL got;
    // GetMessageW returns zero for WM_QUIT and -1 on failure, which ends the program with exit
    // code 1.
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) {
            return 1;
        }
        // Messages that IsDialogMessageW takes, such as Tab between controls, are already handled
        // and are not dispatched again.
        if (!window.preTranslate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Runs after every message, so controller changes whose wake-up post failed still run.
        window.runStalledPosts();
    }
    // WM_QUIT carries PostQuitMessage's code in wParam, here the zero from the window's
    // destruction.
    return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    try {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = ICC_WIN95_CLASSES;
        InitCommonControlsEx(&controls);
        TfrUpdateOvr window;
        window.show();
        return runMessageLoop(window);
    } catch (const std::exception& error) {
        showFatal(error.what());
    } catch (...) {
        showFatal("");
    }
    return 1;
}
