// Several ports at once on one screen: what each port's thread records, and the one drawer
// that shows it (a line per port redrawn in place on a terminal, plain tagged lines elsewhere).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/transfer_observer.h"

namespace talpir::cli {

using BoardClock = std::chrono::steady_clock;

// A port's state as the drawer sees it.
struct PortRow {
    std::string name;
    bool running = false;     // a transfer is under way
    std::int64_t total = -1;  // the image's size, once known
    std::int64_t done = 0;
    unsigned transfers = 0;        // started so far: the drawer sees one it missed whole
    BoardClock::time_point start;  // of the transfer
    std::string note;              // shown after the numbers (outcome, counts, waiting)
};

// A line for stdout or stderr, already tagged with its port.
struct BoardMessage {
    bool toStderr = false;
    std::string text;
};

// Written by the ports' threads, read by the drawer; the threads only record.
class PortBoard {
public:
    explicit PortBoard(const std::vector<std::string>& names);

    void started(std::size_t port, std::int64_t total);
    void progressed(std::size_t port, std::int64_t done);
    void stopped(std::size_t port);
    void note(std::size_t port, const std::string& text);
    void message(std::size_t port, bool toStderr, const std::string& text);

    std::vector<PortRow> rows() const;
    std::vector<BoardMessage> takeMessages();

private:
    mutable std::mutex m_mutex;
    std::vector<PortRow> m_rows;
    std::vector<BoardMessage> m_messages;
};

// Draws the board. Used from one thread only.
class BoardDrawer {
public:
    BoardDrawer(std::FILE* progress, std::FILE* status, bool terminal)
        : m_progress(progress), m_status(status), m_terminal(terminal) {}

    // Called often; draws at most ten times a second on a terminal, a line a second a port
    // in a pipe. Messages come out in the order given.
    void tick(BoardClock::time_point now, const std::vector<PortRow>& rows,
              std::vector<BoardMessage> messages);
    // The last state, whatever the time; the terminal's lines stay.
    void finish(BoardClock::time_point now, const std::vector<PortRow>& rows,
                std::vector<BoardMessage> messages);

private:
    void drawTerminal(BoardClock::time_point now, const std::vector<PortRow>& rows,
                      const std::vector<BoardMessage>& messages);
    void drawPlain(BoardClock::time_point now, const std::vector<PortRow>& rows, bool last);
    void putMessages(const std::vector<BoardMessage>& messages);

    struct Shown {
        std::int64_t done = -1;
        unsigned transfers = 0;
        BoardClock::time_point at;
    };

    std::FILE* m_progress;
    std::FILE* m_status;
    bool m_terminal;
    std::size_t m_linesDrawn = 0;  // the terminal's block of lines, to move back over
    bool m_everDrawn = false;
    BoardClock::time_point m_lastDraw;
    std::vector<BoardMessage> m_pending;  // held until the next draw on a terminal
    std::vector<Shown> m_shown;           // per port, in a pipe
};

// The observer for a port on the board: numbers and texts recorded, the stop flag polled.
class BoardHost : public link::TransferObserver {
public:
    BoardHost(PortBoard& board, std::size_t port, std::string name)
        : m_board(board), m_port(port), m_name(std::move(name)) {}

    void progressStarted(std::size_t total) override;
    void progressed(std::size_t done) override;
    void statusText(const std::string& text) override;
    void acknowledgeError(const std::string& text) override;
    link::StopRequest stopRequest() override;

private:
    PortBoard& m_board;
    std::size_t m_port;
    std::string m_name;
};

// Display width of UTF-8 text: names and texts may hold more than ASCII.
std::size_t displayWidth(const std::string& text);

// text cut to fit a terminal of columns without wrapping (0: as it is).
std::string fitColumns(const std::string& text, int columns);

// The bar line of a terminal row, without the name.
std::string barText(const PortRow& row, BoardClock::time_point now);

// Runs every port's body at once beside the one drawer, which redraws board until all the
// bodies have ended (they only record); then draws the last state.
void runWithBoard(std::vector<std::function<void()>> ports, PortBoard& board, BoardDrawer& drawer);

}  // namespace talpir::cli
