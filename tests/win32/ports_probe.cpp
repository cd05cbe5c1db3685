// Prints the serial ports listSerialPorts finds, one a line, for the Wine test of the list:
// name, device path, description, vendor:product, serial number, location, latency timer
// (ms), separated by tabs; "-" where the system told nothing.
#include <cstdio>
#include <string>

#include "serial/win32/setupapi_ports.h"

namespace {

std::string orDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

}  // namespace

int main() {
    for (const talpir::serial::PortInfo& port : talpir::serial::listSerialPorts()) {
        char ids[16] = "-";
        if (port.vendorId && port.productId) {
            std::snprintf(ids, sizeof ids, "%04x:%04x", *port.vendorId, *port.productId);
        }
        const std::string latency =
            port.latencyTimerMs ? std::to_string(*port.latencyTimerMs) : std::string("-");
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\n", port.name.c_str(), port.systemLocation.c_str(),
                    orDash(port.description).c_str(), ids, orDash(port.serialNumber).c_str(),
                    orDash(port.location).c_str(), latency.c_str());
    }
    return 0;
}
