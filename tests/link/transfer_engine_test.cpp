// The transfer engine against a scripted in-process device.
#include "link/transfer_engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "fake_port.h"
#include "link/texts.h"

namespace talpir::test {
namespace {

using link::Outcome;
using Bytes = std::vector<std::uint8_t>;

// Two blocks on the wire: a two-byte big-endian payload length, then the payload. kA carries 3
// payload bytes (5 in all), kB carries 2 (4 in all), and kAB is the same pair as update-file text.
// The progress positions 0, 5, 9 in the table are the running byte totals of these blocks.
const Bytes kA = {0x00, 0x03, 0x41, 0x42, 0x43};
const Bytes kB = {0x00, 0x02, 0x01, 0x02};
constexpr char kAB[] = "00 03 41 42 43\n00 02 01 02\n";

// Echoes the block back unchanged with status 0x11 and the third field false; this is the answer
// that the Accepted row expects to end in Done.
Answer accept(const Bytes& block) {
    return {block, 0x11, false};
}

Answer acceptAll(int, int, const Bytes& block) {
    return accept(block);
}

// Every block refused `times` times, then taken.
FakePort::Device refuseFirst(int times) {
    // send counts the attempts at the current block, starting at 0. With times = 3, sends 0, 1 and
    // 2 get status 0x00 and send 3 is taken, so each block goes out four times. With times = 4,
    // the table expects the engine to end Refused after four writes of kA.
    return [times](int, int send, const Bytes& block) {
        return send < times ? Answer{block, 0x00, false} : accept(block);
    };
}

FakePort::Device onBlock(int index, std::function<Answer(const Bytes&)> special) {
    // Only the block with this index gets the special answer; every other block is accepted, so a
    // fault can be aimed at block 1 after block 0 has gone through.
    return [index, special](int block, int, const Bytes& bytes) {
        return block == index ? special(bytes) : accept(bytes);
    };
}

// Takes the block by value, so only the echo is damaged. XOR with 0xFF changes every bit, so the
// byte always differs from what was sent; for example, 0x41 becomes 0xBE.
Bytes flipAt(Bytes block, std::size_t k) {
    block[k] ^= 0xFF;
    return block;
}

// One scripted transfer: the file, the device, optional extra setup of port and host, and
// everything the host and port must have recorded afterwards.
struct Case {
    const char* name;
    const char* text;  // the update file; nullptr: no such file
    FakePort::Device device;
    std::function<void(FakePort&, FakeHost&)> setup;
    Outcome outcome;
    std::vector<Bytes> writes;
    std::optional<std::string> status;  // the last status text; none: no text at all
    std::vector<int> positions;         // progress positions set, in order
    std::vector<std::string> errors = {};
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The expected mismatch text names the index of the first wrong byte in the block.
std::string echoText(int k) {
    return link::texts::kEchoMismatch + std::to_string(k);
}

const std::string kDone = link::texts::kDone;

std::vector<Case> cases() {
    // The echo is cut to the first n bytes and no status byte is given. With n equal to the block
    // length, the echo is complete but no status ever arrives; with a smaller n, the echo itself
    // stalls.
    const auto silentAfterEcho = [](std::size_t n) {
        return [n](const Bytes& b) { return Answer{Bytes(b.begin(), b.begin() + n), {}, false}; };
    };
    return {
        {"Accepted", kAB, acceptAll, {}, Outcome::Done, {kA, kB}, kDone, {0, 5, 9}},
        {"RefusedThriceThenAccepted",
         kAB,
         refuseFirst(3),
         {},
         Outcome::Done,
         {kA, kA, kA, kA, kB, kB, kB, kB},
         kDone,
         {0, 5, 9}},
        {"RefusedFourTimes",
         kAB,
         refuseFirst(4),
         {},
         Outcome::Refused,
         {kA, kA, kA, kA},
         link::texts::kRefused,
         {0}},
        {"VersionError",
         kAB,
         onBlock(1,
                 [](const Bytes& b) {
                     // Block 1 is echoed intact with status 0x33, which the row expects to end as
                     // VersionError after block 0 counted (positions 0, 5).
                     return Answer{b, 0x33, false};
                 }),
         {},
         Outcome::VersionError,
         {kA, kB},
         link::texts::kVersionError,
         {0, 5}},
        {"EchoWrongAtFirstLengthByte",
         kAB,
         onBlock(0,
                 [](const Bytes& b) {
                     // 0x00 becomes 0xFF in the first length byte, so the mismatch is reported at
                     // index 0 before anything counts.
                     return Answer{flipAt(b, 0), 0x11, false};
                 }),
         {},
         Outcome::EchoMismatch,
         {kA},
         echoText(0),
         {0}},
        {"EchoWrongAtSecondLengthByte",
         kAB,
         onBlock(1,
                 [](const Bytes& b) {
                     // The echo of kB is wrong at its second length byte (0x02 becomes 0xFD), so
                     // block 0 counts and index 1 is reported.
                     return Answer{flipAt(b, 1), 0x11, false};
                 }),
         {},
         Outcome::EchoMismatch,
         {kA, kB},
         echoText(1),
         {0, 5}},
        {"EchoWrongAtThirdByte",
         kAB,
         onBlock(0,
                 [](const Bytes& b) {
                     // Byte 2 of kA, the first payload byte 0x41, comes back as 0xBE.
                     return Answer{flipAt(b, 2), 0x11, false};
                 }),
         {},
         Outcome::EchoMismatch,
         {kA},
         echoText(2),
         {0}},
        {"EchoWrongAtLastByte",
         kAB,
         onBlock(0,
                 [](const Bytes& b) {
                     // Index 4 is the last byte of kA, so even a wrong final byte stops the
                     // transfer before status.
                     return Answer{flipAt(b, 4), 0x11, false};
                 }),
         {},
         Outcome::EchoMismatch,
         {kA},
         echoText(4),
         {0}},
        {"EchoWrongAtTheStartOfTheSecondRead",
         kAB,
         onBlock(0,
                 [](const Bytes& b) {
                     // Index 3 is the second payload byte of kA (0x42 becomes 0xBD).
                     return Answer{flipAt(b, 3), 0x11, false};
                 }),
         {},
         Outcome::EchoMismatch,
         {kA},
         echoText(3),
         {0}},
        {"EchoWrongInOneReadOfTheWholeBlock",
         kAB,
         onBlock(1,
                 [](const Bytes& b) {
                     // With chunk set to 64, the whole echo of kB arrives in one read, and the
                     // first wrong byte must still be located at index 2.
                     return Answer{flipAt(b, 2), 0x11, false};
                 }),
         [](FakePort& port, FakeHost&) { port.chunk = 64; },
         Outcome::EchoMismatch,
         {kA, kB},
         echoText(2),
         {0, 5}},
        // The answer is already there when the abort comes: the block counts, then it stops.
        {"AbortWithTheAnswerAlreadyWaiting",
         kAB,
         acceptAll,
         [](FakePort& port, FakeHost& host) {
             // Together these settings make the echo and status arrive in one read right after the
             // write, while the stop is already set. The row expects block 0 to count (positions
             // 0, 5) and then Aborted with no status text.
             port.chunk = 64;
             port.onWrite = [&host] { host.running = false; };
         },
         Outcome::Aborted,
         {kA},
         std::nullopt,
         {0, 5}},
        // On a line at its pace every read brings a few echoes: a stop is seen after the first
        // of them, not once the block is over.
        {"AbortSeenMidBlockAfterAReadThatBroughtBytes",
         kAB,
         acceptAll,
         [](FakePort& port, FakeHost& host) {
             // The stop is set on the first read of the answer, so the block is not counted and
             // only position 0 is recorded.
             port.onAnswerRead = [&host](int) { host.running = false; };
         },
         Outcome::Aborted,
         {kA},
         std::nullopt,
         {0}},
        {"ClosingSeenMidBlockAfterAReadThatBroughtBytes",
         kAB,
         acceptAll,
         [](FakePort& port, FakeHost& host) {
             // Same timing as the abort row above, but the host is closing, which ends as Closing
             // with no status text.
             port.onAnswerRead = [&host](int) { host.isClosing = true; };
         },
         Outcome::Closing,
         {kA},
         std::nullopt,
         {0}},
        // The stop comes with the read that brings the last echoes and the status byte.
        {"StatusByteInHandWinsOverTheStop",
         kAB,
         acceptAll,
         [](FakePort& port, FakeHost& host) {
             // The host keeps running through the first answer read and stops on the second.
             // Because that read also carries the status byte, block 0 still counts.
             port.onAnswerRead = [&host](int reads) { host.running = reads < 2; };
         },
         Outcome::Aborted,
         {kA},
         std::nullopt,
         {0, 5}},
        {"ClosingWinsOverAbort",
         kAB,
         onBlock(1, silentAfterEcho(4)),
         [](FakePort& port, FakeHost& host) {
             // Block 1 is fully echoed but never answered; during the idle wait both flags are
             // set, and the table expects Closing rather than Aborted.
             port.onIdleRead = [&host] {
                 host.running = false;
                 host.isClosing = true;
             };
         },
         Outcome::Closing,
         {kA, kB},
         std::nullopt,
         {0, 5}},
        // The device still echoes a block of an aborted transfer: those bytes are no echoes.
        {"EchoesOfAnAbortedBlockStillComing",
         kAB,
         acceptAll,
         [](FakePort& port, FakeHost&) {
             // These bytes reach the engine apart from the real echoes, yet the transfer must
             // still end Done with the normal writes and positions.
             port.lateEchoes = {0x07, 0x41, 0x42};
         },
         Outcome::Done,
         {kA, kB},
         kDone,
         {0, 5, 9}},
        // A stall longer than the first quiet time, in the middle of those echoes.
        {"EchoesOfAnAbortedBlockResumeAfterAStall",
         kAB,
         acceptAll,
         [](FakePort& port, FakeHost&) {
             // Six late bytes with a 10 ms stall after the third; the engine must wait them out
             // and still send both blocks intact.
             port.lateEchoes = {0x07, 0x41, 0x42, 0x43, 0x44, 0x45};
             port.lateStallAfter = 3;
             port.lateStall = std::chrono::milliseconds(10);
         },
         Outcome::Done,
         {kA, kB},
         kDone,
         {0, 5, 9}},
        // Whatever the line does, the first block goes out within the quiet bound.
        {"LineThatNeverGoesQuiet",
         kAB,
         acceptAll,
         [](FakePort& port, FakeHost&) { port.noisyUntilWrite = true; },
         Outcome::Done,
         {kA, kB},
         kDone,
         {0, 5, 9}},
        {"PortMissingWinsOverADamagedFile",
         "00 05 41 42",
         acceptAll,
         [](FakePort& port, FakeHost&) { port.failOpen = true; },
         Outcome::PortNotOpened,
         {},
         std::nullopt,
         {0},
         {link::texts::kPortNotOpened}},
        {"ZeroLengthBlock", "00 00", acceptAll, {}, Outcome::Done, {{0x00, 0x00}}, kDone, {0, 2}},
        // Stale bytes would pass as a bad echo or an early status if they were not discarded.
        {"NoiseBeforeEveryBlockIsDiscarded",
         kAB,
         acceptAll,
         [](FakePort& port, FakeHost&) {
             // The stale bytes look like a status byte and a block header, and chunk 64 delivers
             // them together with the answer. If they were not discarded before each block, they
             // would be read as a bad echo or an early status.
             port.injectStale({0xEE, 0x11, 0x00, 0x03});
             port.chunk = 64;  // the answer and the noise arrive in one read
         },
         Outcome::Done,
         {kA, kB},
         kDone,
         {0, 5, 9}},
        {"AbortWhileWaitingForEcho",
         kAB,
         onBlock(1, silentAfterEcho(2)),
         [](FakePort& port, FakeHost& host) {
             port.onIdleRead = [&host] { host.running = false; };
         },
         Outcome::Aborted,
         {kA, kB},
         std::nullopt,
         {0, 5}},
        {"ClosingWhileWaitingForStatus",
         kAB,
         onBlock(0, silentAfterEcho(5)),
         [](FakePort& port, FakeHost& host) {
             port.onIdleRead = [&host] { host.isClosing = true; };
         },
         Outcome::Closing,
         {kA},
         std::nullopt,
         {0}},
        {"PortFailsInTheMiddleOfABlock",
         kAB,
         onBlock(1,
                 [](const Bytes& b) {
                     // Two echo bytes of kB arrive, then the true third field makes the port fail
                     // mid-block, which the row expects as LinkLost after block 0 counted.
                     return Answer{Bytes(b.begin(), b.begin() + 2), {}, true};
                 }),
         {},
         Outcome::LinkLost,
         {kA, kB},
         link::texts::kLinkLost,
         {0, 5}},
        {"FileMissing",
         nullptr,
         acceptAll,
         {},
         Outcome::FileNotOpened,
         {},
         link::texts::kFileNotOpened,
         {0}},
        {"PortMissing",
         kAB,
         acceptAll,
         [](FakePort& port, FakeHost&) { port.failOpen = true; },
         Outcome::PortNotOpened,
         {},
         std::nullopt,
         {0},
         {link::texts::kPortNotOpened}},
        {"DamagedFileSendsNothing",
         "00 05 41 42",
         acceptAll,
         {},
         Outcome::FileRejected,
         {},
         "Файл повреждён: блок по смещению 0 выходит за конец данных.",
         {0}},
        {"EmptyFileSendsNothing",
         " \n",
         acceptAll,
         {},
         Outcome::FileRejected,
         {},
         "Файл не содержит данных.",
         {0}},
    };
}

// Writes each case's update text to a per-test file under the temp directory and removes it
// afterwards.
class TransferEngine : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // For a parameterized test, gtest's test name has the form
        // "EndsAsTheDeviceAnswers/Accepted". Because of that slash, m_dir is a file inside a
        // subdirectory, and the next line creates that subdirectory. The pid keeps concurrent runs
        // apart.
        m_dir = std::filesystem::temp_directory_path() /
                ("talpir-engine-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir.parent_path());
    }
    void TearDown() override { std::filesystem::remove(m_dir); }

    // Writes the case text verbatim into the file at m_dir and returns its path.
    std::string writeFile(const char* text) {
        std::ofstream(m_dir, std::ios::binary) << text;
        return m_dir.string();
    }

    std::filesystem::path m_dir;
};

TEST_P(TransferEngine, EndsAsTheDeviceAnswers) {
    const Case& c = GetParam();
    FakePort port(c.device);
    FakeHost host;
    // With no text, the host is pointed at a name next to m_dir that is never written, so the file
    // cannot be opened.
    host.file = c.text ? writeFile(c.text) : (m_dir.string() + ".missing");
    if (c.setup) {
        c.setup(port, host);
    }

    link::TransferOptions options;
    // The engine reads time from the port's clock, the same clock the timeout test measures
    // elapsed time on.
    options.quietBound = std::chrono::milliseconds(30);
    options.clock = &port.clock;
    const link::TransferReport report = link::runTransfer(port, host.request(options), host);
    const Outcome outcome = report.outcome;

    // Outcomes are compared by name so a failure prints readable words.
    EXPECT_EQ(link::outcomeName(outcome), std::string(link::outcomeName(c.outcome)));
    EXPECT_EQ(port.writes, c.writes);
    if (c.status) {
        ASSERT_FALSE(host.statusTexts.empty());
        EXPECT_EQ(host.statusTexts.back(), *c.status);
        // A transfer may end with at most one status text; seeing the right one last is not
        // enough.
        EXPECT_EQ(host.statusTexts.size(), 1u) << "one status text per transfer";
    } else {
        EXPECT_TRUE(host.statusTexts.empty());
    }
    EXPECT_EQ(host.positions, c.positions);
    EXPECT_EQ(host.errors, c.errors);
    // Only a port that fails to open must tell the host why, once, and put the same reason into
    // the report.
    if (c.outcome == Outcome::PortNotOpened) {
        // Why, told before the box, and kept in the report.
        const std::vector<std::pair<link::OpenFailure, std::string>> told = {
            {link::OpenFailure::NotFound, "no such device"}};
        EXPECT_EQ(host.portFailures, told);
        EXPECT_EQ(report.portFailure, link::OpenFailure::NotFound);
        EXPECT_EQ(report.portError, "no such device");
    } else {
        EXPECT_TRUE(host.portFailures.empty());
    }
    // Whatever happened, the port is released, and nothing of a closing window is touched.
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(host.callsAfterClosing, 0);
    // The report counts what the device took, as the bar showed it.
    EXPECT_EQ(report.blocks, c.positions.size() - 1);
    EXPECT_EQ(report.acknowledged, static_cast<std::size_t>(c.positions.back()));
    if (c.outcome == Outcome::Done) {
        // A completed transfer leaves the bar at its maximum, which equals the image size in bytes
        // (9 for kAB).
        EXPECT_EQ(host.maximum, host.positions.back()) << "the bar ends full";
        EXPECT_EQ(report.imageSize, static_cast<std::size_t>(host.maximum));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TransferEngine, testing::ValuesIn(cases()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TransferEngineOptions, SilentDeviceEndsWithNoAnswerAfterTheTimeout) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "talpir-engine-timeout").string();
    std::ofstream(path) << kAB;
    // Answer{} carries no echo and no status, so the engine waits on the first block until the
    // answer timeout.
    FakePort port([](int, int, const Bytes&) { return Answer{}; });
    FakeHost host;
    host.file = path;
    link::TransferOptions options;
    options.answerTimeout = std::chrono::milliseconds(30);
    options.clock = &port.clock;

    EXPECT_EQ(link::runTransfer(port, host.request(options), host).outcome, Outcome::NoAnswer);
    // The silence ends the transfer at the answer timeout, not a poll later.
    const auto took = port.clock.now().time_since_epoch();
    // Elapsed time on the port's clock must be at least the timeout, and no more than one quiet
    // time beyond it.
    EXPECT_GE(took, *options.answerTimeout);
    EXPECT_LE(took, *options.answerTimeout + options.quietTime);
    EXPECT_EQ(host.statusTexts, std::vector<std::string>{link::texts::kNoAnswer});
    EXPECT_FALSE(port.isOpen());
    std::filesystem::remove(path);
}

TEST(TransferEngineOptions, UsesThePortNameAsGiven) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "talpir-engine-name").string();
    // A single zero-length block is enough to make the engine open the port.
    std::ofstream(path) << "00 00";
    FakePort port(acceptAll);
    FakeHost host;
    host.file = path;
    host.port = "COM12";
    link::runTransfer(port, host.request(), host);
    EXPECT_EQ(port.openedName, "COM12");
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace talpir::test
