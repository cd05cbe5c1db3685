// The byte trace: every byte written to and read from a port, with a monotonic timestamp.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "cli/transfer_log.h"
#include "link/serial_port.h"

namespace talpir::cli {

// One trace file for every port of a command, appended to as the log is; lines are tagged
// with the port and written whole under a lock, so the ports' lines interleave but never mix.
class TraceFile {
public:
    using Clock = std::chrono::steady_clock;

    // False with the reason, as LogFile::open.
    bool open(const std::string& path, std::string& error);
    // "0.001234 PORT > 00 03 41" ('>' written, '<' read); long runs go on several lines.
    void record(const std::string& port, char direction, std::span<const std::uint8_t> bytes);
    // The reason of the first write that failed, or empty: the trace is not whole then.
    std::string failure() const;

private:
    mutable std::mutex m_mutex;
    LogFile m_file;
    std::string m_failure;
    Clock::time_point m_start = Clock::now();
};

// Passes every call to the real port and writes what went over the line to the trace.
class TracingPort : public link::SerialPort {
public:
    TracingPort(std::unique_ptr<link::SerialPort> port, std::string tag, TraceFile& trace)
        : m_port(std::move(port)), m_tag(std::move(tag)), m_trace(trace) {}

    link::OpenResult open(const std::string& name) override;
    void close() override;
    bool isOpen() const override;
    std::string openedName() const override { return m_port->openedName(); }
    link::ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) override;
    bool write(std::span<const std::uint8_t> block) override;
    bool discardInput() override;

private:
    std::unique_ptr<link::SerialPort> m_port;
    std::string m_tag;
    TraceFile& m_trace;
};

}  // namespace talpir::cli
