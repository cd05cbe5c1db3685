// PortWatch: an inotify watch on the slave, read by a thread that stamps each event.
#include "pty_open_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace talpir::bench {

namespace {
constexpr std::size_t kEventBuffer = 4096;  // room for many events; they carry no name here
}

PortWatch::PortWatch(const std::string& slavePath) {
    // Non-blocking, so the inner read loop in readEvents ends once the queue is drained instead of
    // waiting for the next event.
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0 && inotify_add_watch(m_fd, slavePath.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd >= 0 && ::pipe2(m_stop, O_CLOEXEC) == 0) {
        m_reader = std::thread([this] { readEvents(); });
    }
}

// One byte on the stop pipe wakes the reader's poll. The thread is joined before any descriptor is
// closed, so it never polls a closed one.
PortWatch::~PortWatch() {
    if (m_reader.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t ignored = ::write(m_stop[1], &byte, 1);
        m_reader.join();
    }
    for (const int fd : {m_fd, m_stop[0], m_stop[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void PortWatch::readEvents() {
    pollfd fds[] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    alignas(inotify_event) char buffer[kEventBuffer];
    // Stops on a poll error or once the stop pipe is readable.
    while (::poll(fds, 2, -1) >= 0 && !(fds[1].revents & POLLIN)) {
        // One stamp for everything drained after this wake, so events read together share a time.
        const Clock::time_point now = Clock::now();
        ssize_t size = 0;
        while ((size = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            std::lock_guard lock(m_mutex);
            for (ssize_t at = 0; at < size;) {
                inotify_event event;
                // Copies the fixed header, then skips it and its `len` bytes of name to reach the
                // next event.
                std::memcpy(&event, buffer + at, sizeof event);
                at += static_cast<ssize_t>(sizeof event + event.len);
                if (event.mask & (IN_OPEN | IN_CLOSE)) {
                    m_events.push_back({now, (event.mask & IN_OPEN) != 0});
                }
            }
            m_changed.notify_all();
        }
    }
}

std::optional<double> PortWatch::openSeconds(Clock::time_point after, Clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    std::optional<double> seconds;
    // Re-evaluated under the mutex at each notify from the reader; the last value found is
    // returned, or nothing at the deadline.
    m_changed.wait_until(lock, deadline,
                         [&] { return (seconds = seenOpenSeconds(after)).has_value(); });
    return seconds;
}

// Counts opens minus closes among events at or after `after`. Example: opens at t1 and t2, closes
// at t3 and t4 give counts 1, 2, 1, 0, so the answer is t4 − t1.
std::optional<double> PortWatch::seenOpenSeconds(Clock::time_point after) const {
    std::optional<Clock::time_point> opened;
    int users = 0;
    for (const Event& event : m_events) {
        if (event.at < after) {
            continue;
        }
        users += event.open ? 1 : -1;
        if (event.open && !opened) {
            opened = event.at;
        } else if (opened && users == 0) {
            return secondsBetween(*opened, event.at);
        }
    }
    return std::nullopt;
}

std::optional<Clock::time_point> PortWatch::releasedAt(Clock::time_point after,
                                                       Clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    std::optional<Clock::time_point> at;
    m_changed.wait_until(lock, deadline, [&] { return (at = seenRelease(after)).has_value(); });
    return at;
}

std::optional<Clock::time_point> PortWatch::seenRelease(Clock::time_point after) const {
    // Counts every event since the watch began, so an open made before `after` still keeps the
    // slave in use.
    int users = 0;
    for (const Event& event : m_events) {
        users += event.open ? 1 : -1;
        if (!event.open && users <= 0 && event.at >= after) {
            return event.at;
        }
        // Clamped so a close whose open came before the watch began cannot leave the count below
        // zero and hide a later release.
        users = std::max(users, 0);
    }
    return std::nullopt;
}

}  // namespace talpir::bench
