// What a transfer tells whoever runs it (the window, the command line, a test), and the one
// thing it asks: whether to stop.
#pragma once

#include <cstddef>
#include <string>

#include "link/serial_port.h"

namespace talpir::link {

enum class StopRequest {
    None,
    Abort,    // the operator confirmed an abort: release everything and say nothing
    Closing,  // the window is going away: release everything and touch nothing of it
};

// Called on the engine's thread. Texts are UTF-8.
class TransferObserver {
public:
    virtual ~TransferObserver() = default;

    // The image is total bytes long; the progress runs from 0 to total.
    virtual void progressStarted(std::size_t total) = 0;
    // Bytes the device has taken so far (0 at the start of a transfer).
    virtual void progressed(std::size_t done) = 0;
    // The text that tells how the transfer ended.
    virtual void statusText(const std::string& text) = 0;
    // The port could not be opened: why, sorted and in the system's words; told before the
    // error to acknowledge that says so.
    virtual void portNotOpened(OpenFailure /*failure*/, const std::string& /*error*/) {}
    // A failure the operator must acknowledge before the transfer ends; returns once it is
    // acknowledged (at once when the observer is going away).
    virtual void acknowledgeError(const std::string& text) = 0;
    // Asked between waits on the port, never more than one poll interval apart.
    virtual StopRequest stopRequest() = 0;
};

}  // namespace talpir::link
