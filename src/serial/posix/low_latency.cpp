// Low latency through TIOCGSERIAL and TIOCSSERIAL where the system has them (Linux).
#include "serial/posix/low_latency.h"

#include <sys/ioctl.h>

#if defined(__linux__)
#include <linux/serial.h>
#endif

namespace talpir::serial {

namespace {

#if defined(__linux__) && defined(TIOCGSERIAL) && defined(TIOCSSERIAL)
// The driver's low-latency bit here; elsewhere 0, so withLowLatency and restoredLatency return the
// flags unchanged.
constexpr int kLowLatency = ASYNC_LOW_LATENCY;

bool readFlags(int fd, serial_struct& info) {
    return ::ioctl(fd, TIOCGSERIAL, &info) == 0;
}

// The whole serial_struct that readFlags filled goes back with only its flags replaced, so the
// driver's other settings stay as read.
bool writeFlags(int fd, serial_struct& info, int flags) {
    info.flags = flags;
    return ::ioctl(fd, TIOCSSERIAL, &info) == 0;
}
#else
constexpr int kLowLatency = 0;
#endif

}  // namespace

int withLowLatency(int flags) {
    return flags | kLowLatency;
}

int restoredLatency(int flagsNow, const LatencyChange& change) {
    return change.changed ? flagsNow & ~kLowLatency : flagsNow;
}

#if defined(__linux__) && defined(TIOCGSERIAL) && defined(TIOCSSERIAL)

LatencyChange requestLowLatency(int fd) {
    serial_struct info{};
    // Unreadable, or already at low latency (the OR changes nothing): changed stays false, so
    // close leaves the port's own setting alone.
    if (!readFlags(fd, info) || withLowLatency(info.flags) == info.flags) {
        return {};
    }
    // Changed only when the driver accepted the write.
    return {writeFlags(fd, info, withLowLatency(info.flags))};
}

void restoreLatency(int fd, const LatencyChange& change) {
    serial_struct info{};
    // Flags are read afresh at close, so bits changed since the open keep their present values.
    if (change.changed && readFlags(fd, info)) {
        writeFlags(fd, info, restoredLatency(info.flags, change));
    }
}

#else

LatencyChange requestLowLatency(int) {
    return {};
}

void restoreLatency(int, const LatencyChange&) {}

#endif

}  // namespace talpir::serial
