// The transfer log's time and host on POSIX systems.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "cli/transfer_log.h"

namespace talpir::cli {

// The UTC time to the millisecond, as YYYY-MM-DDTHH:MM:SS.mmmZ. strftime writes the seconds part,
// and snprintf appends the milliseconds right where that part ended.
std::string utcTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second, 0 to 999, taken from the same instant as the
    // seconds.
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
    // One byte is held back so the buffer still ends in a zero if gethostname truncates without
    // one. A failure gives an empty name.
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

}  // namespace talpir::cli
