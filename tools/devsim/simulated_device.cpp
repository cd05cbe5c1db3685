// One simulated device: its pty, link and save file, and the replug cycle that pulls it out
// and plugs it back in on a new pty.
#include "simulated_device.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

namespace talpir::devsim {

namespace {

std::string deviceName(std::uint32_t index, std::uint32_t devices) {
    return devices == 1 ? "devsim" : "devsim[" + std::to_string(index) + "]";
}

}  // namespace

SimulatedDevice::SimulatedDevice(const Options& options, std::uint32_t index, int saveFd)
    : m_options(options),
      m_linkPath(options.linkPath.empty() ? std::string()
                                          : devicePath(options.linkPath, index, options.devices)) {
    m_state.name = deviceName(index, options.devices);
    m_state.saveFd = saveFd;
}

SimulatedDevice::~SimulatedDevice() {
    m_server.reset();
    m_pty.close();
    if (m_state.saveFd >= 0) {
        close(m_state.saveFd);
    }
}

bool SimulatedDevice::plugIn(std::string& error) {
    m_server.reset();
    m_pty.close();
    if (!m_pty.open(error)) {
        return false;
    }
    // The server watches opens before the link can lead anyone to the pty.
    m_server = std::make_unique<DeviceServer>(m_pty, m_options, m_state);
    return m_linkPath.empty() || m_pty.makeLink(m_linkPath, error);
}

DeviceServer::Outcome SimulatedDevice::run(const std::atomic<bool>& stop, int wakeFd) {
    for (;;) {
        const DeviceServer::Outcome outcome = m_server->run(stop, wakeFd);
        if (outcome == DeviceServer::Outcome::Failed) {
            std::fprintf(stderr, "%s: pty failed: %s\n", name().c_str(), std::strerror(errno));
        }
        if (outcome != DeviceServer::Outcome::Vanished) {
            return outcome;
        }
        const auto pulledOut = Clock::now();
        pullOut();
        if (!stayAway(pulledOut + std::chrono::milliseconds(m_options.replugDelayMs), stop,
                      wakeFd)) {
            return DeviceServer::Outcome::Stopped;
        }
        std::string error;
        if (!plugIn(error)) {
            std::fprintf(stderr, "%s: %s\n", name().c_str(), error.c_str());
            return DeviceServer::Outcome::Failed;
        }
        if (!isQuiet()) {
            std::fprintf(stderr, "%s: back on %s\n", name().c_str(), path().c_str());
        }
    }
}

// Removes the link, then hangs up the line, as an adapter pulled out of its socket. The server
// goes last: closing its inotify watch can take milliseconds.
void SimulatedDevice::pullOut() {
    m_pty.close();
    m_server.reset();
    if (!isQuiet()) {
        std::fprintf(stderr, "%s: vanished after %" PRIu64 " transfers, back in %" PRIu32 " ms\n",
                     name().c_str(), m_state.transfers, m_options.replugDelayMs);
    }
}

// False when stop was set before until.
bool SimulatedDevice::stayAway(Clock::time_point until, const std::atomic<bool>& stop, int wakeFd) {
    while (!stop) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) {
            return true;
        }
        pollfd wake{wakeFd, POLLIN, 0};
        poll(&wake, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
    }
    return false;
}

}  // namespace talpir::devsim
