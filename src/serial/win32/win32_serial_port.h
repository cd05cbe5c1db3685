// The serial port over the Win32 communications API, with overlapped reads and writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/serial_port.h"

namespace talpir::serial {

// One thread drives a port at a time. A write is handed to the driver and goes out while the
// echoes are read, so the engine never waits for the line to carry a block.
class Win32SerialPort : public link::SerialPort {
public:
    Win32SerialPort();
    ~Win32SerialPort() override;
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;

    // name: "COM3", "COM12", or a device path such as "\\.\COM3" used as it is.
    // The failure's words as the system put them, in UTF-8.
    link::OpenResult open(const std::string& name) override;
    void close() override;
    bool isOpen() const override;

    link::ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) override;
    bool write(std::span<const std::uint8_t> block) override;
    bool discardInput() override;

private:
    bool setReadWait(std::chrono::milliseconds wait);
    std::optional<unsigned long> readQueued(std::span<std::uint8_t> buffer,
                                            std::chrono::milliseconds wait);
    std::optional<unsigned long> inputQueued();
    // Collects a write handed out earlier; false when it failed or went out short.
    bool finishWrite(std::chrono::milliseconds wait);
    bool lineAlive();

    // HANDLE and OVERLAPPED are kept out of this header: windows.h stays in the source file.
    struct Io;
    std::unique_ptr<Io> m_io;
    std::vector<std::uint8_t> m_outgoing;  // the block being sent; the driver reads it
    std::int64_t m_readWaitSet = -1;       // the read wait the timeouts now hold, ms
};

// The device path to open for a port name as the operator typed it.
std::wstring win32DevicePath(const std::string& name);

// The open failure a Win32 error code stands for.
link::OpenFailure classifyOpenError(unsigned long code);

}  // namespace talpir::serial
