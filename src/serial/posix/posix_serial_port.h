// The serial port the engine drives on a real device: a POSIX terminal.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "link/serial_port.h"
#include "serial/posix/device_access.h"

namespace talpir::serial {

// Plain system calls, no event loop: works on any thread. Made, used and destroyed on one thread.
class PosixSerialPort : public link::SerialPort {
public:
    PosixSerialPort();
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    link::OpenResult open(const std::string& name) override;
    void close() override;
    bool isOpen() const override;

    link::ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) override;
    bool write(std::span<const std::uint8_t> block) override;
    bool discardInput() override;

private:
    using Clock = std::chrono::steady_clock;

    DevicePtr m_device;
    // The device echoes what it gets: how many echoes of the last block are still to come,
    // and the last batch that a wait brought in.
    std::size_t m_echoesDue = 0;
    std::size_t m_lastBatch = 0;
    Clock::time_point m_batchTime;
    std::chrono::microseconds m_lastInterval{0};  // between the last two batches
};

}  // namespace talpir::serial
