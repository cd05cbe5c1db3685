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

namespace talpir::link {

// One thread drives a port at a time. A write is handed to the driver and goes out while the
// echoes are read, so the engine never waits for the line to carry a block.
class Win32SerialPort : public SerialPort {
public:
    Win32SerialPort();
    ~Win32SerialPort() override;
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;

    // name: "COM3", "COM12", or a device path such as "\\.\COM3" used as it is.
    bool open(const std::string& name, std::string* error) override;
    void close() override;
    bool isOpen() const override;
    // Why the last open failed, as the system put it (UTF-8); empty after a good one.
    const std::string& openError() const { return m_openError; }
    OpenFailure openFailure() const override { return m_openFailure; }

    ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) override;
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
    std::string m_openError;
    OpenFailure m_openFailure = OpenFailure::None;
};

// The device path to open for a port name as the operator typed it.
std::wstring win32DevicePath(const std::string& name);

// The open failure a Win32 error code stands for.
OpenFailure classifyOpenError(unsigned long code);

}  // namespace talpir::link
