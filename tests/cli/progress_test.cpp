// ProgressDisplay: how often it draws on a terminal and in a pipe, and what it shows.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace talpir::cli {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressDisplay::Clock;

class ProgressTest : public ::testing::Test {
protected:
    ~ProgressTest() override { std::fclose(m_file); }

    // Everything written so far.
    std::string output() {
        // The display writes through its own buffer on the same FILE, so the data must be flushed
        // before the rewind, or the read would miss the latest lines.
        std::fflush(m_file);
        // Reading starts again from the first byte on each call, so every call returns all the
        // output so far, not just what is new.
        std::rewind(m_file);
        std::string text;
        for (int c; (c = std::fgetc(m_file)) != EOF;) {
            text += static_cast<char>(c);
        }
        return text;
    }

    // Updates every 10 ms over span, the count growing evenly from 0 to total.
    void feed(ProgressDisplay& display, std::int64_t total, Clock::duration span) {
        display.begin(total, m_start);
        // For a span of 5s this gives 500 steps, so 501 updates run from m_start to m_start + 5s.
        // A span shorter than 10ms would make steps zero and the division below fail.
        const auto steps = span / 10ms;
        for (std::int64_t i = 0; i <= steps; ++i) {
            // The product comes before the division so the count rises in even steps. For example,
            // 65536 * 250 / 500 = 32768 at the halfway point.
            display.update(total * i / steps, m_start + i * 10ms);
        }
        display.end(m_start + span);
    }

    std::FILE* m_file = std::tmpfile();
    // Only the origin comes from the real clock. Each test passes every later time as an offset
    // from it, so no test sleeps and the results do not depend on how fast the machine runs.
    Clock::time_point m_start = Clock::now();
};

std::size_t count(const std::string& text, char c) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

TEST_F(ProgressTest, PlainLinesAtMostOneASecondWithFirstAndLast) {
    ASSERT_NE(m_file, nullptr);
    ProgressDisplay display(m_file, false);
    feed(display, 65536, 5s);
    const std::string text = output();
    // Position 0 means the 0% line is the very first thing written, before any later line.
    EXPECT_EQ(text.find("progress: 0% 0/65536 bytes\n"), 0u) << text;
    EXPECT_NE(text.find("progress: 100% 65536/65536 bytes\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // One at the start, one a second after it, and the last.
    EXPECT_GE(count(text, '\n'), 5u) << text;
    // Lines at 0, 1, 2, 3, 4 and 5 seconds, plus the final one from end(), give 5 to 7, depending
    // on how the one-second boundaries and the last line coincide.
    EXPECT_LE(count(text, '\n'), 7u) << text;
}

TEST_F(ProgressTest, PlainLineOnlyWhenTheCountMoved) {
    ASSERT_NE(m_file, nullptr);
    ProgressDisplay display(m_file, false);
    display.begin(1000, m_start);
    for (int i = 0; i < 50; ++i) {
        // The count stays at 0 for 50 simulated seconds, so no line after begin's first one may
        // appear.
        display.update(0, m_start + i * 1s);
    }
    EXPECT_EQ(output(), "progress: 0% 0/1000 bytes\n");
}

TEST_F(ProgressTest, BarRedrawsAboutTenTimesASecondOnOneLine) {
    ASSERT_NE(m_file, nullptr);
    ProgressDisplay display(m_file, true);
    feed(display, 2048, 2s);
    const std::string text = output();
    EXPECT_GE(count(text, '\r'), 15u) << text;
    // Two seconds at about ten redraws a second is about 20; the window allows for the first and
    // last redraws.
    EXPECT_LE(count(text, '\r'), 23u) << text;
    // Every redraw starts with '\r' on the same line; the only newline comes from end().
    ASSERT_EQ(count(text, '\n'), 1u) << text;
    EXPECT_EQ(text.back(), '\n');
    // Everything from the last '\r' onward is the final redraw.
    const std::string last = text.substr(text.rfind('\r'));
    EXPECT_NE(last.find("100%  2048/2048 bytes"), std::string::npos) << last;
    EXPECT_NE(last.find("KiB/s"), std::string::npos) << last;
}

TEST_F(ProgressTest, NothingBeforeBeginAndNoNewlineWhenNothingWasDrawn) {
    ASSERT_NE(m_file, nullptr);
    ProgressDisplay display(m_file, true);
    display.update(10, m_start);
    display.end(m_start);
    EXPECT_EQ(output(), "");
}

// At 80 columns today's line would wrap and every redraw start a new line.
TEST(FitBarLine, KeepsBelowTheTerminalWidth) {
    const std::string numbers = " 42%  27540/65536 bytes";
    const std::string speed = "    12.3 KiB/s  0:03 left";
    struct Case {
        int columns;
        std::string want;
    };
    const auto bar = [](int cells, int filled) {
        return "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "] ";
    };
    // At 0 columns and at 200 the bar has 30 cells, of which 42% fill 12, with 12.6 truncated. The
    // whole line is 33 + 23 + 25 = 81 characters.
    const std::string full = bar(30, 12) + numbers + speed;
    const Case cases[] = {
        {0, full},
        {200, full},
        {80, bar(28, 11) + numbers + speed},  // the bar narrows
        {50, bar(23, 9) + numbers},           // the speed goes
        {30, numbers},                        // then the bar
        {10, numbers.substr(0, 9)},
    };
    for (const Case& c : cases) {
        const std::string line = fitBarLine(42, numbers, speed, c.columns);
        EXPECT_EQ(line, c.want) << c.columns;
        if (c.columns > 0) {
            // The width must be strictly greater than the line. At 80 the line is 31 + 23 + 25 =
            // 79; at 50 it is 26 + 23 = 49; at 10 it is 9. Zero columns means an unknown width
            // with no limit.
            EXPECT_LT(line.size(), static_cast<std::size_t>(c.columns)) << c.columns;
        }
    }
}

}  // namespace
}  // namespace talpir::cli
