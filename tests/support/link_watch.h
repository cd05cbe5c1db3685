// Waits for a symbolic link to appear or to vanish, as talpir-devsim's --link does when the
// device is pulled out and plugged back in (--replug-after).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace talpir::test {

class LinkWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Watches the folder that holds linkPath from here on; nothing is missed after this.
    explicit LinkWatch(const std::string& linkPath);
    ~LinkWatch();
    LinkWatch(const LinkWatch&) = delete;
    LinkWatch& operator=(const LinkWatch&) = delete;

    bool isWatching() const { return m_fd >= 0; }
    // The link's target once the link exists (at once when it does), or nothing at the deadline.
    std::optional<std::string> waitForLink(Clock::time_point deadline);
    // True once the link has been removed since the watch began or since the last call that
    // returned true, even when it is back already; false at the deadline.
    bool waitUntilGone(Clock::time_point deadline);

private:
    std::optional<std::string> target() const;
    void takeEvents();
    bool waitForEvents(Clock::time_point deadline);

    std::string m_linkPath;
    std::string m_name;  // the link's name in its folder
    int m_fd = -1;       // inotify on the link's folder
    int m_removals = 0;  // removals of the link not yet reported
};

}  // namespace talpir::test
