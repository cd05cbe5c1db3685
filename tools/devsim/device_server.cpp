// Serves block transfers on the pty: waits for data or for the next open, echoes and answers,
// and notices when the programmer closes the port.
#include "device_server.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "protocol.h"

namespace talpir::devsim {

namespace {

constexpr std::size_t kChunk = 4096;  // most bytes taken from the pty in one read
constexpr int kReopenPollMs = 20;     // how often to look for a new open while the port is closed
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t nowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * kNsPerSecond + now.tv_nsec;
}

// How long poll may wait: for ever, or until the adapter's held bytes are due.
std::optional<timespec> waitUntil(std::optional<std::int64_t> due) {
    if (!due) {
        return std::nullopt;
    }
    const std::int64_t left = std::max<std::int64_t>(*due - nowNs(), 0);
    return timespec{static_cast<time_t>(left / kNsPerSecond),
                    static_cast<long>(left % kNsPerSecond)};
}

const char* statusName(std::uint8_t status) {
    switch (status) {
        case kAccepted:
            return "accepted";
        case kVersionError:
            return "version error";
        default:
            return "refused";
    }
}

}  // namespace

DeviceServer::DeviceServer(PtyEndpoint& pty, const Options& options, DeviceState& state)
    : m_pty(pty),
      m_options(options),
      m_state(state),
      m_model(options.faults, [this](const BlockEvent& event) { onBlock(event); }),
      m_pacer(options.baud),
      m_adapter(static_cast<std::int64_t>(options.latencyMs) * kNsPerMs) {
    m_output.bytes.reserve(2 * kChunk);
    m_passOn.reserve(2 * kChunk);
    m_watch.start(m_pty.slavePath());
}

DeviceServer::Outcome DeviceServer::run(const std::atomic<bool>& stop, int wakeFd) {
    m_wakeFd = wakeFd;
    while (!stop) {
        if (hangupDue()) {
            if (m_options.verbosity != Verbosity::Quiet) {
                std::fprintf(stderr, "%s: hanging up after %" PRIu64 " bytes\n",
                             m_state.name.c_str(), m_state.received);
            }
            m_pty.close();
            return Outcome::HungUp;
        }
        if (m_vanishDue) {
            return Outcome::Vanished;
        }
        if (!m_watch.isWatching() && m_hungUp) {
            m_hungUp = !waitForOpen();
            continue;
        }
        if (serveEvents(stop) == Step::Failed) {
            return Outcome::Failed;
        }
    }
    return Outcome::Stopped;
}

// Waits for data, an open or close of the slave, or a stop, and deals with what came.
DeviceServer::Step DeviceServer::serveEvents(const std::atomic<bool>& stop) {
    // Unused, the master reports hang-up without end; then only an open is waited for.
    const bool readMaster = !m_watch.isWatching() || m_watch.isOpen();
    pollfd fds[] = {{m_wakeFd, POLLIN, 0},
                    {m_watch.fd(), POLLIN, 0},
                    {readMaster ? m_pty.masterFd() : -1, POLLIN, 0}};
    const std::optional<timespec> timeout = waitUntil(m_adapter.due());
    if (ppoll(fds, 3, timeout ? &*timeout : nullptr, nullptr) < 0) {
        return errno == EINTR ? Step::Ok : Step::Failed;
    }
    // Opens and closes first: data that follows a reopen belongs to the new transfer.
    if ((fds[1].revents & POLLIN) && watchChanged()) {
        return Step::Ok;
    }
    // Held echoes leave whether or not the port is open: a real adapter's chip keeps them too.
    Step step = passDue(stop);
    if (step == Step::Ok && (fds[2].revents & POLLIN)) {
        step = serveChunk(stop);
    } else if (step == Step::Ok && (fds[2].revents & (POLLHUP | POLLERR))) {
        step = Step::Closed;
    }
    if (step == Step::Closed) {
        m_watch.forgetOpens();
        m_hungUp = true;
        onClosed();
        return Step::Ok;
    }
    return step;
}

// True when the slave's users changed in a way that ends the transfer or lets the next start.
bool DeviceServer::watchChanged() {
    switch (m_watch.readEvents()) {
        case SlaveWatch::Change::None:
            return false;
        case SlaveWatch::Change::Opened:
            return true;
        case SlaveWatch::Change::Closed:
            // What the closed port sent last is no start of the next transfer.
            tcflush(m_pty.masterFd(), TCIFLUSH);
            onClosed();
            return true;
        case SlaveWatch::Change::Reopened:
            onClosed();
            return true;
    }
    return false;
}

// Without a watch, a closed slave is looked for on a timer, as its hang-up never ends.
bool DeviceServer::waitForOpen() {
    pollfd wake{m_wakeFd, POLLIN, 0};
    poll(&wake, 1, kReopenPollMs);
    pollfd master{m_pty.masterFd(), POLLIN, 0};
    return poll(&master, 1, 0) >= 0 && !(master.revents & POLLHUP);
}

DeviceServer::Step DeviceServer::serveChunk(const std::atomic<bool>& stop) {
    std::uint8_t buffer[kChunk];
    std::size_t want = sizeof buffer;
    if (m_options.hangupAfter) {
        want = std::min<std::uint64_t>(want, *m_options.hangupAfter - m_state.received);
    }
    const ssize_t count = read(m_pty.masterFd(), buffer, want);
    if (count < 0) {
        if (errno == EINTR || errno == EAGAIN) {
            return Step::Ok;
        }
        return errno == EIO ? Step::Closed : Step::Failed;
    }
    if (count == 0) {
        return Step::Closed;
    }
    m_state.received += count;
    m_transferBytes += count;
    m_pacer.arrived();
    m_output.clear();
    m_model.feed({buffer, static_cast<std::size_t>(count)}, m_output);
    return send(stop);
}

// Sends the reply to one chunk: in one write, or byte by byte at the line's rate with every
// status byte and its noise kept together.
DeviceServer::Step DeviceServer::send(const std::atomic<bool>& stop) {
    const std::span<const std::uint8_t> bytes = m_output.bytes;
    if (!m_pacer.isPaced()) {
        return pass(bytes, stop);
    }
    std::size_t at = 0;
    auto answer = m_output.answers.begin();
    while (at < bytes.size()) {
        const bool isAnswer = answer != m_output.answers.end() && answer->begin == at;
        const std::size_t runEnd = answer != m_output.answers.end() ? answer->begin : bytes.size();
        const std::size_t ready = m_pacer.waitForBytes(isAnswer ? 1 : runEnd - at, stop);
        if (ready == 0) {
            return Step::Stopped;
        }
        const std::size_t size = isAnswer ? (answer++)->size : ready;
        if (const Step step = pass(bytes.subspan(at, size), stop); step != Step::Ok) {
            return step;
        }
        at += size;
    }
    return Step::Ok;
}

// What the device sends, through the USB adapter when there is one.
DeviceServer::Step DeviceServer::pass(std::span<const std::uint8_t> bytes,
                                      const std::atomic<bool>& stop) {
    if (!m_adapter.isPresent()) {
        return writeAll(bytes, stop);
    }
    m_passOn.clear();
    m_adapter.take(bytes, nowNs(), m_passOn);
    return writeAll(m_passOn, stop);
}

DeviceServer::Step DeviceServer::passDue(const std::atomic<bool>& stop) {
    m_passOn.clear();
    m_adapter.release(nowNs(), m_passOn);
    return writeAll(m_passOn, stop);
}

// The master does not block: a programmer that stops reading must not keep a stop waiting.
DeviceServer::Step DeviceServer::writeAll(std::span<const std::uint8_t> bytes,
                                          const std::atomic<bool>& stop) {
    while (!bytes.empty()) {
        const ssize_t written = write(m_pty.masterFd(), bytes.data(), bytes.size());
        if (written >= 0) {
            bytes = bytes.subspan(written);
            continue;
        }
        if (errno == EIO) {
            return Step::Closed;
        }
        if (errno != EAGAIN && errno != EINTR) {
            return Step::Failed;
        }
        pollfd fds[] = {{m_wakeFd, POLLIN, 0}, {m_pty.masterFd(), POLLOUT, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            return Step::Failed;
        }
        if (stop) {
            return Step::Stopped;
        }
        if (!(fds[1].revents & POLLOUT) && (fds[1].revents & (POLLHUP | POLLERR))) {
            return Step::Closed;
        }
    }
    return Step::Ok;
}

bool DeviceServer::hangupDue() const {
    return m_options.hangupAfter && m_state.received >= *m_options.hangupAfter;
}

void DeviceServer::onBlock(const BlockEvent& event) {
    if (m_options.verbosity == Verbosity::Verbose) {
        std::fprintf(stderr,
                     "%s: block %" PRIu32 " send %" PRIu32 " at %" PRIu64 ", length %zu: %s\n",
                     m_state.name.c_str(), event.block, event.send, event.offset,
                     event.wire.size() - kLengthBytes, statusName(event.status));
    }
    if (m_state.saveFd < 0 || event.status != kAccepted) {
        return;
    }
    // Written straight to the file, so a test sees the block once the programmer does.
    std::span<const std::uint8_t> rest = event.wire;
    while (!rest.empty()) {
        const ssize_t written = write(m_state.saveFd, rest.data(), rest.size());
        if (written < 0 && errno != EINTR) {
            std::fprintf(stderr, "%s: cannot write the save file: %s\n", m_state.name.c_str(),
                         std::strerror(errno));
            return;
        }
        rest = rest.subspan(std::max<ssize_t>(written, 0));
    }
}

// A close ends a transfer when something came in since the last one.
void DeviceServer::onClosed() {
    m_model.reset();
    if (m_transferBytes > 0) {
        m_transferBytes = 0;
        ++m_state.transfers;
        m_vanishDue = m_options.replugAfter && m_state.transfers % *m_options.replugAfter == 0;
    }
    if (m_options.verbosity != Verbosity::Quiet) {
        std::fprintf(stderr, "%s: port closed, waiting for the next open\n", m_state.name.c_str());
    }
}

}  // namespace talpir::devsim
