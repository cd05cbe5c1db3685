// One complete transfer of an update image to the device: the engine behind DoExchange.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/deadline.h"
#include "link/serial_port.h"
#include "link/transfer_observer.h"
#include "update/image.h"

namespace talpir::link {

// Device's answer after the echo of a block.
inline constexpr std::uint8_t kAccepted = 0x11;      // block taken
inline constexpr std::uint8_t kVersionError = 0x33;  // wrong software version
inline constexpr int kMaxSends = 4;                  // a block refused this often ends the transfer

enum class Outcome {
    Done,           // every block accepted
    OutOfMemory,    // the image could not be allocated
    FileNotOpened,  // the update file could not be opened or read
    FileRejected,   // damaged, empty or too large: nothing was sent
    PortNotOpened,
    EchoMismatch,  // TransferReport::echoIndex says which byte
    VersionError,
    Refused,   // fourth refusal of one block
    LinkLost,  // the port failed during the transfer
    NoAnswer,  // the device stayed silent past the answer timeout
    Aborted,   // the operator confirmed an abort
    Closing,   // the window is closing: it was left alone
};

// A short English name ("done", "echo mismatch", ...), for logs and tables.
const char* outcomeName(Outcome outcome);

struct TransferOptions {
    std::chrono::milliseconds pollInterval{20};  // longest single wait on the port
    // Longest wait for one byte from the device; none: wait until a stop request.
    std::optional<std::chrono::milliseconds> answerTimeout;
    // Before the first block the line must stay quiet this long (the device may still be
    // echoing a block of an aborted transfer), for at most quietBound; then it goes on anyway.
    // The default suits a line that holds nothing back: about 8 characters at 38400 baud. A USB
    // adapter passes echoes on in packets up to its latency timer apart, so a shorter silence
    // may lie between two of them: serial::quietTimeFor gives what a port needs.
    std::chrono::milliseconds quietTime{2};
    // Once something came, the silence must last longer: echoes reach us in bursts when a USB
    // adapter gathers them, or when a busy machine holds the device back.
    std::chrono::milliseconds quietAfterNoise{50};
    std::chrono::milliseconds quietBound{1000};
    // What the waits are measured on; tests and the fuzzer give one their fake port moves on.
    const LinkClock* clock = &LinkClock::steady();
};

// What to send and where.
struct TransferRequest {
    std::string portName;
    // The image, already loaded; when null, the engine loads fileName itself.
    std::shared_ptr<const update::Image> image;
    std::string fileName;
    TransferOptions options;
};

struct TransferReport {
    Outcome outcome = Outcome::Done;
    std::size_t echoIndex = 0;     // EchoMismatch: the byte of the block that came back wrong
    std::size_t blocks = 0;        // blocks the device accepted
    std::size_t resends = 0;       // sends of a block after its first
    std::size_t acknowledged = 0;  // bytes the device accepted
    std::size_t imageSize = 0;     // bytes of the image, when it was read
    std::string portError;         // PortNotOpened: why, as the system put it
    OpenFailure portFailure = OpenFailure::None;  // PortNotOpened: why, sorted
};

// Runs one transfer. The port is closed afterwards on every path.
TransferReport runTransfer(SerialPort& port, const TransferRequest& request,
                           TransferObserver& observer);

}  // namespace talpir::link
