// EventStream: a queue of lines and the one thread that writes them.
#include "cli/event_stream.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace talpir::cli {

namespace {

constexpr std::size_t kBacklog = 64;                   // lines behind: progress waits no more
constexpr auto kDrainLimit = std::chrono::seconds(5);  // at the end, for a slow reader

// The line whole, past the C library's stream: a write stuck on a reader that never reads
// holds no lock the exit would need.
bool writeAll(int fd, const std::string& line) {
    for (std::size_t at = 0; at < line.size();) {
#ifdef _WIN32
        const int step = line.size() - at > 65536 ? 65536 : static_cast<int>(line.size() - at);
        const int wrote = ::_write(fd, line.data() + at, static_cast<unsigned>(step));
#else
        const ssize_t wrote = ::write(fd, line.data() + at, line.size() - at);
#endif
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        at += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

struct EventStream::State {
    int fd = -1;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> lines;
    bool closing = false;
    bool drained = false;
    std::string failure;  // why a line was lost; later lines are dropped unwritten

    void write() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return !lines.empty() || closing; });
            if (lines.empty()) {
                drained = true;
                changed.notify_all();
                return;
            }
            const std::string line = std::move(lines.front());
            lines.pop_front();
            if (!failure.empty()) {
                continue;
            }
            lock.unlock();
            errno = 0;
            const bool written = writeAll(fd, line);
            const int error = errno;
            lock.lock();
            if (!written) {
                failure = error != 0 ? std::strerror(error) : "write error";
            }
        }
    }
};

EventStream::EventStream(std::FILE* out) : m_state(std::make_shared<State>()) {
    std::fflush(out);  // what the stream holds comes first
#ifdef _WIN32
    m_state->fd = _fileno(out);
#else
    m_state->fd = fileno(out);
#endif
    m_writer = std::thread([state = m_state] { state->write(); });
}

EventStream::~EventStream() {
    std::string ignored;
    close(ignored);
}

void EventStream::put(std::string line, bool droppable) {
    const std::lock_guard lock(m_state->mutex);
    if (m_state->closing || (droppable && m_state->lines.size() >= kBacklog)) {
        return;
    }
    m_state->lines.push_back(std::move(line));
    m_state->changed.notify_all();
}

bool EventStream::close(std::string& error) {
    std::unique_lock lock(m_state->mutex);
    if (m_closed) {
        error = m_state->failure;
        return error.empty();
    }
    m_closed = true;
    m_state->closing = true;
    m_state->changed.notify_all();
    const bool drained =
        m_state->changed.wait_for(lock, kDrainLimit, [&] { return m_state->drained; });
    if (!drained && m_state->failure.empty()) {
        m_state->failure = "lines still unwritten after " + std::to_string(kDrainLimit.count()) +
                           " seconds: the reader does not read";
    }
    error = m_state->failure;
    lock.unlock();
    if (drained) {
        m_writer.join();
    } else {
        m_writer.detach();  // stuck in a write the system may never end; the state stays its own
    }
    return error.empty();
}

}  // namespace talpir::cli
