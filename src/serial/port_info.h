// What the system knows of one serial port: the port lists, the ports command and the
// device selectors all read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace talpir::serial {

struct PortInfo {
    std::string name;            // what the operator types: "ttyUSB0", "COM5"
    std::string systemLocation;  // the device path: "/dev/ttyUSB0", "\\.\COM5"
    std::string description;     // "FT232R USB UART", "USB-SERIAL CH340 (COM5)"; empty: unknown
    std::string manufacturer;    // empty: unknown
    std::string serialNumber;    // the USB serial number; empty: none or unknown
    std::optional<std::uint16_t> vendorId;  // USB ids, when the port is on USB
    std::optional<std::uint16_t> productId;
    std::string location;  // where it is plugged: the hub port path ("1-1.4"); empty: unknown
    std::optional<int> latencyTimerMs;  // a USB adapter's latency timer, when the system tells
};

}  // namespace talpir::serial
