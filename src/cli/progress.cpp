// ProgressDisplay: when to draw, and the bar and line texts.
#include "cli/progress.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>

#include "cli/console.h"

namespace talpir::cli {

namespace {

constexpr auto kBarInterval = std::chrono::milliseconds(100);  // about ten redraws a second
constexpr auto kLineInterval = std::chrono::seconds(1);        // plain lines: one a second
constexpr std::size_t kBarCells = 30;                          // width of the bar itself
constexpr std::size_t kMinBarCells = 10;  // a narrower bar tells too little: left out
constexpr double kKiB = 1024.0;

std::string format(const char* pattern, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string minutesAndSeconds(double seconds) {
    const auto whole = static_cast<std::int64_t>(seconds + 0.5);
    return format("%" PRId64 ":%02d", whole / 60, static_cast<int>(whole % 60));
}

}  // namespace

void ProgressDisplay::begin(std::int64_t total, Clock::time_point now) {
    m_active = true;
    m_drawn = false;
    m_total = std::max<std::int64_t>(total, 0);
    m_done = 0;
    m_doneDrawn = -1;
    m_width = 0;
    m_start = now;
}

void ProgressDisplay::update(std::int64_t done, Clock::time_point now) {
    if (!m_active) {
        return;
    }
    m_done = std::clamp<std::int64_t>(done, 0, m_total);
    if (due(now)) {
        draw(now);
    }
}

void ProgressDisplay::end(Clock::time_point now) {
    if (!m_active) {
        return;
    }
    if (m_terminal && m_drawn) {
        if (m_doneDrawn != m_done) {
            draw(now);
        }
        std::fputc('\n', m_out);
        std::fflush(m_out);
    }
    m_active = false;
}

// The first state is always shown, and so is the last; a bar also redraws for the rate and
// the time left, a plain line only when the count moved.
bool ProgressDisplay::due(Clock::time_point now) const {
    if (!m_drawn || (m_done == m_total && m_doneDrawn != m_done)) {
        return true;
    }
    if (m_terminal) {
        return now - m_lastDraw >= kBarInterval;
    }
    return m_done != m_doneDrawn && now - m_lastDraw >= kLineInterval;
}

void ProgressDisplay::draw(Clock::time_point now) {
    if (m_terminal) {
        const int columns = terminalColumns(m_out);
        std::string line = barLine(now, columns);
        const std::size_t width = line.size();
        const std::size_t blank =
            columns > 0 ? std::min<std::size_t>(m_width, columns - 1) : m_width;
        line.append(blank > width ? blank - width : 0, ' ');
        m_width = width;
        std::fputc('\r', m_out);
        std::fputs(line.c_str(), m_out);
    } else {
        std::fputs(plainLine().c_str(), m_out);
    }
    std::fflush(m_out);
    m_drawn = true;
    m_doneDrawn = m_done;
    m_lastDraw = now;
}

std::string ProgressDisplay::barLine(Clock::time_point now, int columns) const {
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    std::string speed = "   --- KiB/s  --:-- left";
    if (m_done > 0 && seconds > 0) {
        const double rate = static_cast<double>(m_done) / seconds;
        speed = format("%6.1f KiB/s  %s left", rate / kKiB,
                       minutesAndSeconds(static_cast<double>(m_total - m_done) / rate).c_str());
    }
    return fitBarLine(percent(),
                      format("%3d%%  %" PRId64 "/%" PRId64 " bytes", percent(), m_done, m_total),
                      "  " + speed, columns);
}

std::string fitBarLine(int percent, const std::string& numbers, const std::string& speed,
                       int columns) {
    // A line as wide as the terminal wraps, and every redraw would start a new one.
    const std::size_t room = columns > 0 ? static_cast<std::size_t>(columns - 1) : SIZE_MAX;
    const auto bar = [&](std::size_t cells) {
        const auto filled = static_cast<std::size_t>(percent) * cells / 100;
        return "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "] ";
    };
    for (const std::string& rest : {numbers + speed, numbers}) {
        const std::size_t frame = rest.size() + 3;  // the brackets and a space
        if (frame + kMinBarCells <= room) {
            return bar(std::min<std::size_t>(kBarCells, room - frame)) + rest;
        }
    }
    return numbers.substr(0, room);
}

std::string ProgressDisplay::plainLine() const {
    return format("progress: %d%% %" PRId64 "/%" PRId64 " bytes\n", percent(), m_done, m_total);
}

int ProgressDisplay::percent() const {
    return m_total == 0 ? 100 : static_cast<int>(m_done * 100 / m_total);
}

}  // namespace talpir::cli
