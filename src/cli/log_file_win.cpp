// The transfer log's time and host on Windows.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "cli/transfer_log.h"
#include "text/wide_text.h"

namespace talpir::cli {

// GetSystemTime gives UTC already split into fields, so one snprintf builds the same
// YYYY-MM-DDTHH:MM:SS.mmmZ form.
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
    // On success, size holds the length without the terminating zero, so the wide string is
    // exactly the name before it turns into UTF-8. A failure gives an empty text.
    return GetComputerNameW(name, &size) ? text::fromWide(std::wstring(name, size)) : std::string();
}

}  // namespace talpir::cli
