// talpir-console-probe: runs a program in a console of its own and prints what the console
// shows, for the Wine tests of the console output.
//
//   talpir-console-probe COLUMNS EXE [ARG...]
//
// Prints, UTF-8 on its own standard output: every line the console holds (trailing blanks
// cut), then "exit N" and "code page BEFORE AFTER" (the console's output code page around the
// run). Exit status 0 when the program ran, 2 for a bad command line, 3 when there is no
// console or the program does not end within a minute.
#include <windows.h>

#include <string>

#include "text/wide_text.h"

namespace {

constexpr DWORD kRunMs = 60000;
constexpr SHORT kRows = 200;

HANDLE g_out = INVALID_HANDLE_VALUE;

void print(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(g_out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The command line Windows programs parse back into the same arguments.
std::wstring quoted(const std::wstring& arg) {
    std::wstring text = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        text.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        text += c;
    }
    text.append(slashes * 2, L'\\');
    return text + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    const int columns = argc >= 3 ? _wtoi(argv[1]) : 0;
    if (columns < 20 || columns > 500) {
        print("usage: talpir-console-probe COLUMNS EXE [ARG...]");
        return 2;
    }
    FreeConsole();
    if (!AllocConsole()) {
        print("no console: " + talpir::text::systemMessage(GetLastError()));
        return 3;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    const HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) {
        print("no console buffer: " + talpir::text::systemMessage(GetLastError()));
        return 3;
    }
    // The window first, so that the buffer may shrink under it.
    SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), 24};
    const COORD size{static_cast<SHORT>(columns), kRows};
    SetConsoleWindowInfo(screen, TRUE, &window);
    SetConsoleScreenBufferSize(screen, size);
    SetConsoleWindowInfo(screen, TRUE, &window);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info)) {
        print("no console buffer info: " + talpir::text::systemMessage(GetLastError()));
        return 3;
    }
    if (info.srWindow.Right - info.srWindow.Left + 1 != columns) {
        print("the console is not " + std::to_string(columns) +
              " columns wide: " + std::to_string(info.srWindow.Left) + ".." +
              std::to_string(info.srWindow.Right) + " of " + std::to_string(info.dwSize.X));
        return 3;
    }
    const UINT codePageBefore = GetConsoleOutputCP();

    std::wstring commandLine = quoted(argv[2]);
    for (int i = 3; i < argc; ++i) {
        commandLine += L" " + quoted(argv[i]);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        print("cannot start the program: " + talpir::text::systemMessage(GetLastError()));
        return 3;
    }
    if (WaitForSingleObject(process.hProcess, kRunMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        print("the program did not end");
        return 3;
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);

    GetConsoleScreenBufferInfo(screen, &info);
    std::wstring row(static_cast<std::size_t>(columns), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(columns), COORD{0, y},
                                    &read);
        std::wstring line = row.substr(0, read);
        line.erase(line.find_last_not_of(L' ') + 1);
        if (!line.empty() || y < info.dwCursorPosition.Y) {
            print(talpir::text::fromWide(line));
        }
    }
    print("exit " + std::to_string(exitCode));
    print("code page " + std::to_string(codePageBefore) + " " +
          std::to_string(GetConsoleOutputCP()));
    return 0;
}
