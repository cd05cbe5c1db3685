// The quiet line before the first block, from the port's kind and its adapter's latency timer.
#include "serial/quiet_time.h"

#include <algorithm>

#include "serial/device_selector.h"

namespace talpir::serial {

// A port with no vendor id is taken to be off USB and gets the short direct-line silence, whatever
// latency timer it reports.
std::chrono::milliseconds quietTimeFor(const PortInfo& port) {
    if (!port.vendorId) {
        return kQuietOnDirectLine;
    }
    if (!port.latencyTimerMs) {
        return kQuietOnUnknownAdapter;
    }
    // Twice the adapter's timer, never below the direct-line time: a 16 ms timer gives 32 ms, a 1
    // ms timer gives max(2, 2) = 2 ms.
    return std::max(kQuietOnDirectLine, 2 * std::chrono::milliseconds(*port.latencyTimerMs));
}

std::chrono::milliseconds quietTimeFor(const std::string& name,
                                       const std::vector<PortInfo>& ports) {
    // Only a selector that found its port uses that port's own time; one that matched nothing,
    // several ports, or was malformed falls back to the direct-line time.
    if (isSelector(name)) {
        const Selection selection = selectPort(name, ports);
        return selection.result == Selection::Result::Found ? quietTimeFor(selection.ports.front())
                                                            : kQuietOnDirectLine;
    }
    // The first port whose name or device path equals the given text wins.
    const auto named = std::find_if(ports.begin(), ports.end(), [&](const PortInfo& port) {
        return port.name == name || port.systemLocation == name;
    });
    return named != ports.end() ? quietTimeFor(*named) : kQuietOnDirectLine;
}

}  // namespace talpir::serial
