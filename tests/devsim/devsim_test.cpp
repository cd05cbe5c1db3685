// talpir-devsim driven over its pty as the programmer drives it: echoes, status bytes, faults,
// the save file, reopening, hang-up, pacing, several devices, replugging and the command line.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol.h"
#include "support/child_process.h"
#include "support/devsim_fixture.h"
#include "support/link_watch.h"
#include "support/subprocess.h"
#include "terminal.h"
#include "usb_adapter.h"

namespace talpir::test {
namespace {

using namespace std::chrono_literals;
using devsim::kAccepted;
using devsim::kNoise;
using devsim::kRefused;
using devsim::kVersionError;

// A block with a big-endian length and a payload that differs from block to block.
Bytes block(std::size_t length, std::uint8_t seed = 1) {
    // Two length bytes, high byte first, then payload byte i set to seed + 7i modulo 256. For
    // example, block(3, 0x41) gives 00 03 41 48 4F.
    Bytes bytes{static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    for (std::size_t i = 0; i < length; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(seed + i * 7));
    }
    return bytes;
}

// Takes first by value and returns it extended, so the caller's vector is untouched and calls
// nest, as in join(join(a, b), c).
Bytes join(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// kBlockA is 5 bytes on the line and kBlockB is 7, so index 6 is kBlockB's last byte. kEmpty is
// only the two zero length bytes, and kLargest is 2048 bytes with length 0x07FE.
const Bytes kBlockA = block(3, 0x41);
const Bytes kBlockB = block(5, 0x90);
const Bytes kEmpty = block(0);
const Bytes kLargest = block(2046, 0x11);  // the largest block the programmer sends

// One write of the programmer and everything the device sends back for it.
struct Exchange {
    // Passed to one send call, so several blocks placed here go out as a single write.
    Bytes sent;
    Bytes reply;  // empty: the device stays silent
};

// The device echoes every byte sent, then adds one status byte, so the status sits at index
// sent.size() of the reply.
Exchange answered(const Bytes& sent, std::uint8_t status) {
    return {sent, join(sent, {status})};
}

// The same reply as an accepted block, but with reply[index] XORed with the device's mask. The
// index counts into the echo, length bytes included, and the status byte stays kAccepted.
Exchange badEcho(const Bytes& sent, std::size_t index) {
    Exchange exchange = answered(sent, kAccepted);
    exchange.reply[index] ^= devsim::kBadEchoMask;
    return exchange;
}

// The echo, the accepted status, then the device's whole noise sequence.
Exchange noisy(const Bytes& sent) {
    return {sent, join(join(sent, {kAccepted}), Bytes(kNoise.begin(), kNoise.end()))};
}

// Sends each exchange in turn on path and checks the reply byte for byte.
void runExchanges(const std::string& path, const std::vector<Exchange>& exchanges) {
    // One terminal serves every exchange of the call and goes out of scope on return, so each call
    // is a single open of the port.
    Terminal line(path);
    // A failed ASSERT in this helper ends only the helper; the calling test carries on.
    ASSERT_TRUE(line.isOpen()) << path;
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        const Exchange& exchange = exchanges[i];
        ASSERT_TRUE(line.send(exchange.sent));
        // An empty reply stands for silence, checked by the line staying quiet rather than by
        // reading.
        if (exchange.reply.empty()) {
            EXPECT_TRUE(line.staysQuiet()) << "exchange " << i;
        } else {
            // Reads exactly the expected number of bytes, then compares them byte for byte.
            EXPECT_EQ(line.receive(exchange.reply.size()), exchange.reply) << "exchange " << i;
        }
    }
}

// A table row: simulator options, and the exchanges they must produce on one open terminal.
struct FaultCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<Exchange> exchanges;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FaultCase& row, std::ostream* out) {
    *out << row.name;
}

class DevSimFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DevSimFaults, EchoesAndAnswersEachSend) {
    // Each row starts its own simulator, so every device count starts at block 0.
    DevSim sim(TALPIR_DEVSIM, GetParam().args);
    ASSERT_TRUE(sim.isReady()) << sim.error();
    runExchanges(sim.path(), GetParam().exchanges);
}

const FaultCase kFaultCases[] = {
    {"Accepted",
     {},
     {answered(kBlockA, kAccepted),
      answered(kEmpty, kAccepted),
      answered(kLargest, kAccepted),
      // Two blocks in one write are still framed apart.
      {join(kBlockA, kBlockB), join(join(kBlockA, {kAccepted}), join(kBlockB, {kAccepted}))}}},
    {"RefuseFirstTwo",
     {"--refuse-first", "2"},
     {answered(kBlockA, kRefused), answered(kBlockA, kRefused), answered(kBlockA, kAccepted),
      answered(kBlockB, kRefused), answered(kBlockB, kRefused), answered(kBlockB, kAccepted)}},
    {"RefuseBlock",
     {"--refuse-block", "1"},
     {answered(kBlockA, kAccepted), answered(kBlockB, kRefused), answered(kBlockB, kRefused),
      answered(kBlockB, kRefused), answered(kBlockB, kRefused)}},
    {"VersionError",
     {"--version-error", "1"},
     {answered(kBlockA, kAccepted), answered(kBlockB, kVersionError),
      answered(kBlockA, kAccepted)}},
    {"RefusalBeforeVersionError",
     {"--version-error", "0", "--refuse-first", "1"},
     {answered(kBlockA, kRefused), answered(kBlockA, kVersionError)}},
    {"BadEchoOfLengthByte",
     {"--bad-echo", "0:0"},
     {badEcho(kBlockA, 0), answered(kBlockB, kAccepted)}},
    {"BadEchoOfLastByte",
     {"--bad-echo", "1:6"},
     {answered(kBlockA, kAccepted), badEcho(kBlockB, 6), answered(kBlockA, kAccepted)}},
    {"SilentFromSecondBlock",
     {"--silent", "1"},
     {answered(kBlockA, kAccepted), {kBlockB, {}}, {kBlockA, {}}}},
    {"NoiseAfterStatus", {"--noise"}, {noisy(kBlockA), noisy(kEmpty)}},
};

// Test names are the row names.
INSTANTIATE_TEST_SUITE_P(Cases, DevSimFaults, ::testing::ValuesIn(kFaultCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The save file starts out holding stale text, which must not survive. After each accepted block,
// the file holds exactly the accepted blocks, length bytes included.
TEST(DevSim, SaveFileHoldsAcceptedBlocksOnly) {
    TempDir dir;
    const std::string saved = dir.file("saved.bin");
    std::ofstream(saved) << "left over from an earlier run";
    DevSim sim(TALPIR_DEVSIM, {"--save", saved, "--refuse-first", "1"});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    Terminal line(sim.path());
    ASSERT_TRUE(line.isOpen());

    Bytes expected;
    for (const Bytes& sent : {kBlockA, kEmpty, kLargest}) {
        // Each block is refused once, then accepted when sent again; only the accepted copy may
        // reach the file.
        for (const std::uint8_t status : {kRefused, kAccepted}) {
            ASSERT_TRUE(line.send(sent));
            ASSERT_EQ(line.receive(sent.size() + 1), join(sent, {status}));
        }
        // On disk by the time its status byte has come.
        expected = join(expected, sent);
        EXPECT_EQ(readFileBytes(saved), expected);
    }
}

// With --refuse-block 1 the second block of a transfer is refused, which shows where the count
// stands after a reopen.
TEST(DevSim, ReopenStartsNewTransfer) {
    TempDir dir;
    // --link makes a symlink at this path that points to the pty; it is checked against
    // sim.path().
    const std::string link = dir.file("ttyTALPIR");
    DevSim sim(TALPIR_DEVSIM, {"--refuse-block", "1", "--link", link});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    EXPECT_EQ(std::filesystem::read_symlink(link), sim.path());
    {
        Terminal line(link);
        ASSERT_TRUE(line.isOpen());
        ASSERT_TRUE(line.send(kBlockA));
        ASSERT_EQ(line.receive(kBlockA.size() + 1), join(kBlockA, {kAccepted}));
        // A block cut short by the close.
        const Bytes partial(kBlockB.begin(), kBlockB.begin() + 3);
        ASSERT_TRUE(line.send(partial));
        ASSERT_EQ(line.receive(partial.size()), partial);
    }
    // Opened again at once: block numbers start from 0 and the cut block is forgotten.
    runExchanges(sim.path(), {answered(kBlockA, kAccepted), answered(kBlockB, kRefused)});
    EXPECT_EQ(sim.stop(), 0);
    // symlink_status looks at the link itself, so even a dangling link would count as existing. A
    // clean stop must remove it.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST(DevSim, HangupAfterClosesTheLineAndExits) {
    TempDir dir;
    const std::string link = dir.file("ttyTALPIR");
    // The device hangs up after taking 4 bytes; kBlockB has 7, so no status ever comes.
    DevSim sim(TALPIR_DEVSIM, {"--hangup-after", "4", "--link", link});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    Terminal line(sim.path());
    ASSERT_TRUE(line.send(kBlockB));
    Bytes received;
    // hangsUp gathers into received whatever arrived before the hang-up.
    EXPECT_TRUE(line.hangsUp(received));
    // No status: at most the echo of the bytes taken before the hang-up.
    ASSERT_LE(received.size(), 4u);
    // Whatever came back must be a prefix of the block, that is, part of its echo.
    EXPECT_TRUE(std::equal(received.begin(), received.end(), kBlockB.begin()));
    // A hang-up ends the single-device simulator with status 0, and its link is removed.
    EXPECT_EQ(sim.waitForExit(kReplyTimeout), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST(DevSim, PacedRepliesTakeTheLineTime) {
    constexpr int kBaud = 100000;   // 10,000 bytes a second
    const Bytes sent = block(997);  // 999 echoed bytes and the status: 100 ms on the line
    DevSim sim(TALPIR_DEVSIM, {"--baud", std::to_string(kBaud), "--noise"});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    Terminal line(sim.path());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(line.send(sent));
    // The noise after the status is read as well; only the first 1000 bytes count toward the 100
    // ms bound.
    EXPECT_EQ(line.receive(sent.size() + 1 + kNoise.size()), noisy(sent).reply);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 100ms);
    // A loose upper bound: it only catches a reply paced far slower than the baud rate.
    EXPECT_LT(elapsed, 2s);
}

TEST(DevSim, KeepsUpWithAnUnpacedProgrammer) {
    constexpr int kBlocks = 512;  // a full 1 MiB image of the largest blocks
    DevSim sim(TALPIR_DEVSIM);
    ASSERT_TRUE(sim.isReady()) << sim.error();
    Terminal line(sim.path());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBlocks; ++i) {
        // Each block gets its own seed, i modulo 256, so a reply left over from an earlier block
        // would not match.
        const Bytes sent = block(2046, static_cast<std::uint8_t>(i));
        ASSERT_TRUE(line.send(sent));
        // Strict lock-step: the next block goes out only after the full reply has been read.
        ASSERT_EQ(line.receive(sent.size() + 1), join(sent, {kAccepted})) << "block " << i;
    }
    // 512 blocks of 2048 bytes, each way, in under five seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The USB adapter model, on times it is given: what it passes on, when, and in what order.
struct AdapterStep {
    // The time of the step in milliseconds, turned into nanoseconds for the adapter.
    double atMs;
    std::size_t bytesIn;  // 0: only the timer is looked at
    std::size_t passed;   // bytes passed on by this step
    // What adapter.due() must return after the step: the time the held bytes go out, or nullopt
    // when nothing is held.
    std::optional<double> dueMs;
};

struct AdapterCase {
    const char* name;
    std::vector<AdapterStep> steps;
};

void PrintTo(const AdapterCase& row, std::ostream* out) {
    *out << row.name;
}

class DevSimUsbAdapter : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(DevSimUsbAdapter, HoldsUntilTheTimerOrAFullPacket) {
    constexpr double kNsPerMs = 1e6;
    // 16,000,000 matches the cases' 16 ms due times when read as nanoseconds. The cases rely on a
    // full packet of 62 bytes.
    devsim::UsbAdapter adapter(16'000'000);
    // Input bytes are numbered 0, 1, 2 and so on across all steps, so the final check proves
    // nothing was lost, doubled or reordered.
    std::uint8_t next = 0;
    Bytes passedAll;
    for (const AdapterStep& step : GetParam().steps) {
        const auto at = static_cast<std::int64_t>(step.atMs * kNsPerMs);
        Bytes in(step.bytesIn);
        for (std::uint8_t& byte : in) {
            byte = next++;
        }
        Bytes passed;
        // A step with input calls take, which first passes on any bytes already due. A step
        // without input only lets the timer release what is due.
        if (step.bytesIn > 0) {
            adapter.take(in, at, passed);
        } else {
            adapter.release(at, passed);
        }
        EXPECT_EQ(passed.size(), step.passed) << "at " << step.atMs << " ms";
        const std::optional<std::int64_t> due = adapter.due();
        ASSERT_EQ(due.has_value(), step.dueMs.has_value()) << "at " << step.atMs << " ms";
        if (due) {
            EXPECT_EQ(*due, static_cast<std::int64_t>(*step.dueMs * kNsPerMs));
        }
        passedAll = join(passedAll, passed);
    }
    // The output of all steps joined must run 0, 1, 2 and so on in order. The largest total here,
    // 124 bytes, stays below 256, so the numbers never wrap.
    for (std::size_t i = 0; i < passedAll.size(); ++i) {
        ASSERT_EQ(passedAll[i], static_cast<std::uint8_t>(i)) << "order, byte " << i;
    }
}

// In TimerFromTheFirstHeld, 40 bytes at 0 ms are held, due at 16. At 10 ms, 30 more make 70: one
// 62-byte packet goes out, and the 8 left, all from the second take, are due at 10 + 16 = 26. In
// LateTakeSendsTheDueFirst, the take at 20 ms first sends the 5 overdue bytes, then holds 3 until
// 36.
const AdapterCase kAdapterCases[] = {
    {"HeldUntilTheTimer", {{0, 5, 0, 16}, {15.999, 0, 0, 16}, {16, 0, 5, std::nullopt}}},
    {"FullPacketAtOnce", {{0, 62, 62, std::nullopt}}},
    {"PacketThenTheRestOnTheTimer", {{0, 100, 62, 16}, {16, 0, 38, std::nullopt}}},
    // The timer runs from the first byte held, not from the last.
    {"TimerFromTheFirstHeld", {{0, 40, 0, 16}, {10, 30, 62, 26}, {26, 0, 8, std::nullopt}}},
    {"LateTakeSendsTheDueFirst", {{0, 5, 0, 16}, {20, 3, 5, 36}, {36, 0, 3, std::nullopt}}},
    {"NothingHeldNothingDue", {{0, 0, 0, std::nullopt}, {100, 124, 124, std::nullopt}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DevSimUsbAdapter, ::testing::ValuesIn(kAdapterCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DevSim, LatencyHoldsTheTailOfAReply) {
    // --latency 16 puts the adapter model on the reply path.
    DevSim sim(TALPIR_DEVSIM, {"--latency", "16"});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    Terminal line(sim.path());
    // kBlockA's 6-byte reply is less than one packet. kLargest's 2049 bytes are 33 packets of 62,
    // 2046 bytes, with 3 left over. So both replies end on the timer.
    for (const Bytes& sent : {kBlockA, kLargest}) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(line.send(sent));
        EXPECT_EQ(line.receive(sent.size() + 1), join(sent, {kAccepted}));
        // Whatever the packets, the last few bytes wait for the timer.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 16ms) << sent.size();
    }
}

// One exchange with one of several devices.
struct DeviceStep {
    // The index of a device in sim.paths(), below kDevices.
    std::size_t device;
    Exchange exchange;
};

struct DevicesCase {
    const char* name;
    std::vector<std::string> args;  // for every device
    std::vector<DeviceStep> steps;  // in this order, each device on its own open terminal
};

void PrintTo(const DevicesCase& row, std::ostream* out) {
    *out << row.name;
}

// Every table case runs this many devices.
constexpr std::size_t kDevices = 3;

// What a device's save file must hold: the blocks it accepted, in order.
Bytes acceptedBy(std::size_t device, const std::vector<DeviceStep>& steps) {
    Bytes accepted;
    for (const DeviceStep& step : steps) {
        const Exchange& exchange = step.exchange;
        // The status byte follows the echo at index sent.size(). Silent exchanges have no byte
        // there and are skipped. A spoiled echo with an accepted status still counts, since the
        // device saves that block.
        const std::size_t status = exchange.sent.size();
        if (step.device == device && exchange.reply.size() > status &&
            exchange.reply[status] == kAccepted) {
            accepted = join(accepted, exchange.sent);
        }
    }
    return accepted;
}

class DevSimDeviceTable : public ::testing::TestWithParam<DevicesCase> {};

// Block numbers, send counts and silence belong to each device: steps on one device between
// two of another change nothing there.
TEST_P(DevSimDeviceTable, EachAnswersOnItsOwn) {
    TempDir dir;
    const std::string saved = dir.file("saved.bin");
    // Save files get one per-device suffix each, saved.bin.0 to .2; a file under the bare name
    // must not appear.
    std::vector<std::string> args = {"--devices", std::to_string(kDevices), "--save", saved};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    DevSim sim(TALPIR_DEVSIM, args);
    ASSERT_TRUE(sim.isReady()) << sim.error();
    ASSERT_EQ(sim.paths().size(), kDevices);
    // All lines are opened before the first step, so each device runs its steps while the others
    // are open.
    std::vector<std::unique_ptr<Terminal>> lines;
    for (const std::string& path : sim.paths()) {
        lines.push_back(std::make_unique<Terminal>(path));
        ASSERT_TRUE(lines.back()->isOpen()) << path;
    }
    const std::vector<DeviceStep>& steps = GetParam().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Steps are not grouped by device, so per-device state is tested across interleaving.
        Terminal& line = *lines[steps[i].device];
        const Exchange& exchange = steps[i].exchange;
        ASSERT_TRUE(line.send(exchange.sent));
        if (exchange.reply.empty()) {
            EXPECT_TRUE(line.staysQuiet()) << "step " << i;
        } else {
            EXPECT_EQ(line.receive(exchange.reply.size()), exchange.reply) << "step " << i;
        }
    }
    for (std::size_t device = 0; device < kDevices; ++device) {
        EXPECT_EQ(readFileBytes(saved + "." + std::to_string(device)), acceptedBy(device, steps))
            << "device " << device;
    }
    EXPECT_FALSE(std::filesystem::exists(saved));
}

// Each device numbers its own blocks. In VersionErrorAtEachOwnBlock every device errs on its own
// second send, whatever the others have sent. In SilenceStaysOnItsLine, devices 0 and 1 fall
// silent from their own second block, while device 2 still answers.
const DevicesCase kDevicesCases[] = {
    {"Interleaved",
     {},
     {{0, answered(kBlockA, kAccepted)},
      {1, answered(kBlockB, kAccepted)},
      {2, answered(kEmpty, kAccepted)},
      {1, answered(kBlockA, kAccepted)},
      {0, answered(kLargest, kAccepted)},
      {2, answered(kBlockB, kAccepted)}}},
    {"RefusalsCountPerDevice",
     {"--refuse-first", "1"},
     {{0, answered(kBlockA, kRefused)},
      {1, answered(kBlockB, kRefused)},
      {0, answered(kBlockA, kAccepted)},
      {2, answered(kBlockA, kRefused)},
      {1, answered(kBlockB, kAccepted)},
      {2, answered(kBlockA, kAccepted)}}},
    {"VersionErrorAtEachOwnBlock",
     {"--version-error", "1"},
     {{0, answered(kBlockA, kAccepted)},
      {1, answered(kBlockB, kAccepted)},
      {0, answered(kBlockB, kVersionError)},
      {2, answered(kBlockA, kAccepted)},
      {1, answered(kBlockA, kVersionError)},
      {2, answered(kBlockB, kVersionError)}}},
    {"BadEchoAtEachOwnBlock",
     {"--bad-echo", "1:2"},
     {{0, answered(kBlockA, kAccepted)},
      {1, answered(kBlockA, kAccepted)},
      {0, badEcho(kBlockB, 2)},
      {2, answered(kBlockB, kAccepted)},
      {1, badEcho(kBlockA, 2)}}},
    {"SilenceStaysOnItsLine",
     {"--silent", "1"},
     {{0, answered(kBlockA, kAccepted)},
      {0, {kBlockB, {}}},
      {1, answered(kBlockA, kAccepted)},
      {2, answered(kBlockB, kAccepted)},
      {1, {kBlockB, {}}}}},
    {"NoiseOnEveryLine",
     {"--noise"},
     {{2, noisy(kBlockA)}, {0, noisy(kBlockB)}, {1, noisy(kEmpty)}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DevSimDeviceTable, ::testing::ValuesIn(kDevicesCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Four devices get distinct ptys, plus links and save files with suffixes .0 to .3. The save files
// exist before any block is sent, and the bare link never exists.
TEST(DevSimDevices, PathsLinksAndSaveFilesOnePerDevice) {
    constexpr int kCount = 4;
    TempDir dir;
    const std::string link = dir.file("ttyTALPIR");
    const std::string saved = dir.file("saved.bin");
    DevSim sim(TALPIR_DEVSIM,
               {"--devices", std::to_string(kCount), "--link", link, "--save", saved});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    const std::vector<std::string>& paths = sim.paths();
    ASSERT_EQ(paths.size(), std::size_t{kCount});
    std::vector<std::string> distinct = paths;
    std::sort(distinct.begin(), distinct.end());
    // After sorting, unique returns the end unchanged only when no path repeats.
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (int i = 0; i < kCount; ++i) {
        const std::string suffix = "." + std::to_string(i);
        EXPECT_EQ(std::filesystem::read_symlink(link + suffix), paths[i]) << i;
        EXPECT_TRUE(std::filesystem::exists(saved + suffix)) << i;
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    // A clean stop removes every suffixed link.
    EXPECT_EQ(sim.stop(), 0);
    for (int i = 0; i < kCount; ++i) {
        const std::string name = link + "." + std::to_string(i);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name))) << name;
    }
}

TEST(DevSimDevices, PacingOnEveryLine) {
    constexpr int kBaud = 100000;   // 10,000 bytes a second
    const Bytes sent = block(997);  // 999 echoed bytes and the status: 100 ms on the line
    DevSim sim(TALPIR_DEVSIM, {"--devices", "2", "--baud", std::to_string(kBaud)});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    Terminal first(sim.paths()[0]);
    Terminal second(sim.paths()[1]);
    const auto start = std::chrono::steady_clock::now();
    // Both lines get a full block before either is read. The second line's reply alone takes the
    // 100 ms of line time, and the first line's reply, read afterwards, still arrives whole.
    ASSERT_TRUE(first.send(sent));
    ASSERT_TRUE(second.send(sent));
    EXPECT_EQ(second.receive(sent.size() + 1), join(sent, {kAccepted}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_EQ(first.receive(sent.size() + 1), join(sent, {kAccepted}));
}

// Each device counts its own bytes for --hangup-after, and the program exits with status 0 once
// the last device has hung up.
TEST(DevSimDevices, HangupIsPerDeviceAndTheProgramEndsWithTheLast) {
    DevSim sim(TALPIR_DEVSIM, {"--devices", "2", "--hangup-after", "4"});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    Terminal first(sim.paths()[0]);
    Terminal second(sim.paths()[1]);
    ASSERT_TRUE(first.send(kBlockB));
    Bytes received;
    EXPECT_TRUE(first.hangsUp(received));
    // The other device still counts its own bytes: 2 of 4.
    ASSERT_TRUE(second.send(kEmpty));
    EXPECT_EQ(second.receive(kEmpty.size() + 1), join(kEmpty, {kAccepted}));
    // The first two bytes of kBlockB bring this device to 4, so it hangs up too.
    ASSERT_TRUE(second.send(kBlockB));
    EXPECT_TRUE(second.hangsUp(received));
    EXPECT_EQ(sim.waitForExit(kReplyTimeout), 0);
}

// How often text occurs in the part of all that comes before the first until.
std::size_t countBefore(const std::string& all, const std::string& text, const std::string& until) {
    // If until never occurs, find returns npos and the whole string is searched. The search
    // resumes one past each hit, so overlapping hits count: "aa" occurs twice in "aaa".
    const std::string head = all.substr(0, all.find(until));
    std::size_t count = 0;
    for (std::size_t at = head.find(text); at != std::string::npos; at = head.find(text, at + 1)) {
        ++count;
    }
    return count;
}

TEST(DevSimReplug, VanishesAfterEveryNTransfersAndComesBackOnANewTerminal) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kDelay = 100ms;
    TempDir dir;
    const std::string link = dir.file("ttyTALPIR");
    const std::string saved = dir.file("saved.bin");
    // The watch is set up before the simulator starts, so the first link it makes falls within the
    // watch.
    LinkWatch watch(link);
    ASSERT_TRUE(watch.isWatching());
    // --replug-after 2 makes the device vanish after every second transfer and come back on a new
    // terminal after the delay. Its save file carries over.
    Child sim(TALPIR_DEVSIM, {"--link", link, "--replug-after", "2", "--replug-delay",
                              std::to_string(kDelay.count()), "--save", saved});
    ASSERT_TRUE(sim.started());
    const auto deadline = Clock::now() + 20s;
    std::optional<std::string> target = watch.waitForLink(deadline);
    ASSERT_TRUE(target) << sim.err();
    {
        // An open with nothing sent is no transfer.
        Terminal line(link);
        ASSERT_TRUE(line.isOpen());
    }
    Bytes expected;
    // Each cycle is two transfers: one open carrying two blocks, then one open carrying one block.
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        runExchanges(link, {answered(kBlockA, kAccepted), answered(kBlockB, kAccepted)});
        // Taken before the close: the device may see it before close() has returned.
        const auto lastStart = Clock::now();
        runExchanges(link, {answered(kBlockB, kAccepted)});
        expected = join(join(expected, join(kBlockA, kBlockB)), kBlockB);
        // The link going away is the device vanishing. The message gives the running total of
        // transfers, 2 and then 4.
        ASSERT_TRUE(watch.waitUntilGone(deadline));
        const std::string vanished = "vanished after " + std::to_string(2 * cycle) + " transfers";
        ASSERT_TRUE(sim.waitForErr(vanished, deadline)) << sim.err();
        // The save file keeps the blocks of every cycle, kBlockA, kBlockB and kBlockB per cycle.
        EXPECT_EQ(readFileBytes(saved), expected);
        target = watch.waitForLink(deadline);
        ASSERT_TRUE(target);
        // The new link cannot appear before the replug delay has passed since the last transfer
        // began.
        EXPECT_GE(Clock::now() - lastStart, kDelay);
        EXPECT_TRUE(sim.waitForErr("back on " + *target + "\n", deadline)) << sim.err();
    }
    // The bare open, and the two transfers: three closes before the device went away.
    EXPECT_EQ(countBefore(sim.err(), "port closed", "vanished"), 3u) << sim.err();
    // The device must answer on its latest terminal. SIGTERM must then end it with status 0 and
    // remove the link.
    runExchanges(link, {answered(kBlockA, kAccepted)});
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.waitForExit(deadline), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

// With a 60-second replug delay the device is still away when stop is called. Stop must still end
// it with status 0 within the reply timeout and leave no link.
TEST(DevSimReplug, StopsWhileAway) {
    TempDir dir;
    const std::string link = dir.file("ttyTALPIR");
    LinkWatch watch(link);
    ASSERT_TRUE(watch.isWatching());
    DevSim sim(TALPIR_DEVSIM, {"--link", link, "--replug-after", "1", "--replug-delay", "60000"});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    runExchanges(link, {answered(kBlockA, kAccepted)});
    ASSERT_TRUE(watch.waitUntilGone(std::chrono::steady_clock::now() + kReplyTimeout));
    EXPECT_EQ(sim.stop(kReplyTimeout), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

// Each device counts its own transfers and is pulled out on its own link; the messages name it.
TEST(DevSimReplug, EachDeviceOnItsOwnLink) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    TempDir dir;
    // With --devices, the links are the --link path plus .0 and .1, so each is watched under its
    // suffixed name.
    const std::string first = dir.file("ttyTALPIR.0");
    const std::string second = dir.file("ttyTALPIR.1");
    LinkWatch firstWatch(first);
    LinkWatch secondWatch(second);
    ASSERT_TRUE(firstWatch.isWatching() && secondWatch.isWatching());
    Child sim(TALPIR_DEVSIM, {"--devices", "2", "--link", dir.file("ttyTALPIR"), "--replug-after",
                              "2", "--replug-delay", "0"});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(firstWatch.waitForLink(deadline)) << sim.err();
    const std::optional<std::string> secondTarget = secondWatch.waitForLink(deadline);
    ASSERT_TRUE(secondTarget) << sim.err();

    // One transfer: a single accepted block on its own open.
    const std::vector<Exchange> transfer = {answered(kBlockA, kAccepted)};
    // Device 1 gets one transfer and device 0 gets two, so only device 0 reaches the replug count.
    runExchanges(second, transfer);
    runExchanges(first, transfer);
    runExchanges(first, transfer);
    ASSERT_TRUE(firstWatch.waitUntilGone(deadline));
    ASSERT_TRUE(sim.waitForErr("devsim[0]: vanished after 2 transfers", deadline)) << sim.err();
    const std::optional<std::string> firstTarget = firstWatch.waitForLink(deadline);
    ASSERT_TRUE(firstTarget);
    EXPECT_TRUE(sim.waitForErr("devsim[0]: back on " + *firstTarget, deadline)) << sim.err();
    // The other device was left alone: same terminal, one transfer to go.
    EXPECT_EQ(std::filesystem::read_symlink(second), *secondTarget);
    // This second transfer makes device 1 vanish as well.
    runExchanges(second, transfer);
    ASSERT_TRUE(secondWatch.waitUntilGone(deadline));
    ASSERT_TRUE(sim.waitForErr("devsim[1]: vanished after 2 transfers", deadline)) << sim.err();
    ASSERT_TRUE(secondWatch.waitForLink(deadline));
    // Both devices answer on their new terminals before the stop.
    runExchanges(first, transfer);
    runExchanges(second, transfer);
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.waitForExit(deadline), 0);
}

TEST(DevSim, CommandLine) {
    // Each of these must end with status 1. They cover an unknown option or stray argument,
    // malformed numbers, and --bad-echo without a byte index. They also cover 0 or 65 devices,
    // latency 0 or 256, --replug-after without --link or set to 0, and a save path in a missing
    // directory, for one device or several.
    const std::vector<std::vector<std::string>> usageErrors = {
        {"--bogus"},
        {"--refuse-first", "x"},
        {"--bad-echo", "3"},
        {"--bad-echo", "3:"},
        {"--baud", "0"},
        {"--silent", "-1"},
        {"stray"},
        {"--save", "/nonexistent/dir/file"},
        {"--devices", "0"},
        {"--devices", "65"},
        {"--replug-after", "1"} /* without --link */,
        {"--link", "/tmp/x", "--replug-after", "0"},
        {"--replug-delay", "soon"},
        {"--latency", "0"},
        {"--latency", "256"},
        {"--devices", "2", "--save", "/nonexistent/dir/file"},
    };
    for (const auto& args : usageErrors) {
        const RunResult result = runProgram(TALPIR_DEVSIM, args);
        EXPECT_TRUE(result.exited(1)) << ::testing::PrintToString(args) << ": " << describe(result);
    }
    const RunResult help = runProgram(TALPIR_DEVSIM, {"--help"});
    EXPECT_TRUE(help.exited(0)) << describe(help);
    // The help text must list these options with their argument names.
    for (const char* option : {"--hangup-after N", "--devices N", "--replug-after N",
                               "--replug-delay MS", "--latency MS"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    const RunResult version = runProgram(TALPIR_DEVSIM, {"--version"});
    EXPECT_TRUE(version.exited(0)) << describe(version);
    // The version line is the program name and the build's version string.
    EXPECT_EQ(version.out, "talpir-devsim " TALPIR_VERSION "\n");
}

}  // namespace
}  // namespace talpir::test
