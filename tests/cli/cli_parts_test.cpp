// The command line's own parts: SHA-256, the log's JSON, the board drawer's pace, the exit rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "cli/port_board.h"
#include "cli/sha256.h"
#include "cli/transfer_log.h"

namespace talpir::cli {
namespace {

using namespace std::chrono_literals;

// Views the string's own bytes as unsigned bytes without copying, so the span is valid only while
// the string lives; callers pass temporaries that last until the end of the sha256Hex call's full
// expression.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// FIPS 180-2 examples, and lengths around the padding's edges.
TEST(Sha256, StandardVectors) {
    // Each case pairs a message with its expected lowercase hex digest; the million-byte message
    // runs the compression over many full chunks before its tail.
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The message's size in the failure text tells the cases apart, since printing the
    // million-byte message itself would swamp the output.
    for (const auto& c : cases) {
        EXPECT_EQ(sha256Hex(bytesOf(c.message)), c.digest) << c.message.size() << " bytes";
    }
}

// Every length from 0 to 130 goes through the one- and two-chunk tails; each digest differs.
TEST(Sha256, TailLengthsGiveDistinctDigests) {
    // One digest for each of the 131 lengths from 0 to 130, which covers tails that fit in one
    // final chunk and tails that spill into a second.
    std::vector<std::string> digests;
    for (std::size_t n = 0; n <= 130; ++n) {
        digests.push_back(sha256Hex(bytesOf(std::string(n, 'x'))));
    }
    // std::unique returns end() only when no two neighbours are equal, so after sorting, any
    // repeated digest among the 131 makes this check fail.
    std::sort(digests.begin(), digests.end());
    EXPECT_EQ(std::unique(digests.begin(), digests.end()), digests.end());
    // 55 bytes plus the one-byte marker and the 8-byte length fill exactly 64 bytes, while 56
    // bytes force a second padding chunk; these two lengths sit on that edge.
    EXPECT_EQ(sha256Hex(bytesOf(std::string(55, 'a'))),
              "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    EXPECT_EQ(sha256Hex(bytesOf(std::string(56, 'a'))),
              "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
}

TEST(TransferLog, JsonStrings) {
    // The NUL case is built with an explicit length of 6 so the embedded zero byte stays in the
    // string instead of ending the literal.
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nnext\ttab\r", "\"line\\nnext\\ttab\\r\""},
        {std::string("nul\0x\x1f", 6), "\"nul\\u0000x\\u001f\""},
        {"Передача файла завершена.", "\"Передача файла завершена.\""},
        {"bad \xff byte", "\"bad \\ufffd byte\""},
        {"cut \xd0", "\"cut \\ufffd\""},
        {"surrogate \xed\xa0\x80", "\"surrogate \\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonString(c.text), c.json);
    }
}

// Fields come out in a fixed order with no spaces: strings escaped as jsonString does (the file's
// quotes, the status's newline), integers bare, seconds with three decimals (17.25 becomes
// 17.250), and the record ends in one newline.
TEST(TransferLog, RecordIsOneLine) {
    LogRecord record;
    record.time = "2026-12-12T16:40:05.123Z";
    record.host = "bench";
    record.port = "/dev/ttyUSB0";
    record.file = "fw \"new\".fwx";
    record.sha256 = "ab";
    record.imageBytes = 65536;
    record.blocks = 64;
    record.resends = 2;
    record.outcome = "done";
    record.status = "ok\n";
    record.seconds = 17.25;
    EXPECT_EQ(formatRecord(record),
              "{\"time\":\"2026-12-12T16:40:05.123Z\",\"host\":\"bench\",\"port\":"
              "\"/dev/ttyUSB0\",\"file\":\"fw \\\"new\\\".fwx\",\"sha256\":\"ab\","
              "\"image_bytes\":65536,\"blocks\":64,\"resends\":2,\"outcome\":\"done\","
              "\"status\":\"ok\\n\",\"seconds\":17.250}\n");
}

// The value depends on the clock, so only its shape is checked: 24 characters, with '-' at 4, 'T'
// at 10, '.' at 19 and 'Z' last.
TEST(TransferLog, TimestampIsIsoUtc) {
    const std::string time = utcTimestamp();
    ASSERT_EQ(time.size(), 24u) << time;
    EXPECT_EQ(time[4], '-');
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time[19], '.');
    EXPECT_EQ(time.back(), 'Z');
}

// The worse of two statuses, in both orders.
TEST(ExitRule, MostSeriousWins) {
    // The statuses run from least to most serious; for every pair with j ≤ i, worseExit must pick
    // order[i] whichever argument it is given in.
    const int order[] = {kExitOk, kExitUsage, kExitBadFile, kExitPort, kExitRefused, kExitLinkLost};
    for (std::size_t i = 0; i < std::size(order); ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
            EXPECT_EQ(worseExit(order[i], order[j]), order[i]);
            EXPECT_EQ(worseExit(order[j], order[i]), order[i]);
        }
        // kExitInterrupted and kExitHangUp each outrank every listed status; each is checked in
        // one argument position only.
        EXPECT_EQ(worseExit(order[i], kExitInterrupted), kExitInterrupted);
        EXPECT_EQ(worseExit(kExitHangUp, order[i]), kExitHangUp);
    }
    // exitStatus also takes a bare outcome: an unanswered device counts as a lost link, and a
    // refusal as a refusal.
    EXPECT_EQ(exitStatus(link::Outcome::NoAnswer), kExitLinkLost);
    EXPECT_EQ(exitStatus(link::Outcome::Refused), kExitRefused);
    // A selector several ports match is the operator's to narrow: a usage error, not a port.
    link::TransferReport report;
    report.outcome = link::Outcome::PortNotOpened;
    report.portFailure = link::OpenFailure::NotFound;
    EXPECT_EQ(exitStatus(report), kExitPort);
    // The same PortNotOpened outcome maps to different statuses by portFailure alone: NotFound
    // gives kExitPort, Unresolved gives kExitUsage.
    report.portFailure = link::OpenFailure::Unresolved;
    EXPECT_EQ(exitStatus(report), kExitUsage);
}

// A board row cut to the terminal counts characters, not bytes, and never ends mid-character.
TEST(BoardRow, FitsTheTerminal) {
    // Each Cyrillic letter is two bytes but one column. A width of 0 keeps the whole row, 15
    // columns give the 14-character prefix before the following space, and a width of 1 gives an
    // empty row.
    const std::string row = "COM5  Передача файла завершена.";
    EXPECT_EQ(fitColumns(row, 0), row);
    EXPECT_EQ(fitColumns(row, 80), row);
    EXPECT_EQ(fitColumns(row, 15), "COM5  Передача");
    EXPECT_EQ(fitColumns(row, 1), "");
}

class DrawerTest : public ::testing::Test {
protected:
    // Both outputs go to anonymous temporary files, so the test can read back what the drawer
    // wrote; the destructor closes them.
    DrawerTest() : m_progress(std::tmpfile()), m_status(std::tmpfile()) {}
    ~DrawerTest() override {
        std::fclose(m_progress);
        std::fclose(m_status);
    }

    // Flushes first because the drawer's writes may still sit in the stream's buffer, then rewinds
    // so the read starts at the first byte.
    static std::string contents(std::FILE* file) {
        std::fflush(file);
        std::rewind(file);
        std::string text;
        for (int c; (c = std::fgetc(file)) != EOF;) {
            text += static_cast<char>(c);
        }
        return text;
    }

    // The search resumes one character past each match, so overlapping occurrences are counted
    // too.
    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    }

    // Two ports running for span, ticked every 10 ms, one message at the middle.
    void run(BoardDrawer& drawer, std::chrono::milliseconds span) {
        // Both rows share one start time and a total of 1000; only their done counts differ, so
        // ttyA ends at 100% and ttyB at 50%.
        std::vector<PortRow> rows(2);
        rows[0].name = "ttyA";
        rows[1].name = "ttyB";
        for (PortRow& row : rows) {
            row.running = true;
            row.total = 1000;
            row.transfers = 1;
            row.start = m_start;
        }
        // 3 s / 10 ms gives 300 steps and 301 ticks (i from 0 to 300); the message arrives at i =
        // 150, which is 1.5 s in.
        const auto steps = span / 10ms;
        for (std::int64_t i = 0; i <= steps; ++i) {
            rows[0].done = 1000 * i / steps;
            rows[1].done = 500 * i / steps;
            std::vector<BoardMessage> messages;
            if (i == steps / 2) {
                messages.push_back({false, "ttyA: half"});
            }
            // Time is passed in explicitly, so the drawer's pacing is tested without real waiting.
            drawer.tick(m_start + i * 10ms, rows, messages);
        }
        drawer.finish(m_start + span, rows, {});
    }

    std::FILE* m_progress;
    std::FILE* m_status;
    // Every tick is an offset from this fixed point, so runs are repeatable.
    BoardClock::time_point m_start{std::chrono::seconds(1000)};
};

// In terminal mode each draw rewrites both port lines after a carriage return. Over 3 s at no more
// than ten draws a second, plus the draw at time 0 and the finishing draw, there are at most 32
// draws; at least 25 are expected.
TEST_F(DrawerTest, TerminalRedrawsAtMostTenTimesASecond) {
    BoardDrawer drawer(m_progress, m_status, true);
    run(drawer, 3s);
    const std::string out = contents(m_progress);
    // Each draw writes each port's line once; the finish draws once more.
    const std::size_t draws = count(out, "\rttyA");
    EXPECT_GE(draws, 25u);
    EXPECT_LE(draws, 3 * 10 + 2u);
    EXPECT_EQ(count(out, "\rttyB"), draws);
    // Every draw after the first moves back over the two lines it replaces.
    EXPECT_EQ(count(out, "\x1b[2A"), draws - 1);
    EXPECT_NE(out.find("ttyA  [####################] 100%  1000/1000 bytes"), std::string::npos);
    EXPECT_EQ(contents(m_status), "ttyA: half\n");
}

// Without a terminal, output is plain appended lines with no escapes or carriage returns, about
// one per port per second: 3 s of ticks plus the finish gives between 3 and 5 lines for each port.
TEST_F(DrawerTest, PipeGivesALineASecondAPort) {
    BoardDrawer drawer(m_progress, m_status, false);
    run(drawer, 3s);
    const std::string out = contents(m_progress);
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no control sequences in a pipe";
    EXPECT_EQ(out.find('\r'), std::string::npos);
    for (const char* port : {"ttyA: progress: ", "ttyB: progress: "}) {
        EXPECT_GE(count(out, port), 3u) << out;
        EXPECT_LE(count(out, port), 5u) << out;
    }
    // The final lines carry each port's last state: ttyA at 1000 of 1000, ttyB at 500 of 1000,
    // shown as 50%.
    EXPECT_NE(out.find("ttyA: progress: 100% 1000/1000 bytes\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ttyB: progress: 50% 500/1000 bytes\n"), std::string::npos) << out;
    EXPECT_EQ(contents(m_status), "ttyA: half\n");
}

}  // namespace
}  // namespace talpir::cli
