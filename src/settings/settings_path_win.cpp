// The settings file on Windows: beside the executable (else under %APPDATA%), in the ANSI code
// page, replaced safely.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "settings/settings_file.h"
#include "text/wide_text.h"

namespace talpir::settings {

namespace {

constexpr int kTempNameTries = 100;  // names taken by other writers before giving up
constexpr wchar_t kAppFolder[] = L"talpir-programmer";  // under %APPDATA%

// A new file beside target, under a name no other writer holds.
HANDLE createTemp(const std::wstring& target, std::wstring* tempPath) {
    for (int i = 0; i < kTempNameTries; ++i) {
        *tempPath =
            target + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(i);
        const HANDLE file = CreateFileW(tempPath->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// Whether a file can be made in the folder of target: tried, since permissions, a read-only
// medium or Program Files (no longer redirected once the manifest asks to run as invoker) have
// no simpler test.
bool canCreateBeside(const std::wstring& target) {
    std::wstring temp;
    const HANDLE file = createTemp(target, &temp);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    DeleteFileW(temp.c_str());
    return true;
}

std::wstring environmentValue(const wchar_t* name) {
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(name, value.data(), DWORD(value.size()));
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

}  // namespace

// Beside the executable (a settings file already there always wins); when its folder cannot be
// written, in the user's %APPDATA%\talpir-programmer.
std::string settingsPath(const std::string& exePath) {
    const std::string beside = withIniExtension(exePath);
    const std::wstring wide = text::toWide(beside);
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES || canCreateBeside(wide)) {
        return beside;
    }
    const std::wstring appData = environmentValue(L"APPDATA");
    if (appData.empty()) {
        return beside;
    }
    const std::size_t slash = wide.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? wide : wide.substr(slash + 1);
    return text::fromWide(appData + L"\\" + kAppFolder + L"\\" + name);
}

std::string toFileText(const std::string& utf8) {
    return text::fromWide(text::toWide(utf8), text::kAnsi);
}

std::string fromFileText(const std::string& fileText) {
    return text::fromWide(text::toWide(fileText, text::kAnsi));
}

std::string_view newFileLineEnd() {
    return "\r\n";
}

bool replaceFileContents(const std::string& path, const std::string& content) {
    const std::wstring target = text::toWide(path);
    std::wstring temp;
    const HANDLE file = createTemp(target, &temp);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    bool ok =
        content.empty() ||
        (WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
         written == content.size());
    ok = ok && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    if (ok && MoveFileExW(temp.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    DeleteFileW(temp.c_str());
    return false;
}

}  // namespace talpir::settings
