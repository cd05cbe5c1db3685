#include "serial/quiet_time.h"

#include <algorithm>

namespace talpir::serial {

std::chrono::milliseconds quietTimeFor(const PortInfo& port) {
    if (!port.vendorId) {
        return kQuietOnDirectLine;
    }
    if (!port.latencyTimerMs) {
        return kQuietOnUnknownAdapter;
    }
    return std::max(kQuietOnDirectLine, 2 * std::chrono::milliseconds(*port.latencyTimerMs));
}

}  // namespace talpir::serial
