// The quiet line a port needs before the first block, from what the system knows of it.
#include <gtest/gtest.h>

#include <optional>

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

}  // namespace
}  // namespace talpir::serial
