// The settings file on Windows: beside the executable, in the ANSI code page, replaced safely.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "settings/settings_file.h"
#include "text/wide_text.h"

namespace talpir::settings {

namespace {

constexpr int kTempNameTries = 100;  // names taken by other writers before giving up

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

}  // namespace

std::string settingsPath(const std::string& exePath) {
    return withIniExtension(exePath);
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
