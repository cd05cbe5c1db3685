// The quiet line a port needs before the first block, from what the system knows of it.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "serial/quiet_time.h"

namespace talpir::serial {
namespace {

TEST(QuietTime, FromWhatTheSystemKnows) {
    const std::optional<std::uint16_t> none;
    const std::optional<int> unknown;
    const struct {
        const char* what;
        std::optional<std::uint16_t> vendor;
        std::optional<int> latencyTimer;
        int quietMs;
    } cases[] = {
        {"native UART or pseudo-terminal", none, unknown, 2},
        {"not on USB, a timer told anyway", none, 16, 2},
        {"FTDI, default timer", 0x0403, 16, 32},
        {"FTDI, low latency", 0x0403, 1, 2},
        {"FTDI, timer 2 ms", 0x0403, 2, 4},
        {"FTDI, timer 0", 0x0403, 0, 2},
        {"FTDI, largest timer", 0x0403, 255, 510},
        {"CH340", 0x1A86, unknown, 32},
        {"CP210x", 0x10C4, unknown, 32},
        {"CDC ACM", 0x2341, unknown, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PortInfo port;
        port.name = "ttyUSB0";
        port.vendorId = c.vendor;
        port.latencyTimerMs = c.latencyTimer;
        EXPECT_EQ(quietTimeFor(port).count(), c.quietMs);
    }
}

// The port as the operator named it: by name, device path or selector; one the system does not
// list, or a selector that chooses nothing, is taken for a direct line.
TEST(QuietTime, ForThePortAsNamed) {
    PortInfo ftdi;
    ftdi.name = "ttyUSB0";
    ftdi.systemLocation = "/dev/ttyUSB0";
    ftdi.vendorId = 0x0403;
    ftdi.productId = 0x6001;
    ftdi.serialNumber = "A50285BI";
    ftdi.latencyTimerMs = 16;
    PortInfo uart;
    uart.name = "ttyS0";
    uart.systemLocation = "/dev/ttyS0";
    const std::vector<PortInfo> ports = {ftdi, uart};
    const struct {
        const char* name;
        int quietMs;
    } cases[] = {
        {"ttyUSB0", 32}, {"/dev/ttyUSB0", 32}, {"usb:A50285BI", 32}, {"usb:0403:6001", 32},
        {"ttyS0", 2},    {"/dev/pts/7", 2},    {"usb:NOSUCH", 2},    {"usb:zz:1", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quietTimeFor(c.name, ports).count(), c.quietMs);
    }
}

}  // namespace
}  // namespace talpir::serial
