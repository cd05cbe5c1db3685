// The console on Windows. Texts reach a console as UTF-16 through WriteConsoleW, so they read
// right whatever its code page, which is never touched; pipes and files get the UTF-8 bytes.
// The C library's standard output and error, when consoles, are led into a pipe whose bytes
// one thread hands to the console: every printf of the program stays as it is.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "cli/console.h"
#include "text/wide_text.h"

namespace talpir::cli {

// Files are handles here, never a standard stream's number, and there is no SIGPIPE.
void prepareProcess() {}

namespace {

constexpr DWORD kChunk = 4096;
constexpr DWORD kDrainMs = 5000;  // at exit, for the relay to hand on what is left
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
constexpr DWORD ENABLE_VIRTUAL_TERMINAL_PROCESSING = 0x0004;
#endif

struct Relay {
    bool prepared = false;
    HANDLE console = INVALID_HANDLE_VALUE;  // where standard output or error showed
    bool isConsole[3] = {};                 // by descriptor
    int saved[3] = {-1, -1, -1};            // the descriptors as they were, for the exit
    int pipeFd = -1;
    HANDLE pipeRead = nullptr;
    HANDLE thread = nullptr;
    DWORD originalMode = 0;
    bool modeChanged = false;
    bool cursorControl = false;
};

Relay g_relay;

// The length of data that ends on a whole UTF-8 character: a character split between two
// reads waits for its rest.
std::size_t wholeCharacters(const std::string& data) {
    std::size_t start = data.size();
    int continuation = 0;
    while (start > 0 && continuation < 3 &&
           (static_cast<unsigned char>(data[start - 1]) & 0xC0) == 0x80) {
        --start;
        ++continuation;
    }
    if (start == 0) {
        return data.size();
    }
    const auto lead = static_cast<unsigned char>(data[start - 1]);
    const std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return data.size() - (start - 1) < needed ? start - 1 : data.size();
}

DWORD WINAPI relayBytes(void*) {
    std::string pending;
    char chunk[kChunk];
    DWORD got = 0;
    while (ReadFile(g_relay.pipeRead, chunk, kChunk, &got, nullptr) && got > 0) {
        pending.append(chunk, got);
        const std::size_t whole = wholeCharacters(pending);
        const std::wstring wide = text::toWide(pending.substr(0, whole));
        pending.erase(0, whole);
        DWORD written = 0;
        for (std::size_t at = 0; at < wide.size(); at += written) {
            if (!WriteConsoleW(g_relay.console, wide.data() + at,
                               static_cast<DWORD>(wide.size() - at), &written, nullptr) ||
                written == 0) {
                break;
            }
        }
    }
    return 0;
}

void restoreMode() {
    if (g_relay.modeChanged) {
        SetConsoleMode(g_relay.console, g_relay.originalMode);
        g_relay.modeChanged = false;
    }
}

// The descriptors go back to the console and the pipe closes, so the relay reads its end,
// writes the rest and stops; the console's mode is put back as it was found.
void finishRelay() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd = 1; fd <= 2; ++fd) {
        if (g_relay.saved[fd] >= 0) {
            _dup2(g_relay.saved[fd], fd);
        }
    }
    if (g_relay.pipeFd >= 0) {
        _close(g_relay.pipeFd);
        g_relay.pipeFd = -1;
    }
    if (g_relay.thread != nullptr) {
        WaitForSingleObject(g_relay.thread, kDrainMs);
    }
    restoreMode();
}

// A second Ctrl+C ends the program from the system's handler, past the exit's own work.
BOOL WINAPI onEnding(DWORD) {
    restoreMode();
    return FALSE;
}

// Some consoles take the mode and still show the sequences as text (Wine's): a harmless one
// (show the cursor) is written, and blanked again when it moved the cursor.
bool interpretsSequences(HANDLE console) {
    static constexpr wchar_t kProbe[] = L"\x1b[?25h";
    constexpr DWORD kLength = sizeof kProbe / sizeof kProbe[0] - 1;
    CONSOLE_SCREEN_BUFFER_INFO before;
    CONSOLE_SCREEN_BUFFER_INFO after;
    DWORD written = 0;
    if (!GetConsoleScreenBufferInfo(console, &before) ||
        !WriteConsoleW(console, kProbe, kLength, &written, nullptr) ||
        !GetConsoleScreenBufferInfo(console, &after)) {
        return false;
    }
    if (after.dwCursorPosition.X == before.dwCursorPosition.X &&
        after.dwCursorPosition.Y == before.dwCursorPosition.Y) {
        return true;
    }
    FillConsoleOutputCharacterW(console, L' ', kLength, before.dwCursorPosition, &written);
    SetConsoleCursorPosition(console, before.dwCursorPosition);
    return false;
}

bool startRelay() {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
        return false;
    }
    g_relay.pipeFd = _open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_TEXT);
    if (g_relay.pipeFd < 0) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return false;
    }
    g_relay.pipeRead = readEnd;
    // The console's handle is a copy's: the descriptor's own closes when the pipe takes its
    // place.
    g_relay.console = INVALID_HANDLE_VALUE;
    for (int fd = 1; fd <= 2; ++fd) {
        if (g_relay.isConsole[fd]) {
            g_relay.saved[fd] = _dup(fd);
            if (g_relay.console == INVALID_HANDLE_VALUE) {
                g_relay.console = reinterpret_cast<HANDLE>(_get_osfhandle(g_relay.saved[fd]));
            }
        }
    }
    g_relay.thread = CreateThread(nullptr, 0, relayBytes, nullptr, 0, nullptr);
    if (g_relay.thread == nullptr || g_relay.console == INVALID_HANDLE_VALUE) {
        _close(g_relay.pipeFd);
        CloseHandle(readEnd);
        g_relay.pipeFd = -1;
        return false;
    }
    for (int fd = 1; fd <= 2; ++fd) {
        if (g_relay.isConsole[fd]) {
            _dup2(g_relay.pipeFd, fd);
        }
    }
    // Each printf reaches the console at once, as it did when the descriptor was the console.
    if (g_relay.isConsole[1]) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    std::atexit(finishRelay);
    return true;
}

}  // namespace

void prepareConsole() {
    if (g_relay.prepared) {
        return;
    }
    g_relay.prepared = true;
    for (int fd = 1; fd <= 2; ++fd) {
        const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
        DWORD mode = 0;
        if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
            g_relay.isConsole[fd] = true;
            if (g_relay.console == INVALID_HANDLE_VALUE) {
                g_relay.console = handle;
                g_relay.originalMode = mode;
            }
        }
    }
    if (g_relay.console == INVALID_HANDLE_VALUE || !startRelay()) {
        g_relay.isConsole[1] = g_relay.isConsole[2] = false;
        return;
    }
    // The board of several ports moves the cursor with escape sequences; consoles before
    // Windows 10 have none, and the board falls back to plain lines there.
    if (!(g_relay.originalMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
        SetConsoleMode(g_relay.console,
                       g_relay.originalMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        g_relay.modeChanged = true;
        SetConsoleCtrlHandler(onEnding, TRUE);
    }
    g_relay.cursorControl = interpretsSequences(g_relay.console);
    if (!g_relay.cursorControl) {
        restoreMode();
    }
}

bool isTerminal(std::FILE* stream) {
    const int fd = _fileno(stream);
    if (fd >= 1 && fd <= 2 && g_relay.prepared) {
        return g_relay.isConsole[fd];
    }
    return _isatty(fd) != 0;
}

bool hasCursorControl(std::FILE* stream) {
    return isTerminal(stream) && g_relay.cursorControl;
}

int terminalColumns(std::FILE* stream) {
    if (!isTerminal(stream)) {
        return 0;
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(g_relay.console, &info)) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void setBinaryStdout() {
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace talpir::cli
