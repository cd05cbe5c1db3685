// The open serial device, one implementation a platform (CMake picks the file).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "link/serial_port.h"

namespace talpir::serial {

struct Device;  // the platform's own state
struct DeviceCloser {
    // Drops what is still queued for sending, then closes and releases every lock.
    void operator()(Device* device) const;
};
using DevicePtr = std::unique_ptr<Device, DeviceCloser>;

struct OpenOutcome {
    DevicePtr device;  // null when the open failed
    link::OpenResult result;
};

// Opens name (as the operator typed it) for this program alone with the line settings of
// serial_port.h.
OpenOutcome openDevice(const std::string& name);

// Waits at most `wait` for the first byte and takes what has arrived. holdOff: sleep this long
// first, so that bytes arriving at the line's pace gather (part of `wait`). A wait of 0 takes
// only what is there, never blocking. A signal that cuts the wait short ends it as a timeout.
link::ReadResult readDevice(Device& device, std::span<std::uint8_t> buffer,
                            std::chrono::microseconds holdOff, std::chrono::milliseconds wait);
// Hands the whole block to the driver and returns while it goes out.
bool writeDevice(Device& device, std::span<const std::uint8_t> block);
// Drops what was received and not read yet.
bool discardDeviceInput(Device& device);

}  // namespace talpir::serial
