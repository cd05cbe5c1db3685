// Waits for a symbolic link to appear or to vanish, through inotify on the folder that holds it.
#include "support/link_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "support/spawn_util.h"

namespace talpir::test {

namespace {
// A link is made by create or by a rename onto its name, and removed by delete (a rename over
// it replaces it without a removal).
constexpr std::uint32_t kFolderChanges = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;
constexpr std::uint32_t kRemoved = IN_DELETE | IN_MOVED_FROM;
}  // namespace

LinkWatch::LinkWatch(const std::string& linkPath)
    : m_linkPath(linkPath), m_name(std::filesystem::path(linkPath).filename().string()) {
    std::string folder = std::filesystem::path(linkPath).parent_path().string();
    if (folder.empty()) {
        folder = ".";
    }
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0 && inotify_add_watch(m_fd, folder.c_str(), kFolderChanges) < 0) {
        close(m_fd);
        m_fd = -1;
    }
}

LinkWatch::~LinkWatch() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

std::optional<std::string> LinkWatch::waitForLink(Clock::time_point deadline) {
    std::optional<std::string> found;
    while (!(found = target()) && waitForEvents(deadline)) {
    }
    return found;
}

bool LinkWatch::waitUntilGone(Clock::time_point deadline) {
    for (;;) {
        // Events first: a removal is queued before anyone can see the link missing.
        takeEvents();
        if (m_removals > 0 || !target()) {
            m_removals = 0;
            return true;
        }
        if (!waitForEvents(deadline)) {
            return false;
        }
    }
}

std::optional<std::string> LinkWatch::target() const {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(m_linkPath, error);
    if (error) {
        return std::nullopt;
    }
    return target.string();
}

// Counts the removals of the link among the pending events of its folder.
void LinkWatch::takeEvents() {
    alignas(inotify_event) char buffer[4096];
    ssize_t size = 0;
    while (m_fd >= 0 && (size = read(m_fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < size;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            if ((event.mask & kRemoved) && event.len > 0 && m_name == name) {
                ++m_removals;
            }
            at += sizeof event + event.len;
        }
    }
}

// False when nothing happened in the folder by the deadline.
bool LinkWatch::waitForEvents(Clock::time_point deadline) {
    pollfd fd{m_fd, POLLIN, 0};
    if (m_fd < 0 || poll(&fd, 1, remainingMs(deadline)) <= 0) {
        return false;
    }
    takeEvents();
    return true;
}

}  // namespace talpir::test
