// Safe files on Windows: identity by volume and file index, devices (COM3, \\.\...) known by
// their names and never opened as outputs; NUL is taken as the place for nothing.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "files/safe_file.h"
#include "text/wide_text.h"

namespace talpir::files {

namespace {

// Four characters long; deviceName drops exactly these four with substr(4) to get the device's own
// name.
constexpr char kDevicePrefix[] = "\\\\.\\";

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The part after the last backslash, slash or drive colon, so "C:nul" gives "nul" and "a\b.txt"
// gives "b.txt".
std::string nameOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Keeps the trailing separator: "C:\logs\a.txt" gives "C:\logs\", and a bare name gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? "." : path.substr(0, cut + 1);
}

// The device a name stands for (COM3, \\.\COM10, nul.txt), upper case; empty for a file.
std::string deviceName(const std::string& path) {
    if (path.rfind(kDevicePrefix, 0) == 0) {
        return upper(path.substr(4));
    }
    // The stem stops at the first dot, so "nul.txt" gives NUL and "com3.log" gives COM3.
    const std::string stem = upper(nameOf(path).substr(0, nameOf(path).find('.')));
    for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
        if (stem == device) {
            return stem;
        }
    }
    const bool numbered = stem.size() == 4 &&
                          (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
                          stem[3] <= '9';
    return numbered ? stem : std::string();
}

std::string handleKey(const std::string& path) {
    // No access rights are asked for, and backup semantics let a folder open too, which the key
    // for a file not there yet needs.
    const HANDLE file = CreateFileW(text::toWide(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) {
        return {};
    }
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
           ":" + std::to_string(info.nFileIndexLow);
}

}  // namespace

std::string fileIdentity(const std::string& path) {
    // Keyed by name, so "com3" and "\\.\COM3" both give "device:COM3" without the port being
    // opened.
    if (const std::string device = deviceName(path); !device.empty()) {
        return "device:" + device;
    }
    if (std::string key = handleKey(path); !key.empty()) {
        return key;
    }
    // The name is lowered, so "Log.txt" and "log.txt" in one folder give one key, as one file
    // would.
    if (const std::string folder = handleKey(folderOf(path)); !folder.empty()) {
        std::string name = nameOf(path);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return folder + "/" + name;
    }
    return "path:" + path;
}

bool trustedLinks(const std::string&, std::string*) {
    return true;
}

std::intptr_t openForAppending(const std::string& path, std::string* error) {
    const std::string device = deviceName(path);
    // Refused before CreateFileW, so no port or console is ever opened; NUL alone goes through.
    if (!device.empty() && device != "NUL") {
        *error = "not a regular file (a device)";
        return -1;
    }
    // OPEN_ALWAYS creates the file when missing and never truncates one that is there.
    const HANDLE file = CreateFileW(text::toWide(path).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = text::systemMessage(GetLastError());
        return -1;
    }
    // Catches pipes and devices that deviceName misses; NUL skips this check because it is no disk
    // file.
    if (device.empty() && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        *error = "not a regular file";
        return -1;
    }
    return reinterpret_cast<std::intptr_t>(file);
}

void closeHandle(std::intptr_t handle) {
    if (handle != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle));
    }
}

// With only FILE_APPEND_DATA every write goes to the end of the file as one step.
bool appendAll(std::intptr_t handle, const std::string& text, std::string* error) {
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle), text.data(), static_cast<DWORD>(text.size()),
                   &written, nullptr)) {
        *error = text::systemMessage(GetLastError());
        return false;
    }
    // A short write is not retried: a second WriteFile would be a separate append, and another
    // writer's line could land between the two parts.
    if (written != text.size()) {
        *error = "written only in part";
        return false;
    }
    return true;
}

}  // namespace talpir::files
