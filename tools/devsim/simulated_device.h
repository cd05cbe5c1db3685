// One simulated device: its pty, link and save file, and the replug cycle that pulls it out
// and plugs it back in on a new pty.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "device_server.h"
#include "options.h"
#include "pty_endpoint.h"

namespace talpir::devsim {

class SimulatedDevice {
public:
    // index: its place among --devices; saveFd (or -1) is closed with it.
    SimulatedDevice(const Options& options, std::uint32_t index, int saveFd);
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // Makes a new pty and points the link at it; false with error set on failure.
    bool plugIn(std::string& error);
    const std::string& path() const { return m_pty.slavePath(); }
    const std::string& name() const { return m_state.name; }

    // Serves transfers, replugging when due, until stop is set (wakeFd becomes readable then),
    // the line hangs up on purpose, or a pty fails. Never Vanished.
    DeviceServer::Outcome run(const std::atomic<bool>& stop, int wakeFd);

private:
    void pullOut();
    using Clock = std::chrono::steady_clock;

    bool stayAway(Clock::time_point until, const std::atomic<bool>& stop, int wakeFd);
    bool isQuiet() const { return m_options.verbosity == Verbosity::Quiet; }

    const Options& m_options;
    std::string m_linkPath;
    DeviceState m_state;
    PtyEndpoint m_pty;
    std::unique_ptr<DeviceServer> m_server;  // on the pty of the moment
};

}  // namespace talpir::devsim
