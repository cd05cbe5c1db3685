// TraceFile and TracingPort: hex lines of what crossed the line, tagged with the port.
#include "cli/trace_port.h"

#include <cstdio>

namespace talpir::cli {

namespace {

// Each record call breaks its bytes into lines of at most this many; a 70-byte block gives three
// lines of 32, 32 and 6 bytes, all with the same time, port and direction.
constexpr std::size_t kBytesPerLine = 32;

}  // namespace

bool TraceFile::open(const std::string& path, std::string& error) {
    if (!m_file.open(path, error)) {
        return false;
    }
    // The clock restarts once the file is open, so trace times count from opening rather than from
    // construction.
    m_start = Clock::now();
    return true;
}

std::string TraceFile::failure() const {
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

void TraceFile::record(const std::string& port, char direction,
                       std::span<const std::uint8_t> bytes) {
    // The time is taken once per call and the whole text is built before the lock, so only the
    // append itself holds other ports back.
    const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
        char head[48];
        std::snprintf(head, sizeof head, "%.6f ", seconds);
        text += head;
        text += port;
        text += ' ';
        text += direction;
        for (std::size_t i = at; i < bytes.size() && i < at + kBytesPerLine; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
            text += hex;
        }
        text += '\n';
    }
    const std::lock_guard lock(m_mutex);
    std::string error;
    // Once a write has failed, nothing more is appended.
    if (m_failure.empty() && !m_file.append(text, error)) {
        m_failure = error;  // later lines would leave holes: the trace ends here
    }
}

link::OpenResult TracingPort::open(const std::string& name) {
    return m_port->open(name);
}

void TracingPort::close() {
    m_port->close();
}

bool TracingPort::isOpen() const {
    return m_port->isOpen();
}

link::ReadResult TracingPort::read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) {
    const link::ReadResult result = m_port->read(buffer, wait);
    if (result.count > 0) {
        // Only the bytes actually read are traced; a read that gave nothing adds no line.
        m_trace.record(m_tag, '<', buffer.first(result.count));
    }
    return result;
}

bool TracingPort::write(std::span<const std::uint8_t> block) {
    // Recorded before the real write, so the block is in the trace whatever the write returns.
    m_trace.record(m_tag, '>', block);
    return m_port->write(block);
}

bool TracingPort::discardInput() {
    return m_port->discardInput();
}

}  // namespace talpir::cli
