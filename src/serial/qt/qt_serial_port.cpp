// QtSerialPort: the echo gathering and the open failures, over the platform's device.
#include "serial/qt/qt_serial_port.h"

#include <algorithm>

namespace talpir::link {

namespace {

using std::chrono::microseconds;

static_assert(kDataBits == 8, "the line is set up as 8N1 below");

constexpr microseconds kCharTime{10'000'000 / kBaudRate};  // start bit, 8 data bits, stop bit
constexpr std::size_t kGatherChars = 64;  // echoes taken per wake-up while they trickle in

// Echoes come back at the line's pace, one character at a time; waking for each costs more
// than the transfer itself. While more are due and the last batch came no faster than the line
// carries it, hold the wait off until several can have arrived; the device keeps sending
// meanwhile. A faster peer (a USB adapter that ignores the baud rate) is never held up. Up to
// the last echo but one only, and not at all for the answer: a block then takes no longer than
// the line needs.
microseconds gatherDelay(std::size_t echoesDue, std::size_t lastBatch, microseconds lastInterval,
                         microseconds sinceBatch) {
    const bool atLinePace =
        lastBatch > 0 && lastInterval * 2 >= kCharTime * static_cast<int>(lastBatch);
    if (echoesDue < 2 || !atLinePace) {
        return microseconds::zero();
    }
    const auto chars = static_cast<int>(std::min<std::size_t>(echoesDue - 1, kGatherChars));
    return std::max(kCharTime * chars - sinceBatch, microseconds::zero());
}

microseconds elapsedSince(std::chrono::steady_clock::time_point then) {
    return std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - then);
}

}  // namespace

QtSerialPort::QtSerialPort() = default;

QtSerialPort::~QtSerialPort() {
    close();
}

bool QtSerialPort::open(const std::string& name, std::string* error) {
    close();
    OpenOutcome outcome = openDevice(name);
    m_device = std::move(outcome.device);
    m_openFailure = outcome.failure;
    m_openError = std::move(outcome.error);
    m_deviceGroup = std::move(outcome.group);
    if (!m_device && error != nullptr) {
        *error = m_openError;
    }
    return m_device != nullptr;
}

void QtSerialPort::close() {
    m_device.reset();
    m_echoesDue = 0;
    m_lastBatch = 0;
}

bool QtSerialPort::isOpen() const {
    return m_device != nullptr;
}

ReadResult QtSerialPort::read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) {
    if (!isOpen()) {
        return {0, false};
    }
    if (buffer.empty()) {
        return {0, true};
    }
    const auto holdOff = std::min<microseconds>(
        gatherDelay(m_echoesDue, m_lastBatch, m_lastInterval, elapsedSince(m_batchTime)), wait);
    const ReadResult got = readDevice(*m_device, buffer, holdOff, wait);
    if (got.count > 0) {
        m_echoesDue -= std::min(got.count, m_echoesDue);
        const Clock::time_point now = Clock::now();
        m_lastInterval = m_lastBatch > 0
                             ? std::chrono::duration_cast<microseconds>(now - m_batchTime)
                             : microseconds::zero();
        m_lastBatch = got.count;
        m_batchTime = now;
    }
    return got;
}

bool QtSerialPort::write(std::span<const std::uint8_t> block) {
    if (!isOpen()) {
        return false;
    }
    m_echoesDue = block.size();
    m_lastBatch = 0;
    return writeDevice(*m_device, block);
}

bool QtSerialPort::discardInput() {
    if (!isOpen()) {
        return false;
    }
    m_echoesDue = 0;
    m_lastBatch = 0;
    return discardDeviceInput(*m_device);
}

std::string openFailureAdvice(OpenFailure failure, const std::string& group) {
    switch (failure) {
        case OpenFailure::PermissionDenied: {
            const std::string name = group.empty() ? "dialout" : group;
            return "permission denied: add yourself to the group that owns the port (" + name +
                   "): sudo usermod -aG " + name + " $USER, then log in again";
        }
        case OpenFailure::Busy:
            return "the port is in use by another program: close it there and try again";
        case OpenFailure::NotFound:
            return "no such port: check its name and that the device is plugged in";
        case OpenFailure::None:
        case OpenFailure::Other:
            break;
    }
    return {};
}

}  // namespace talpir::link
