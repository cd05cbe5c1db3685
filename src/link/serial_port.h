// The serial port the transfer engine drives: the narrow interface the platform adapters and test
// fakes implement.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace talpir::link {

// Line settings applied on every open.
inline constexpr int kBaudRate = 38400;
inline constexpr int kDataBits = 8;  // no parity, 1 stop bit, no flow control, DTR and RTS inactive

// Why an open failed, in the classes the operator can act on; every adapter sorts its
// failures into these.
enum class OpenFailure {
    None,              // the port is open
    NotFound,          // no such device
    Busy,              // another program has it
    PermissionDenied,  // the user may not open it (not in the group that owns it)
    Unresolved,        // a device selector chose no one port: several match, or it is malformed
    Other,             // not a serial port, settings refused, ...
};

// What an open gave: the failure sorted, and the system's own words for it.
struct OpenResult {
    OpenFailure failure = OpenFailure::None;
    std::string error;  // empty when open

    bool ok() const { return failure == OpenFailure::None; }
    explicit operator bool() const { return ok(); }
};

struct ReadResult {
    std::size_t count = 0;  // bytes placed in the buffer; 0 when the wait ran out
    bool ok = true;         // false: the port failed (device gone, read error)
};

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens name for exclusive use with the line settings above. On failure the port stays
    // closed and the result says why; a port that cannot sort its failure says Other.
    virtual OpenResult open(const std::string& name) = 0;
    // Stops transmission, drops what is queued and closes; harmless when closed.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The port the last open reached where the name stood for another (a device selector);
    // empty where the port cannot tell.
    virtual std::string openedName() const { return {}; }

    // Takes what has arrived, waiting at most `wait` for the first byte; with a wait of 0 it
    // only takes what is there and never blocks.
    virtual ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) = 0;
    // Queues the whole block for transmission and returns while it goes out; false on failure.
    virtual bool write(std::span<const std::uint8_t> block) = 0;
    // Drops every byte received so far; false on failure.
    virtual bool discardInput() = 0;
};

}  // namespace talpir::link
