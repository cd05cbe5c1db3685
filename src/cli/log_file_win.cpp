// The transfer log's file on Windows: FILE_APPEND_DATA and one WriteFile a record.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "cli/transfer_log.h"
#include "text/wide_text.h"

namespace talpir::cli {

std::string utcTimestamp() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return text;
}

std::string hostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &size) ? text::fromWide(std::wstring(name, size)) : std::string();
}

LogFile::~LogFile() {
    if (m_handle != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    }
}

bool LogFile::open(const std::string& path, std::string& error) {
    const HANDLE file = CreateFileW(text::toWide(path).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = text::systemMessage(GetLastError());
        return false;
    }
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return true;
}

// With only FILE_APPEND_DATA every write goes to the end of the file as one step.
bool LogFile::append(std::string_view line) {
    if (m_handle == -1) {
        return false;
    }
    DWORD written = 0;
    return WriteFile(reinterpret_cast<HANDLE>(m_handle), line.data(),
                     static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size();
}

}  // namespace talpir::cli
