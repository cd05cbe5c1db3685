// The events of --json: JSON lines on standard output, written by a thread of their own, so that
// a reader that stalls or went away never holds up a transfer.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace talpir::cli {

class EventStream {
public:
    explicit EventStream(std::FILE* out);
    ~EventStream();  // close()
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Queues a whole line; returns at once. A droppable line (progress, which the next one
    // supersedes) is left out while the reader lags far behind.
    void put(std::string line, bool droppable);
    // Waits a few seconds at most for every line queued to be written. False, with the reason,
    // when a line could not be written or was still waiting.
    bool close(std::string& error);

private:
    struct State;
    std::shared_ptr<State> m_state;  // also the writer's, which may outlive a stuck close
    std::thread m_writer;
    bool m_closed = false;
};

}  // namespace talpir::cli
