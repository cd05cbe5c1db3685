// Opening a file on Windows by its wide name: the narrow functions read names in the ANSI code
// page, which cannot hold every name an operator may give.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>

#include <cerrno>
#include <cstring>

#include "update/file_open.h"

namespace talpir::update {

std::FILE* openFile(const std::string& utf8Path, const char* mode) {
    const int length = static_cast<int>(utf8Path.size());
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(), length, nullptr, 0);
    if (size <= 0) {
        errno = ENOENT;  // not UTF-8: no file has this name
        return nullptr;
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(), length, wide.data(), size);
    const std::wstring wideMode(mode, mode + std::strlen(mode));  // ASCII letters only
    return _wfopen(wide.c_str(), wideMode.c_str());
}

// A pipe or a device (COM3, CON) is no update file: refused once open, before any read.
std::FILE* openForReading(const std::string& utf8Path, std::string* error) {
    std::FILE* file = openFile(utf8Path, "rb");
    if (file == nullptr) {
        *error = std::strerror(errno);
        return nullptr;
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        std::fclose(file);
        *error = "not a regular file";
        return nullptr;
    }
    return file;
}

}  // namespace talpir::update
