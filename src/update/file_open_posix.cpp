// Opening a file on POSIX systems: names are bytes, and UTF-8 ones are given as they are.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "update/file_open.h"

namespace talpir::update {

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    return S_ISSOCK(mode) ? "a socket" : "a device";
}

}  // namespace

std::FILE* openFile(const std::string& utf8Path, const char* mode) {
    return std::fopen(utf8Path.c_str(), mode);
}

// Without O_NONBLOCK a FIFO with no writer would hold the open for ever; the type is checked
// on what was opened, so nothing can be swapped in between.
std::FILE* openForReading(const std::string& utf8Path, std::string* error) {
    const int fd = ::open(utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = std::string("not a regular file (") + kindOf(info.st_mode) + ")";
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        *error = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

}  // namespace talpir::update
