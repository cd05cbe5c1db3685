// Serves block transfers on the pty, one open of the slave after another.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device_model.h"
#include "line_pacer.h"
#include "options.h"
#include "pty_endpoint.h"
#include "slave_watch.h"
#include "usb_adapter.h"

namespace talpir::devsim {

// What one simulated device keeps from one pty to the next when it is replugged.
struct DeviceState {
    std::string name = "devsim";  // in front of its messages
    int saveFd = -1;              // where accepted blocks go, or -1
    std::uint64_t received = 0;   // bytes received since start, for the hang-up fault
    std::uint64_t transfers = 0;  // transfers ended since start, for the replug cycle
};

class DeviceServer {
public:
    enum class Outcome { Stopped, HungUp, Vanished, Failed };

    // Opens of the slave count from here, so the server is made before the slave's path or
    // link is published.
    DeviceServer(PtyEndpoint& pty, const Options& options, DeviceState& state);

    // Runs until stop is set (wakeFd becomes readable then), the line hangs up on purpose, the
    // device is due to be pulled out (--replug-after), or the pty fails.
    Outcome run(const std::atomic<bool>& stop, int wakeFd);

private:
    enum class Step { Ok, Closed, Stopped, Failed };

    Step serveEvents(const std::atomic<bool>& stop);
    bool watchChanged();
    bool waitForOpen();
    Step serveChunk(const std::atomic<bool>& stop);
    Step send(const std::atomic<bool>& stop);
    Step pass(std::span<const std::uint8_t> bytes, const std::atomic<bool>& stop);
    Step passDue(const std::atomic<bool>& stop);
    Step writeAll(std::span<const std::uint8_t> bytes, const std::atomic<bool>& stop);
    bool hangupDue() const;
    void onBlock(const BlockEvent& event);
    void onClosed();

    PtyEndpoint& m_pty;
    const Options& m_options;
    DeviceState& m_state;
    int m_wakeFd = -1;
    DeviceModel m_model;
    LinePacer m_pacer;
    Output m_output;
    UsbAdapter m_adapter;
    std::vector<std::uint8_t> m_passOn;  // what the adapter passes on now
    SlaveWatch m_watch;
    bool m_hungUp = false;              // no watch: the master said nobody has the slave open
    std::uint64_t m_transferBytes = 0;  // bytes received since the last close
    bool m_vanishDue = false;           // the transfer that ended was the last before a replug
};

}  // namespace talpir::devsim
