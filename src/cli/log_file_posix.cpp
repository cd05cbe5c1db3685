// The transfer log's file on POSIX systems: O_APPEND and one write() a record.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "cli/transfer_log.h"

namespace talpir::cli {

std::string utcTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
    return text;
}

std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

LogFile::~LogFile() {
    if (m_handle >= 0) {
        ::close(static_cast<int>(m_handle));
    }
}

bool LogFile::open(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    m_handle = fd;
    return true;
}

// O_APPEND places each write at the end as one step; a record is far below what a regular
// file would ever split.
bool LogFile::append(std::string_view line) {
    if (m_handle < 0) {
        return false;
    }
    ssize_t written;
    do {
        written = ::write(static_cast<int>(m_handle), line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(line.size());
}

}  // namespace talpir::cli
