// The serial port the engine drives on a real device: POSIX terminals, or QSerialPort elsewhere.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "link/serial_port.h"
#include "serial/qt/device_access.h"

namespace talpir::link {

// Works on any thread, a plain std::thread included: on POSIX systems it uses no Qt object that
// needs an event dispatcher. Made, used and destroyed on one thread.
class QtSerialPort : public SerialPort {
public:
    QtSerialPort();
    ~QtSerialPort() override;
    QtSerialPort(const QtSerialPort&) = delete;
    QtSerialPort& operator=(const QtSerialPort&) = delete;

    bool open(const std::string& name, std::string* error) override;
    void close() override;
    bool isOpen() const override;
    // Why the last open failed, as the system put it; empty after a good one.
    const std::string& openError() const { return m_openError; }
    // The same, sorted for advice to the operator; None after a good one.
    OpenFailure openFailure() const override { return m_openFailure; }
    // The group that owns the device when the open was refused for want of permission (such
    // as "dialout"): the group to join. Empty when unknown or on other failures.
    const std::string& deviceGroup() const { return m_deviceGroup; }

    ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) override;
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
    std::string m_openError;
    OpenFailure m_openFailure = OpenFailure::None;
    std::string m_deviceGroup;
};

// A sentence for the operator on what to do about a failed open (no trailing full stop), or
// empty when there is nothing to add to the system's own words. group: as deviceGroup().
std::string openFailureAdvice(OpenFailure failure, const std::string& group);

}  // namespace talpir::link
