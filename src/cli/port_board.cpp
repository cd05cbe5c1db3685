// PortBoard, BoardDrawer, BoardHost: several transfers shown by one drawer.
#include "cli/port_board.h"

#include <condition_variable>

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "cli/concurrent.h"
#include "cli/console.h"
#include "cli/interrupt.h"

namespace talpir::cli {

namespace {

// Redraw interval for the terminal block; tick skips any draw that comes sooner than this after
// the previous one.
constexpr auto kBarInterval = std::chrono::milliseconds(100);  // at most ten redraws a second
// Interval for plain output; a port gets a line in between only after this has passed and its
// count has changed.
constexpr auto kLineInterval = std::chrono::seconds(1);        // plain lines: one a second
constexpr int kBarCells = 20;
constexpr double kKiB = 1024.0;

// snprintf cuts output longer than the 199 characters the buffer holds, so a very long note or
// name comes back shortened, never overrun.
std::string format(const char* pattern, auto... values) {
    char text[200];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// A size of zero or less counts as complete. Integer division rounds down: 512 of 2048 gives 25.
int percent(const PortRow& row) {
    return row.total <= 0 ? 100 : static_cast<int>(row.done * 100 / row.total);
}

std::string minutesAndSeconds(double seconds) {
    // Rounds to the nearest whole second: 125.6 becomes 126, shown as "2:06".
    const auto whole = static_cast<std::int64_t>(seconds + 0.5);
    return format("%" PRId64 ":%02d", whole / 60, static_cast<int>(whole % 60));
}

}  // namespace

std::size_t displayWidth(const std::string& text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each code point is
    // one column: the two bytes of "é" count once.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string fitColumns(const std::string& text, int columns) {
    if (columns <= 0) {
        return text;
    }
    // Keeps at most columns-1 code points, leaving the last column free. Example: columns 3 and
    // "abcd" leave room 2, so the loop breaks at 'c' and returns "ab".
    std::size_t room = static_cast<std::size_t>(columns - 1);
    std::size_t end = 0;
    for (; end < text.size(); ++end) {
        // Only lead bytes use up room, so the cut always falls before a lead byte and never splits
        // a character.
        if ((text[end] & 0xC0) != 0x80 && room-- == 0) {
            break;
        }
    }
    return text.substr(0, end);
}

std::string barText(const PortRow& row, BoardClock::time_point now) {
    // A negative total means the size is unknown, so only the note is shown.
    if (row.total < 0) {
        return row.note;
    }
    if (!row.running) {  // the last transfer's numbers stay, with how it ended
        return format("%3d%%  %" PRId64 "/%" PRId64 " bytes  %s", percent(row), row.done, row.total,
                      row.note.c_str());
    }
    // At 45%, 45*20/100 gives 9 '#' cells and 11 '.' cells.
    const int filled = percent(row) * kBarCells / 100;
    const std::string bar =
        "[" + std::string(filled, '#') + std::string(kBarCells - filled, '.') + "]";
    const double seconds = std::chrono::duration<double>(now - row.start).count();
    std::string speed = "   --- KiB/s  --:-- left";
    // Speed and time left need bytes counted and time elapsed, which also avoids dividing by zero.
    // For example, 1 MiB in 4 s shows 256.0 KiB/s.
    if (row.done > 0 && seconds > 0) {
        const double rate = static_cast<double>(row.done) / seconds;
        speed = format("%6.1f KiB/s  %s left", rate / kKiB,
                       minutesAndSeconds(static_cast<double>(row.total - row.done) / rate).c_str());
    }
    std::string text = format("%s %3d%%  %" PRId64 "/%" PRId64 " bytes  %s", bar.c_str(),
                              percent(row), row.done, row.total, speed.c_str());
    if (!row.note.empty()) {
        text += "  " + row.note;
    }
    return text;
}

// A row's index is the port number that every recorder below takes. Callers must pass a port
// smaller than names.size(), since operator[] does no bounds check.
PortBoard::PortBoard(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        PortRow row;
        row.name = name;
        m_rows.push_back(row);
    }
}

void PortBoard::started(std::size_t port, std::int64_t total) {
    const std::lock_guard lock(m_mutex);
    PortRow& row = m_rows[port];
    row.running = true;
    row.total = total;
    row.done = 0;
    // Bumping the count lets the plain drawer notice a new transfer even when it never saw the
    // previous one running.
    ++row.transfers;
    row.start = BoardClock::now();
}

void PortBoard::progressed(std::size_t port, std::int64_t done) {
    const std::lock_guard lock(m_mutex);
    m_rows[port].done = done;
}

void PortBoard::stopped(std::size_t port) {
    const std::lock_guard lock(m_mutex);
    m_rows[port].running = false;
}

void PortBoard::note(std::size_t port, const std::string& text) {
    const std::lock_guard lock(m_mutex);
    m_rows[port].note = text;
}

void PortBoard::message(std::size_t port, bool toStderr, const std::string& text) {
    const std::lock_guard lock(m_mutex);
    m_messages.push_back({toStderr, m_rows[port].name + ": " + text});
}

// Returns a copy taken under the lock, so the drawer formats a consistent snapshot while the
// threads keep recording.
std::vector<PortRow> PortBoard::rows() const {
    const std::lock_guard lock(m_mutex);
    return m_rows;
}

std::vector<BoardMessage> PortBoard::takeMessages() {
    const std::lock_guard lock(m_mutex);
    // Empties the queue, so each message is handed out exactly once.
    return std::exchange(m_messages, {});
}

void BoardDrawer::tick(BoardClock::time_point now, const std::vector<PortRow>& rows,
                       std::vector<BoardMessage> messages) {
    if (!m_terminal) {
        drawPlain(now, rows, false);
        putMessages(messages);
        return;
    }
    // On a terminal, messages wait in m_pending until a draw that is not skipped, so none are lost
    // when draws are skipped.
    m_pending.insert(m_pending.end(), messages.begin(), messages.end());
    if (m_everDrawn && now - m_lastDraw < kBarInterval) {
        return;
    }
    drawTerminal(now, rows, std::exchange(m_pending, {}));
}

void BoardDrawer::finish(BoardClock::time_point now, const std::vector<PortRow>& rows,
                         std::vector<BoardMessage> messages) {
    if (!m_terminal) {
        drawPlain(now, rows, true);
        putMessages(messages);
        return;
    }
    m_pending.insert(m_pending.end(), messages.begin(), messages.end());
    // Unlike tick, this ignores kBarInterval, so the final state is always drawn.
    drawTerminal(now, rows, std::exchange(m_pending, {}));
}

// Messages go above the block of port lines, which is then drawn again below them.
void BoardDrawer::drawTerminal(BoardClock::time_point now, const std::vector<PortRow>& rows,
                               const std::vector<BoardMessage>& messages) {
    if (m_linesDrawn > 0) {
        // Moves the cursor up over the previous block and back to column 0, so the new block
        // overwrites it.
        std::fprintf(m_progress, "\x1b[%zuA\r", m_linesDrawn);
    }
    if (!messages.empty()) {
        // Erases from the cursor to the end of the screen. The flush comes before the messages,
        // which may go to the other stream, so they land after the erase.
        std::fputs("\x1b[J", m_progress);
        std::fflush(m_progress);
        putMessages(messages);
    }
    // Pads every name to the widest one so the bars line up.
    std::size_t width = 0;
    for (const PortRow& row : rows) {
        width = std::max(width, displayWidth(row.name));
    }
    const int columns = terminalColumns(m_progress);
    for (const PortRow& row : rows) {
        const std::string pad(width - displayWidth(row.name), ' ');
        // A line as wide as the terminal wraps, and the cursor would miss the block's top.
        const std::string line = fitColumns(row.name + pad + "  " + barText(row, now), columns);
        // ESC[K clears whatever an earlier, longer line left to the right.
        std::fprintf(m_progress, "\r%s\x1b[K\n", line.c_str());
    }
    std::fflush(m_progress);
    m_linesDrawn = rows.size();
    m_everDrawn = true;
    m_lastDraw = now;
}

// As one port's plain progress has it: the first state and the last always, in between a
// line a second when the count moved.
void BoardDrawer::drawPlain(BoardClock::time_point now, const std::vector<PortRow>& rows,
                            bool last) {
    m_shown.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PortRow& row = rows[i];
        Shown& shown = m_shown[i];
        // Ports with no transfer yet, or with an unknown size, print nothing.
        if (row.transfers == 0 || row.total < 0) {
            continue;
        }
        const bool first = row.transfers != shown.transfers;
        if (first) {
            // Resetting sets shown.done to -1, so the first state of the new transfer always
            // counts as moved and is printed.
            shown = Shown{};
            shown.transfers = row.transfers;
        }
        const bool moved = row.done != shown.done;
        const bool complete = moved && row.done == row.total;
        // Example: the count rose, and the last line for this port came 1.2 s ago, so a line is
        // due.
        const bool due = moved && now - shown.at >= kLineInterval;
        const bool ended = moved && (last || !row.running);
        if (first || complete || due || ended) {
            std::fprintf(m_progress, "%s: progress: %d%% %" PRId64 "/%" PRId64 " bytes\n",
                         row.name.c_str(), percent(row), row.done, row.total);
            shown.done = row.done;
            shown.at = now;
        }
    }
    std::fflush(m_progress);
}

void BoardDrawer::putMessages(const std::vector<BoardMessage>& messages) {
    for (const BoardMessage& message : messages) {
        // Stderr messages share the progress stream; the others go to the status stream.
        std::FILE* stream = message.toStderr ? m_progress : m_status;
        std::fputs(message.text.c_str(), stream);
        std::fputc('\n', stream);
        std::fflush(stream);
    }
}

void BoardHost::progressStarted(std::size_t total) {
    m_board.started(m_port, static_cast<std::int64_t>(total));
}

void BoardHost::progressed(std::size_t done) {
    m_board.progressed(m_port, static_cast<std::int64_t>(done));
}

void BoardHost::statusText(const std::string& text) {
    m_board.message(m_port, false, text);
}

void BoardHost::acknowledgeError(const std::string& text) {
    m_board.message(m_port, true, text);
}

link::StopRequest BoardHost::stopRequest() {
    // Polled by the transfer; an interrupt turns into Abort.
    return interrupted() ? link::StopRequest::Abort : link::StopRequest::None;
}

void runWithBoard(std::vector<std::function<void()>> ports, PortBoard& board, BoardDrawer& drawer) {
    constexpr auto kDrawInterval = std::chrono::milliseconds(50);  // the drawer's own pace
    std::mutex mutex;
    std::condition_variable allEnded;
    // Counts bodies still running. It is only read or changed under mutex, and it is zero at once
    // when there are no ports, so the drawer loop never starts.
    std::size_t running = ports.size();
    std::vector<std::function<void()>> bodies;
    for (auto& port : ports) {
        // Each body decrements the count after it returns and wakes the drawer, so the drawer
        // notices the last end without waiting out the rest of the 50 ms.
        bodies.push_back([&, body = std::move(port)] {
            body();
            const std::lock_guard lock(mutex);
            --running;
            allEnded.notify_all();
        });
    }
    bodies.push_back([&] {
        std::unique_lock lock(mutex);
        while (running > 0) {
            // Wakes on a notify, a timeout or spuriously. The loop condition rechecks running each
            // time.
            allEnded.wait_for(lock, kDrawInterval);
            // The lock is released while drawing, so bodies that end in the meantime are not held
            // up by terminal output.
            lock.unlock();
            drawer.tick(BoardClock::now(), board.rows(), board.takeMessages());
            lock.lock();
        }
    });
    runConcurrently(std::move(bodies));
    // Called after runConcurrently returns, so the final snapshot includes whatever the bodies
    // recorded last.
    drawer.finish(BoardClock::now(), board.rows(), board.takeMessages());
}

}  // namespace talpir::cli
