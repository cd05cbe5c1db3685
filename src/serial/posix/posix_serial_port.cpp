// PosixSerialPort: the echo gathering over the platform's device.
#include "serial/posix/posix_serial_port.h"

#include <algorithm>

namespace talpir::serial {

namespace {

using link::kBaudRate;
using link::kDataBits;
using link::ReadResult;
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

PosixSerialPort::PosixSerialPort() = default;

PosixSerialPort::~PosixSerialPort() {
    close();
}

link::OpenResult PosixSerialPort::open(const std::string& name) {
    close();
    OpenOutcome outcome = openDevice(name);
    m_device = std::move(outcome.device);
    return std::move(outcome.result);
}

void PosixSerialPort::close() {
    m_device.reset();
    m_echoesDue = 0;
    m_lastBatch = 0;
}

bool PosixSerialPort::isOpen() const {
    return m_device != nullptr;
}

ReadResult PosixSerialPort::read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) {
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

bool PosixSerialPort::write(std::span<const std::uint8_t> block) {
    if (!isOpen()) {
        return false;
    }
    m_echoesDue = block.size();
    m_lastBatch = 0;
    return writeDevice(*m_device, block);
}

bool PosixSerialPort::discardInput() {
    if (!isOpen()) {
        return false;
    }
    m_echoesDue = 0;
    m_lastBatch = 0;
    return discardDeviceInput(*m_device);
}

}  // namespace talpir::serial
